#pragma once

// Walking large folder trees cheaply: a folder opened once and listed with the types the listing
// already gives, and files read relative to their folder's descriptor, so that no entry's whole path
// is resolved again and no file is asked for its size first.

#include <dirent.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

/// Decides from a path relative to the walked folder ("/" between parts) whether it is taken.
using WalkFilter = std::function<bool(std::string_view relative)>;

/// The regular files below `folder`, depth first and in name order within each folder, as paths
/// relative to it with "/" between parts. Symbolic links are neither followed nor listed, so a link
/// loop or a link out of the folder is never walked. A folder `enterFolder` refuses is not walked; a
/// file `keepFile` refuses is not listed (an empty filter takes everything). A folder that cannot
/// be opened lists nothing.
std::vector<std::string> filesBelow(const std::string& folder, const WalkFilter& enterFolder = {},
                                    const WalkFilter& keepFile = {});

/// The markup files of `folder` that the <config> rules read, in the order they read them: the top
/// "index.ryx" first when it is a plain file, then every other file below whose path ends with one
/// of `extensions`, in `filesBelow` order, leaving out each path with a part (a folder or the file's
/// name) that `leavesOut` takes. Paths are relative to the folder.
std::vector<std::string> configFilesOf(const std::string& folder, const std::vector<std::string_view>& extensions,
                                       const std::function<bool(std::string_view part)>& leavesOut);

/// Whether `path` names a regular file (a link to one counts); false when that cannot be told.
bool isRegularFileAt(const std::string& path);

/// The whole content of the regular file `name` in the folder `folderFd`, or none when it cannot be
/// read or holds `limit` bytes or more. A named pipe in its place never blocks the call.
std::optional<std::string> readFileAt(int folderFd, const char* name, std::size_t limit);

} // namespace talvo_core
