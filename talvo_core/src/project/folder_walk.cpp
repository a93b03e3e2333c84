#include "talvo_core/src/project/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace talvo_core {

namespace {

void walkFilesBelow(int parentFd, const char* name, const std::string& prefix, const WalkFilter& enterFolder,
                    const WalkFilter& keepFile, std::vector<std::string>& found) {
    OpenFolder folder(parentFd, name);
    if (!folder.isOpen()) return;
    for (const OpenFolder::Entry& entry : folder.entries()) {
        std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
        if (entry.isFolder) {
            if (!enterFolder || enterFolder(relative))
                walkFilesBelow(folder.fd(), entry.name.c_str(), relative, enterFolder, keepFile, found);
        } else if (!keepFile || keepFile(relative)) {
            found.push_back(std::move(relative));
        }
    }
}

bool anyPartLeftOut(std::string_view relative, const std::function<bool(std::string_view part)>& leavesOut) {
    for (std::size_t start = 0;;) {
        std::size_t cut = relative.find('/', start);
        if (leavesOut(relative.substr(start, cut == std::string_view::npos ? cut : cut - start))) return true;
        if (cut == std::string_view::npos) return false;
        start = cut + 1;
    }
}

} // namespace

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

std::vector<std::string> filesBelow(const std::string& folder, const WalkFilter& enterFolder,
                                    const WalkFilter& keepFile) {
    std::vector<std::string> found;
    // The folder itself may be reached through a link (a linked app folder, say); below it none is.
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error) return found;
    walkFilesBelow(AT_FDCWD, real.c_str(), "", enterFolder, keepFile, found);
    return found;
}

std::vector<std::string> configFilesOf(const std::string& folder, const std::vector<std::string_view>& extensions,
                                       const std::function<bool(std::string_view part)>& leavesOut) {
    std::vector<std::string> files;
    struct stat info {};
    if (::lstat((folder + "/index.ryx").c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back("index.ryx");
    auto keep = [&](std::string_view relative) {
        if (relative == "index.ryx" || anyPartLeftOut(relative, leavesOut)) return false;
        for (std::string_view extension : extensions)
            if (relative.ends_with(extension)) return true;
        return false;
    };
    // A folder whose own name is left out leaves out everything below it.
    auto enter = [&](std::string_view relative) { return !leavesOut(relative.substr(relative.rfind('/') + 1)); };
    for (std::string& file : filesBelow(folder, enter, keep)) files.push_back(std::move(file));
    return files;
}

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

bool isRegularFileAt(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace talvo_core
