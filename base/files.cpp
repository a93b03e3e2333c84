#include "base/files.h"

#include "base/guarded.h"
#include "base/log.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace base {

namespace fs = std::filesystem;

namespace {

std::string reason(int error) { return std::generic_category().message(error); }

Error fileError(const fs::path& path, const char* action, int error) {
    return Error("The file " + path.string() + " could not be " + action + ": " + reason(error) + ".");
}

// Writes all of `bytes` to `fd`; returns 0 or the errno of the failing write.
int writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

Result<std::string> readFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fileError(path, "read", errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fileError(path, "read", EISDIR);
    }
    std::string content;
    if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return fileError(path, "read", error);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

namespace {

Status replaceAtomically(const fs::path& requested, std::string_view bytes, std::optional<mode_t> fixedMode) {
    if (!requested.has_filename()) return fileError(requested, "written", EISDIR);
    // Through a symbolic link the file it points at is replaced, so the link stays a link.
    fs::path path = requested;
    std::error_code linkError;
    if (fs::is_symlink(requested, linkError)) {
        fs::path resolved = fs::weakly_canonical(requested, linkError);
        if (!linkError) path = resolved;
    }
    fs::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fileError(requested, "written", errno);

    auto abandon = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return fileError(requested, "written", error);
    };

    mode_t mode = 0644;
    struct stat existing {};
    if (fixedMode) mode = *fixedMode;
    else if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) return abandon(errno);
    // A file that must stay private is checked: a file system that ignores the mode is refused.
    if (fixedMode && (::fstat(fd, &existing) != 0 || (existing.st_mode & 07777) != mode)) return abandon(EPERM);
    if (int error = writeAll(fd, bytes)) return abandon(error);
    if (::fsync(fd) != 0) return abandon(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon(errno);

    // Make the rename itself durable. Some file systems refuse fsync on a folder; the data is in place anyway.
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

} // namespace

Status writeFileAtomic(const fs::path& path, std::string_view bytes) { return replaceAtomically(path, bytes, {}); }

Status writeFileAtomic(const fs::path& path, std::string_view bytes, unsigned mode) {
    return replaceAtomically(path, bytes, static_cast<mode_t>(mode));
}

Status writeFile(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fileError(path, "written", errno);
    int error = writeAll(fd, bytes);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error) return fileError(path, "written", error);
    return {};
}

std::optional<FileStamp> fileStamp(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::uintmax_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool isFileNamedInOrAbove(const struct stat& info, const fs::path& folder, std::string_view name) {
    std::error_code error;
    fs::path at = fs::absolute(folder, error).lexically_normal();
    if (error) return false;
    while (true) {
        struct stat other {};
        if (::stat((at / std::string(name)).c_str(), &other) == 0 && other.st_dev == info.st_dev &&
            other.st_ino == info.st_ino)
            return true;
        if (!at.has_relative_path()) return false;
        fs::path up = at.parent_path();
        if (up == at) return false;
        at = std::move(up);
    }
}

namespace {

// The moment this process started, as near as the files' clock tells: set while the program loads.
const fs::file_time_type kProcessStart = fs::file_time_type::clock::now();

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ".<name>.tmp-XXXXXX" or ".<name>.<number>.corvane-tmp".
bool isTemporaryName(std::string_view file) {
    if (file.size() < 2 || file[0] != '.') return false;
    if (file.ends_with(".corvane-tmp")) {
        std::string_view rest = file.substr(0, file.size() - std::string_view(".corvane-tmp").size());
        const std::size_t dot = rest.rfind('.');
        return dot != std::string_view::npos && dot > 1 && allDigits(rest.substr(dot + 1));
    }
    const std::size_t mark = file.rfind(".tmp-");
    return mark != std::string_view::npos && mark > 1 && file.size() - mark == 11;
}

} // namespace

std::size_t removeStaleTemporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        std::error_code entryError;
        const std::string name = walk->path().filename().string();
        if (walk->is_directory(entryError) && !walk->is_symlink(entryError)) {
            if (name.starts_with('.')) walk.disable_recursion_pending(); // a tool's folder (.git) is not ours
            continue;
        }
        if (!walk->is_regular_file(entryError) || walk->is_symlink(entryError)) continue;
        if (!isTemporaryName(name)) continue;
        const fs::file_time_type changed = walk->last_write_time(entryError);
        if (entryError || changed >= kProcessStart) continue;
        if (fs::remove(walk->path(), entryError)) ++removed;
    }
    return removed;
}

Status ensureDirectory(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (fs::is_directory(path)) return {};
    std::string why = error ? error.message() : reason(ENOTDIR);
    return Error("The folder " + path.string() + " could not be created: " + why + ".");
}

// FolderWatch

