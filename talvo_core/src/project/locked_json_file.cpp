#include "talvo_core/src/project/locked_json_file.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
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

std::string reason(int error) { return std::generic_category().message(error); }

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
    auto parsed = base::parseJson(*text);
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
    std::string text = base::dumpJson(content, options_.indent);
    if (options_.access == Access::ownerOnly) return base::writeFileAtomic(path_, text, kOwnerOnlyFile);
    return base::writeFileAtomic(path_, text);
}

} // namespace talvo_core
