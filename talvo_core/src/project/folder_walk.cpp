#include "talvo_core/src/project/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace talvo_core {

OpenFolder::OpenFolder(int parentFd, const char* name) {
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (!dir_) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir_)) {
        std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR || type == DT_REG) entries_.push_back({std::string(entryName), type == DT_DIR});
    }
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
}

OpenFolder::~OpenFolder() {
    if (dir_) ::closedir(dir_);
}

int OpenFolder::fd() const { return ::dirfd(dir_); }

std::optional<std::string> readFileAt(int folderFd, const char* name, std::size_t limit) {
    int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text.size() + static_cast<std::size_t>(n) >= limit) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // A regular file gives less than asked for only at its end: no read for the end itself.
        if (static_cast<std::size_t>(n) < sizeof(buffer)) break;
    }
    ::close(fd);
    return text;
}

} // namespace talvo_core
