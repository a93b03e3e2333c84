#include "talvo_core/src/store/accounts/key_pickups.h"

#include "base/clock.h"
#include "base/json.h"
#include "base/regex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServiceAccountDomain = ".iam.gserviceaccount.com";
constexpr std::chrono::seconds kWatchFor{900};
constexpr std::chrono::seconds kWatchEvery{1};
constexpr std::chrono::seconds kWatchSlack{2};

/// One entry of a searched folder: a regular file (not a link), with its modification time.
struct FoundFile {
    std::string path;
    std::string name;
    FileTime modified;
    std::size_t size = 0;
    std::size_t folder = 0; // position of its folder in the table
};

/// The regular files directly in `folder` (links, folders and devices are left out); an unreadable
/// or missing folder gives none.
std::vector<FoundFile> regularFilesIn(const fs::path& folder, std::size_t position) {
    std::vector<FoundFile> files;
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return files;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        struct stat info {};
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto modified =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        files.push_back(
            {path, it->path().filename().string(), modified, static_cast<std::size_t>(info.st_size), position});
    }
    return files;
}

/// The text of the regular file at `path` when it holds at most `most` bytes; the last step of the
/// path is opened without following a link, and what is read is checked again on the open file.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t most) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= most) {
        std::string bytes(most + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (got == bytes.size()) break;
        }
        if (got <= most) text = bytes.substr(0, got);
    }
    ::close(fd);
    return text;
}

const base::Regex& p8Name() {
    static const base::Regex pattern = base::Regex::compile(R"(^AuthKey_([A-Z0-9]{10})(?: ?\([0-9]+\))?\.p8$)").value();
    return pattern;
}

} // namespace

std::string P8Key::fileName() const { return fs::path(path).filename().string(); }

const std::vector<std::string>& P8Pickup::folders() {
    static const std::vector<std::string> table{".appstoreconnect/private_keys", "private_keys", ".private_keys",
                                                "Downloads"};
    return table;
}

std::vector<P8Key> P8Pickup::all(std::optional<FileTime> since) const {
    std::vector<std::pair<FoundFile, std::string>> candidates; // the file and its key id
    for (std::size_t i = 0; i < folders().size(); ++i) {
        for (FoundFile& file : regularFilesIn(fs::path(home_) / folders()[i], i)) {
            const std::optional<base::RegexMatch> match = p8Name().search(file.name);
            if (!match || file.size > kMostP8Bytes) continue;
            if (since && file.modified < *since) continue;
            std::string keyId(match->text(file.name, 1));
            candidates.emplace_back(std::move(file), std::move(keyId));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first.modified > b.first.modified; });
    std::vector<P8Key> keys;
    std::set<std::string> taken;
    for (auto& [file, keyId] : candidates) {
        if (taken.contains(keyId)) continue;
        std::optional<std::string> text = readSmallFile(file.path, kMostP8Bytes);
        if (!text || text->find("BEGIN PRIVATE KEY") == std::string::npos ||
            text->find("END PRIVATE KEY") == std::string::npos)
            continue;
        taken.insert(keyId);
        keys.push_back({keyId, std::move(*text), file.path});
    }
    return keys;
}

std::optional<P8Key> P8Pickup::newest(std::optional<FileTime> since) const {
    std::vector<P8Key> keys = all(since);
    if (keys.empty()) return std::nullopt;
    return std::move(keys.front());
}

base::Task<std::optional<P8Key>> P8Pickup::watch(std::function<bool()> cancelled, FileTime start) const {
    const auto deadline = base::Clock::current().now() + kWatchFor;
    const FileTime lowest = start - kWatchSlack;
    while (base::Clock::current().now() < deadline) {
        if (cancelled && cancelled()) co_return std::nullopt;
        std::optional<P8Key> found = newest(lowest);
        if (found) co_return found;
        co_await base::delay(kWatchEvery);
    }
    co_return std::nullopt;
}

const std::vector<std::string>& PlayKeyPickup::folders() {
    static const std::vector<std::string> table{".googleplay", ".talvo/keys", "Downloads", "Desktop"};
    return table;
}

std::vector<PlayKey> PlayKeyPickup::all() const {
    struct Candidate {
        PlayKey key;
        FileTime modified;
        std::size_t folder;
        bool firebase;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < folders().size(); ++i) {
        for (FoundFile& file : regularFilesIn(fs::path(home_) / folders()[i], i)) {
            if (!file.path.ends_with(".json") || file.size > kMostPlayKeyBytes) continue;
            std::optional<std::string> text = readSmallFile(file.path, kMostPlayKeyBytes);
            if (!text) continue;
            std::optional<std::string> email = serviceAccountIn(*text);
            if (!email) continue;
            const bool firebase = email->starts_with("firebase-adminsdk-");
            candidates.push_back({{std::move(*email), std::move(*text), file.path}, file.modified, i, firebase});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.firebase != b.firebase) return !a.firebase;
        if (a.folder != b.folder) return a.folder < b.folder;
        return a.modified > b.modified;
    });
    std::vector<PlayKey> keys;
    std::set<std::string> taken;
    for (Candidate& candidate : candidates)
        if (taken.insert(candidate.key.clientEmail).second) keys.push_back(std::move(candidate.key));
    return keys;
}

std::optional<PlayKey> PlayKeyPickup::best() const {
    std::vector<PlayKey> keys = all();
    if (keys.empty()) return std::nullopt;
    return std::move(keys.front());
}

std::optional<std::string> PlayKeyPickup::serviceAccountIn(std::string_view text) {
    base::Result<base::Value> json = base::parseJson(text);
    if (!json.ok() || !json->isMap()) return std::nullopt;
    const base::Value type = json->get("type"), email = json->get("client_email"), key = json->get("private_key");
    if (type != base::Value("service_account")) return std::nullopt;
    if (!email.isString() || !email.asString().ends_with(kServiceAccountDomain)) return std::nullopt;
    if (!key.isString() || key.asString().empty()) return std::nullopt;
    return email.asString();
}

} // namespace talvo_core