namespace {

std::string pathOf(GFile* file) {
    if (!file) return {};
    char* raw = g_file_get_path(file);
    std::string path = raw ? raw : "";
    g_free(raw);
    return path;
}

bool isRealDirectory(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

bool isInside(const std::string& path, const std::string& folder) {
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

} // namespace

struct FolderWatch::Impl {
    struct Monitor {
        Impl* owner = nullptr;
        std::string folder;
        GFileMonitor* monitor = nullptr;
        gulong handler = 0;
    };

    std::string root;
    Callback callback;
    std::map<std::string, std::unique_ptr<Monitor>> monitors;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        for (auto& [folder, monitor] : monitors) release(*monitor);
    }

    static void release(Monitor& monitor) {
        g_signal_handler_disconnect(monitor.monitor, monitor.handler);
        g_file_monitor_cancel(monitor.monitor);
        g_object_unref(monitor.monitor);
    }

    bool addMonitor(const std::string& folder) {
        if (monitors.count(folder)) return true;
        GFile* file = g_file_new_for_path(folder.c_str());
        GError* error = nullptr;
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
        g_object_unref(file);
        if (!monitor) {
            log("FolderWatch", "Cannot watch " + folder + ": " + (error ? error->message : "unknown error") + ".");
            g_clear_error(&error);
            return false;
        }
        auto entry = std::make_unique<Monitor>();
        entry->owner = this;
        entry->folder = folder;
        entry->monitor = monitor;
        entry->handler = g_signal_connect(monitor, "changed", G_CALLBACK(&Impl::onChanged), entry.get());
        monitors.emplace(folder, std::move(entry));
        return true;
    }

    // Monitors `folder` and the folders below it; with `found`, also reports what is already inside as created.
    void watchTree(const std::string& folder, std::vector<FolderEvent>* found) {
        if (!addMonitor(folder)) return;
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::string path = it->path().string();
            if (found) found->push_back({FolderChange::created, path, {}});
            if (isRealDirectory(path)) addMonitor(path);
        }
    }

    void unwatchTree(const std::string& folder) {
        for (auto it = monitors.lower_bound(folder); it != monitors.end() && it->first.starts_with(folder);) {
            if (!isInside(it->first, folder)) {
                ++it;
                continue;
            }
            release(*it->second);
            it = monitors.erase(it);
        }
    }

    std::vector<FolderEvent> translate(const std::string& folder, const std::string& path, const std::string& other,
                                       GFileMonitorEvent type) {
        std::vector<FolderEvent> events;
        // A folder's own monitor also reports the folder itself; its parent's monitor already does.
        if (path == folder && (folder != root || type == G_FILE_MONITOR_EVENT_CHANGED)) return events;
        bool otherInside = !other.empty() && isInside(other, root);
        switch (type) {
        case G_FILE_MONITOR_EVENT_CREATED:
            events.push_back({FolderChange::created, path, {}});
            if (isRealDirectory(path)) watchTree(path, &events);
            break;
        case G_FILE_MONITOR_EVENT_CHANGED: events.push_back({FolderChange::changed, path, {}}); break;
        case G_FILE_MONITOR_EVENT_DELETED:
            unwatchTree(path);
            events.push_back({FolderChange::deleted, path, {}});
            break;
        case G_FILE_MONITOR_EVENT_RENAMED:
        case G_FILE_MONITOR_EVENT_MOVED_OUT:
            unwatchTree(path);
            if (!otherInside) {
                events.push_back({FolderChange::deleted, path, {}});
                break;
            }
            if (isRealDirectory(other)) watchTree(other, nullptr);
            events.push_back({FolderChange::moved, path, other});
            break;
        case G_FILE_MONITOR_EVENT_MOVED_IN:
            if (otherInside) { // the source folder's monitor reports the move
                if (isRealDirectory(path)) watchTree(path, nullptr);
                break;
            }
            events.push_back({FolderChange::created, path, {}});
            if (isRealDirectory(path)) watchTree(path, &events);
            break;
        default: break;
        }
        return events;
    }

    static void onChanged(GFileMonitor*, GFile* file, GFile* otherFile, GFileMonitorEvent type, gpointer data) {
        auto* monitor = static_cast<Monitor*>(data);
        Impl* self = monitor->owner;
        std::vector<FolderEvent> events;
        Callback callback;
        std::weak_ptr<int> alive;
        bool followed = guarded("FolderWatch", "Could not follow a change", [&] {
            // Copy what is needed: translating may release this very monitor, and the callback may end the watch.
            std::string folder = monitor->folder;
            events = self->translate(folder, pathOf(file), pathOf(otherFile), type);
            callback = self->callback;
            alive = self->alive;
        });
        if (!followed || events.empty()) return;
        for (const FolderEvent& event : events) {
            if (alive.expired()) return;
            guarded("FolderWatch", "A listener failed on " + event.path, [&] { callback(event); });
        }
    }
};

Result<std::unique_ptr<FolderWatch>> FolderWatch::start(const fs::path& folder, Callback callback) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error).lexically_normal();
    std::string root = absolute.string();
    if (root.size() > 1 && root.back() == '/') root.pop_back();
    if (error || !fs::is_directory(absolute))
        return Error("The folder " + folder.string() + " cannot be watched: it does not exist or is not a folder.");
    auto impl = std::make_unique<Impl>();
    impl->root = root;
    impl->callback = std::move(callback);
    if (!impl->addMonitor(root)) return Error("The folder " + root + " cannot be watched.");
    impl->watchTree(root, nullptr);
    return std::unique_ptr<FolderWatch>(new FolderWatch(std::move(impl)));
}

FolderWatch::FolderWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FolderWatch::~FolderWatch() = default;

const std::string& FolderWatch::root() const { return impl_->root; }

std::size_t FolderWatch::watchedFolderCount() const { return impl_->monitors.size(); }

} // namespace base
