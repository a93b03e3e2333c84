/*
 * Reads and writes small JSON files whole, turning size, syntax and shape faults into exceptions
 * on reading and returning a status on writing. Reading checks size, then syntax, then that the
 * top value is an object, so a caller gets either a usable map or none for a missing file.
 */
#include "talvo_core/src/store/kit/store_file.h"

#include "base/files.h"
#include "base/json.h"

#include <sys/stat.h>

#include <filesystem>

namespace talvo_core {

namespace fs = std::filesystem;

StoreFileFormatError::~StoreFileFormatError() = default;

std::optional<base::ValueMap> readStoreObject(const std::string& path, std::string_view notObject) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // Only a missing file gives none. Other failures of `stat` fall through to the read below,
        // whose error is then thrown.
        if (errno == ENOENT) return std::nullopt;
    } else if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > kMostStoreFileBytes) {
        throw StoreFileFormatError(fs::path(path).filename().string() + " is larger than " +
                                   std::to_string(kMostStoreFileBytes / (1024 * 1024)) + " MiB and was not read.");
    }
    base::Result<std::string> bytes = base::readFile(path);
    if (!bytes) throw base::Exception(bytes.error().message);
    // Checked again on the bytes read, because the size from `stat` is tested only for regular
    // files and a file can grow in between.
    if (bytes->size() > kMostStoreFileBytes)
        throw StoreFileFormatError(fs::path(path).filename().string() + " is larger than " +
                                   std::to_string(kMostStoreFileBytes / (1024 * 1024)) + " MiB and was not read.");
    base::Result<base::Value> json = base::parseJson(*bytes);
    if (!json) throw StoreFileFormatError(json.error().message);
    if (!json->isMap()) throw StoreFileFormatError(std::string(notObject));
    return *json->asMap();
}

base::Status writeStoreJson(const std::string& path, const base::Value& value, std::optional<unsigned> mode) {
    // The folder must exist before the atomic write; a failure here is returned before anything is
    // written.
    if (base::Status made = base::ensureDirectory(fs::path(path).parent_path()); !made) return made;
    const std::string text = base::dumpJson(value, 2) + "\n";
    return mode ? base::writeFileAtomic(path, text, *mode) : base::writeFileAtomic(path, text);
}

} // namespace talvo_core
