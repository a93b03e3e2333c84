#include "talvoapps/src/controls/device/media_store.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/crypto.h"
#include "base/hook.h"
#include "base/log.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace talvoapps {

namespace {

/// Storage folders of the platforms the engine runs on.
constexpr std::array<std::string_view, 7> kDeviceFolders = {
    "/tmp/", "/Documents/", "/Caches/", "/cache/", "/Application Support/", "/data/user/", "/data/data/"};

struct MediaState {
    std::map<std::string, std::string, std::less<>> rootByScope; // scope id → media folder
    std::set<std::string, std::less<>> produced;
};

MediaState& mediaState() {
    static MediaState state;
    static const std::uint64_t joined = base::ResettableState::join("MediaStore", [] { state = {}; });
    (void)joined;
    return state;
}

/// The run's private temporary folder; removed with all in it when the run ends or the program does.
struct PrivateTemp {
    std::string path;
    ~PrivateTemp() { remove(); }
    void remove() {
        if (path.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        path.clear();
    }
};

PrivateTemp& privateTemp() {
    static PrivateTemp state;
    static const std::uint64_t joined =
        base::ResettableState::join("MediaStore private folder", [] { state.remove(); });
    static const std::uint64_t runs = RyxAppRun::join("MediaStore private folder", [] { state.remove(); });
    (void)joined;
    (void)runs;
    return state;
}

/// Moves or copies `from` to a fresh name in `folder`; the new name, or none.
std::optional<std::string> keepInto(const std::string& from, const std::string& folder, bool move) {
    namespace fs = std::filesystem;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string name = MediaStore::newName(from);
        const fs::path target = fs::path(folder) / name;
        std::error_code error;
        if (move) {
            // A hard link fails when the name is taken, so a rename never replaces a file.
            fs::create_hard_link(from, target, error);
            if (!error) {
                fs::remove(from, error);
                return name;
            }
            if (error == std::errc::file_exists) continue;
        }
        error.clear();
        if (!fs::copy_file(from, target, fs::copy_options::none, error)) {
            if (error == std::errc::file_exists) continue;
            base::log("MediaStore", "Keeping " + from + " failed: " + error.message());
            return std::nullopt;
        }
        if (move) fs::remove(from, error); // a failed delete leaves the engine's own copy
        return name;
    }
    return std::nullopt;
}

struct MemoryFiles {
    std::map<std::string, std::string, std::less<>> files;
};

MemoryFiles& memoryFiles() {
    static MemoryFiles state;
    static const std::uint64_t joined = base::ResettableState::join("MemoryFileRegistry", [] { state = {}; });
    (void)joined;
    return state;
}

/// Whether `path` lies inside `folder` (a path below it, not merely one that starts with its text).
bool insideFolder(std::string_view path, std::string_view folder) {
    if (folder.empty() || !path.starts_with(folder)) return false;
    return path.size() > folder.size() && (folder.ends_with('/') || path[folder.size()] == '/');
}

} // namespace

bool MediaStore::isRef(std::string_view text) { return text.starts_with(kPrefix); }

std::optional<std::string> MediaStore::rootDirSync() {
    const MediaState& state = mediaState();
    auto found = state.rootByScope.find(RyxScope::current().id);
    if (found == state.rootByScope.end()) return std::nullopt;
    return found->second;
}

base::Task<std::optional<std::string>> MediaStore::rootDir() {
    if (std::optional<std::string> known = rootDirSync()) co_return known;
    const RyxScope scope = RyxScope::current();
    base::Result<std::filesystem::path> directory = RyxScope::directory(scope);
    if (!directory) co_return std::nullopt;
    const std::filesystem::path folder = directory.value() / "media";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) co_return std::nullopt;
    mediaState().rootByScope[scope.id] = folder.string();
    co_return folder.string();
}

