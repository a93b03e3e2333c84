#include "corvane/services/projects/folder_files.h"

#include "base/ascii.h"
#include "base/error.h"
#include "base/log.h"
#include "base/value.h"
#include "base/worker.h"
#include "corvane/services/projects/git_ignore.h"
#include "talvo_core/src/project/folder_walk.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace corvane {

namespace {

constexpr std::array<std::string_view, 18> kNeverEntered = {
    ".git",    ".hg",   ".svn",  "node_modules", ".dart_tool", ".corvane",    "build",       "dist",  "Pods",
    ".gradle", ".next", ".nuxt", ".venv",        "venv",       "__pycache__", "DerivedData", ".idea", ".cache"};

// Sorted, for binary search.
constexpr std::array<std::string_view, 59> kTextExtensions = {
    "bash", "blade", "c",    "cc",        "cfg",  "cjs",  "conf",   "cpp", "css",  "csv",      "dart", "env",
    "erb",  "fish",  "frag", "gitignore", "glsl", "go",   "gradle", "h",   "hpp",  "htm",      "html", "ini",
    "java", "js",    "json", "jsx",       "kt",   "less", "lock",   "log", "m",    "markdown", "md",   "mjs",
    "php",  "plist", "py",   "rb",        "rs",   "ryx",  "scss",   "sh",  "sql",  "svelte",   "svg",  "swift",
    "toml", "ts",    "tsv",  "tsx",       "twig", "txt",  "vue",    "xml", "yaml", "yml",      "zsh"};

bool isTextExtension(std::string_view lowered) {
    return std::binary_search(kTextExtensions.begin(), kTextExtensions.end(), lowered);
}

bool textByName(std::string_view name) {
    std::string lowered = base::toLowerAscii(name);
    if (auto dot = lowered.rfind('.'); dot != std::string::npos && isTextExtension(lowered.substr(dot + 1))) {
        return true;
    }
    if (auto dot = lowered.find('.'); dot != std::string::npos) lowered.erase(dot, 1);
    return isTextExtension(lowered);
}

// The content test on an open file: no zero byte in the first bytes, and UTF-8 (a sequence cut by
// the read limit counts as whole).
bool hasTextContent(int fd) {
    std::array<char, FolderFiles::kSniffBytes> buffer;
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    std::string_view head(buffer.data(), filled);
    if (head.find('\0') != std::string_view::npos) return false;
    const char* end = nullptr;
    if (g_utf8_validate_len(head.data(), head.size(), &end)) return true;
    // Only an incomplete last sequence of a file longer than the limit may stand.
    std::size_t valid = static_cast<std::size_t>(end - head.data());
    return filled == buffer.size() && head.size() - valid < 4 &&
           g_utf8_get_char_validated(end, static_cast<gssize>(head.size() - valid)) == static_cast<gunichar>(-2);
}

struct FileFacts {
    std::uint64_t size = 0;
    bool isText = false;
};

// The size and the text test of the file `name` in `folderFd`, in as few calls as the name allows:
// a known text name needs only its size; any other file is opened once for both (never blocking
// on a pipe, never following a link). None when the file is gone.
std::optional<FileFacts> factsOf(int folderFd, const char* name, bool textByName, bool followLink) {
    struct stat info {};
    if (textByName) {
        if (::fstatat(folderFd, name, &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        auto size = static_cast<std::uint64_t>(info.st_size);
        return FileFacts{size, size <= FolderFiles::kMaxTextBytes};
    }
    int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (::fstatat(folderFd, name, &info, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        return FileFacts{static_cast<std::uint64_t>(info.st_size), false};
    }
    FileFacts facts;
    if (::fstat(fd, &info) == 0) {
        facts.size = static_cast<std::uint64_t>(info.st_size);
        facts.isText = S_ISREG(info.st_mode) && facts.size <= FolderFiles::kMaxTextBytes && hasTextContent(fd);
    }
    ::close(fd);
    return facts;
}

class Walk {
public:
    explicit Walk(GitIgnore ignore) : ignore_(std::move(ignore)) {}

    void folder(const talvo_core::OpenFolder& open, const std::string& prefix) {
        for (const auto& entry : open.entries()) {
            if (entries_.size() >= FolderFiles::kMaxEntries) return;
            std::string path = prefix.empty() ? entry.name : prefix + "/" + entry.name;
            if (entry.isFolder) {
                if (FolderFiles::isSkippedFolder(entry.name)) continue;
                if (ignore_.ignores(path, true)) continue;
                talvo_core::OpenFolder sub(open.fd(), entry.name.c_str());
                if (!sub.isOpen()) {
                    base::log("FolderFiles", "Skipped the folder " + path + ": " + std::strerror(errno) + ".");
                    continue;
                }
                folder(sub, path);
            } else {
                if (entry.name == ".DS_Store" || entry.name == "talvo-sync.key") continue;
                if (ignore_.ignores(path, false)) continue;
                auto facts = factsOf(open.fd(), entry.name.c_str(), textByName(entry.name), false);
                if (!facts) continue;
                entries_.push_back({std::move(path), facts->isText, facts->size});
            }
        }
    }

    std::vector<FolderEntry> take() { return std::move(entries_); }

private:
    GitIgnore ignore_;
    std::vector<FolderEntry> entries_;
};

// The entries cross the thread as one text, "path\0" then the text flag and the size "\0" for
// each: a list of thousands of small values would cost more to copy than the walk itself.
class ScanHandler final : public base::WorkerHandler {
public:
    base::Value handle(const base::Value& message) override {
        std::string packed;
        for (const auto& entry : FolderFiles::scanSync(message.asString())) {
            packed += entry.path;
            packed += '\0';
            packed += entry.isText ? '1' : '0';
            packed += std::to_string(entry.size);
            packed += '\0';
        }
        return packed;
    }
};

std::vector<FolderEntry> unpack(std::string_view packed) {
    std::vector<FolderEntry> entries;
    while (!packed.empty()) {
        std::size_t pathEnd = packed.find('\0');
        std::size_t end = packed.find('\0', pathEnd + 1);
        if (pathEnd == std::string_view::npos || end == std::string_view::npos || end == pathEnd + 1) break;
        FolderEntry entry{std::string(packed.substr(0, pathEnd)), packed[pathEnd + 1] == '1', 0};
        for (char digit : packed.substr(pathEnd + 2, end - pathEnd - 2)) entry.size = entry.size * 10 + (digit - '0');
        entries.push_back(std::move(entry));
        packed.remove_prefix(end + 1);
    }
    return entries;
}

} // namespace

std::vector<FolderEntry> FolderFiles::scanSync(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 && errno == ENOENT) return {};
    auto ignore = GitIgnore::load(folder);
    if (!ignore.ok()) throw base::Exception(ignore.error().message);
    // The top folder itself may be reached through a link; below it no link is followed.
    int top = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) throw base::Exception("The folder " + folder + " could not be listed: " + std::strerror(errno) + ".");
    talvo_core::OpenFolder open(top, ".");
    int reason = errno;
    ::close(top);
    if (!open.isOpen())
        throw base::Exception("The folder " + folder + " could not be listed: " + std::strerror(reason) + ".");
    Walk walk(std::move(ignore.value()));
    walk.folder(open, "");
    return walk.take();
}

base::Task<std::vector<FolderEntry>> FolderFiles::scan(std::string folder) {
    auto worker = base::Worker::start("FolderFiles.scan", [] { return std::make_unique<ScanHandler>(); });
    base::Value reply = co_await worker->call(base::Value(std::move(folder)));
    co_return unpack(reply.asString());
}

bool FolderFiles::isText(const std::string& file) {
    auto slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (textByName(name)) return true;
    auto facts = factsOf(AT_FDCWD, file.c_str(), false, true);
    return facts && facts->isText;
}

bool FolderFiles::hasTextName(std::string_view name) { return textByName(name); }

bool FolderFiles::isSkippedFolder(std::string_view name) {
    return std::find(kNeverEntered.begin(), kNeverEntered.end(), name) != kNeverEntered.end();
}

} // namespace corvane
