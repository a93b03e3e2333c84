#include "talvo_core/src/locked_json_file.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/log.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyFolder = 0700;
constexpr mode_t kSharedFile = 0644;

std::string reason(int error) { return std::generic_category().message(error); }

base::Error writeError(const std::string& path, int error) {
    return base::Error("The file " + path + " could not be written: " + reason(error) + ".");
}

/// The lock of one file inside this program; the advisory lock covers the other programs.
std::mutex& programLockFor(const std::string& path) {
    static std::mutex guard;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    auto& entry = locks[path];
    if (!entry) entry = std::make_unique<std::mutex>();
    return *entry;
}

/// An exclusive advisory lock on a file, released when it goes.
class FileLock {
public:
    static base::Result<std::unique_ptr<FileLock>> take(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFile);
        if (fd < 0) return base::Error("The lock file " + path + " could not be opened: " + reason(errno) + ".");
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return base::Error("The lock file " + path + " could not be locked: " + reason(error) + ".");
        }
        return std::unique_ptr<FileLock>(new FileLock(fd));
    }
    ~FileLock() { ::close(fd_); } // closing releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

/// Creates the folder and its parents; an owner-only folder is narrowed to 0700 and checked.
base::Status prepareFolder(const fs::path& folder, LockedJsonFile::Access access) {
    std::error_code error;
    bool made = fs::create_directories(folder, error);
    if (error) return base::Error("The folder " + folder.string() + " could not be made: " + error.message() + ".");
    if (access != LockedJsonFile::Access::ownerOnly) return {};
    struct stat info {};
    if (made || (::stat(folder.c_str(), &info) == 0 && (info.st_mode & 077) != 0))
        ::chmod(folder.c_str(), kOwnerOnlyFolder);
    if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & 077) != 0)
        return base::Error("The folder " + folder.string() + " could not be made private to you: run `chmod 700 " +
                           folder.string() + "`, then try again.");
    return {};
}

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

/// Writes `bytes` to a new temporary sibling with `mode` exactly, flushes it and renames it over
/// `path`, then flushes the folder. The caller holds the file's locks, so a temporary left by a
/// crashed writer of this process id can be removed first.
base::Status replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return writeError(path, errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return writeError(path, error);
    };
    struct stat info {};
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (::fstat(fd, &info) != 0) return fail(errno);
    if ((info.st_mode & 0777) != mode) return fail(EPERM);
    if (int error = writeAll(fd, bytes)) return fail(error);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return writeError(path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return writeError(path, error);
    }
    std::string folder = fs::path(path).parent_path().string();
    if (int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

/// The time in UTC for the name of a file kept aside: 20260102-030405.
std::string stampNow() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &utc);
    return text;
}

enum class Found { missing, usable, damaged };

struct Reading {
    Found found = Found::missing;
    base::Value content;
    std::string problem; // why a damaged file is damaged
};

base::Value emptyOf(LockedJsonFile::Shape shape) {
    return shape == LockedJsonFile::Shape::object ? base::Value::map() : base::Value::list();
}

base::Result<Reading> readFrom(const std::string& path, LockedJsonFile::Shape shape) {
    Reading reading{Found::missing, emptyOf(shape), {}};
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return reading;
    auto text = base::readFile(path);
    if (!text.ok()) return text.error();
    if (base::trimAscii(*text).empty()) return reading;
    auto parsed = base::parseJsonValue(*text);
    bool shaped = parsed.ok() && (shape == LockedJsonFile::Shape::object ? parsed->isMap() : parsed->isList());
    if (!shaped) {
        reading.found = Found::damaged;
        reading.problem = parsed.ok() ? "it holds JSON of another shape" : parsed.error().message;
        return reading;
    }
    reading.found = Found::usable;
    reading.content = std::move(parsed.value());
    return reading;
}

} // namespace

base::Value LockedJsonFile::read() const {
    auto reading = readFrom(path_, options_.shape);
    if (!reading.ok() || reading->found != Found::usable) return emptyOf(options_.shape);
    return std::move(reading->content);
}

base::Status LockedJsonFile::update(const std::function<bool(base::Value& content)>& change) const {
    std::lock_guard programLock(programLockFor(path_));
    if (auto prepared = prepareFolder(fs::path(path_).parent_path(), options_.access); !prepared.ok()) return prepared;
    auto fileLock = FileLock::take(path_ + ".lock");
    if (!fileLock.ok()) return fileLock.error();

    auto reading = readFrom(path_, options_.shape);
    if (!reading.ok()) return reading.error();
    if (reading->found == Found::damaged) {
        std::string aside = path_ + ".damaged-" + stampNow();
        for (int n = 1; fs::exists(aside); ++n) aside = path_ + ".damaged-" + stampNow() + "-" + std::to_string(n);
        if (::rename(path_.c_str(), aside.c_str()) != 0)
            return base::Error("The damaged file " + path_ + " could not be kept aside: " + reason(errno) + ".");
        base::log(options_.component, "The file " + path_ + " could not be read (" + reading->problem +
                                          "); it was kept as " + aside + " and a new one was started.");
    }
    base::Value content = std::move(reading->content);
    if (!change(content)) return {};
    mode_t mode = options_.access == Access::ownerOnly ? kOwnerOnlyFile : kSharedFile;
    return replaceFile(path_, base::dumpJsonValue(content, options_.indent), mode);
}

} // namespace talvo_core