std::optional<std::string> MediaStore::resolve(std::string_view text) {
    if (!isRef(text)) return std::nullopt;
    const std::string_view name = text.substr(kPrefix.size());
    if (name.empty() || name.starts_with('.') || name.find('/') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> folder = rootDirSync();
    if (!folder) return std::nullopt;
    return (std::filesystem::path(*folder) / std::string(name)).string();
}

bool MediaStore::looksLikeDevicePath(std::string_view text) {
    if (!text.starts_with('/')) return false;
    if (std::optional<std::string> folder = rootDirSync(); folder && text.starts_with(*folder)) return true;
    for (std::string_view device : kDeviceFolders) {
        if (text.find(device) != std::string_view::npos) return true;
    }
    return false;
}

std::string MediaStore::newName(std::string_view path) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name;
    name.reserve(28);
    for (int i = 0; i < 20; ++i)
        name.push_back(kLetters[base::randomBelow(static_cast<std::uint32_t>(kLetters.size()))]);
    const std::size_t slash = path.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (const std::size_t dot = file.rfind('.'); dot != std::string_view::npos && dot + 1 < file.size()) {
        for (char c : file.substr(dot)) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return name;
}

std::optional<std::string> MediaStore::privateTempDir() {
    PrivateTemp& temp = privateTemp();
    if (!temp.path.empty() && std::filesystem::is_directory(temp.path)) return temp.path;
    std::string pattern = (std::filesystem::temp_directory_path() / "talvo-media-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::nullopt; // mkdtemp makes it 0700
    temp.path = pattern;
    return temp.path;
}

bool MediaStore::inPrivateTemp(std::string_view path) {
    const std::string& folder = privateTemp().path;
    return !folder.empty() && path.find("/../") == std::string_view::npos && insideFolder(path, folder);
}

base::Task<std::string> MediaStore::keep(std::string path) {
    if (path.empty() || isRef(path) || !path.starts_with('/')) co_return path;
    std::optional<std::string> folder = co_await rootDir();
    std::error_code error;
    if (!folder || !std::filesystem::is_regular_file(path, error)) co_return path;
    const bool move = inPrivateTemp(path);
    base::Completer<std::optional<std::string>> done;
    std::thread([done, path, folder = *folder, move] {
        std::optional<std::string> name;
        try {
            name = keepInto(path, folder, move);
        } catch (const std::exception& failure) {
            base::log("MediaStore", "Keeping " + path + " failed: " + failure.what());
        }
        done.complete(std::move(name));
    }).detach();
    std::optional<std::string> name = co_await done.task();
    if (!name) co_return path;
    co_return std::string(kPrefix) + *name;
}

base::Task<std::string> MediaStore::keepAll(std::string paths) {
    if (paths.find(',') == std::string::npos) co_return co_await keep(std::move(paths));
    std::string out;
    std::size_t start = 0;
    while (start <= paths.size()) {
        std::size_t comma = paths.find(',', start);
        if (comma == std::string::npos) comma = paths.size();
        std::string piece = paths.substr(start, comma - start);
        const std::size_t first = piece.find_first_not_of(" \t\r\n");
        const std::size_t last = piece.find_last_not_of(" \t\r\n");
        piece = first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
        std::string kept = co_await keep(std::move(piece));
        if (!out.empty() || start > 0) out += ",";
        out += kept;
        start = comma + 1;
    }
    co_return out;
}

void MediaStore::noteProduced(std::string path) { mediaState().produced.insert(std::move(path)); }

bool MediaStore::wasProduced(std::string_view path) { return mediaState().produced.contains(path); }

bool MediaStore::isFileValue(std::string_view text) {
    if (isRef(text) || text.starts_with("mem:")) return true;
    if (!text.starts_with('/') || text.find("/../") != std::string_view::npos || text.ends_with("/..")) return false;
    if (std::optional<std::string> folder = rootDirSync(); folder && insideFolder(text, *folder)) return true;
    return wasProduced(text);
}

std::map<std::string, std::string, std::less<>>& MemoryFileRegistry::files() { return memoryFiles().files; }

std::optional<std::string> MemoryFileRegistry::find(std::string_view reference) {
    const auto& held = files();
    auto found = held.find(reference);
    if (found == held.end()) return std::nullopt;
    return found->second;
}

} // namespace talvoapps
