#include "talvo_core/src/project/private_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdlib.h>

namespace talvo_core {

base::Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) temp = "/tmp";
    std::string pattern = (temp / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return base::Error("Could not make a private temporary folder (" + std::string(std::strerror(errno)) + ").");
    return PrivateFolder(std::move(pattern));
}

PrivateFolder::~PrivateFolder() {
    if (!path_) return;
    std::error_code error;
    std::filesystem::remove_all(*path_, error);
}

} // namespace talvo_core
