#pragma once

// A private temporary folder: made by mkdtemp(3) in the system's temporary folder (mode 0700, a
// fresh unguessable name), and removed with everything in it when the object goes.

#include "base/error.h"

#include <memory>
#include <string>
#include <string_view>

namespace talvo_core {

class PrivateFolder {
public:
    /// A new folder whose name is `prefix` followed by six random characters.
    static base::Result<PrivateFolder> make(std::string_view prefix);

    PrivateFolder(PrivateFolder&&) noexcept = default;
    PrivateFolder& operator=(PrivateFolder&&) noexcept = default;
    ~PrivateFolder();

    const std::string& path() const { return *path_; }
    std::string operator/(std::string_view name) const { return *path_ + "/" + std::string(name); }

private:
    explicit PrivateFolder(std::string path) : path_(std::make_unique<std::string>(std::move(path))) {}
    std::unique_ptr<std::string> path_;
};

} // namespace talvo_core
