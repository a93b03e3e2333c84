#pragma once

// Walking large folder trees cheaply: a folder opened once and listed with the types the listing
// already gives, and files read relative to their folder's descriptor, so that no entry's whole path
// is resolved again and no file is asked for its size first.

#include <dirent.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace talvo_core {

class OpenFolder {
public:
    struct Entry {
        std::string name;
        bool isFolder = false; // else a regular file; symbolic links and other kinds are left out
    };

    /// Opens `name` in the folder `parentFd` (AT_FDCWD for a path) without following a link, and
    /// lists it sorted by name.
    OpenFolder(int parentFd, const char* name);
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return dir_ != nullptr; }
    int fd() const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    DIR* dir_ = nullptr;
    std::vector<Entry> entries_;
};

/// The whole content of the regular file `name` in the folder `folderFd`, or none when it cannot be
/// read or holds `limit` bytes or more. A named pipe in its place never blocks the call.
std::optional<std::string> readFileAt(int folderFd, const char* name, std::size_t limit);

} // namespace talvo_core
