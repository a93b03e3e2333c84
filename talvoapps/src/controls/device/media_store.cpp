#include "talvoapps/src/controls/device/media_store.h"

#include "talvoapps/src/scope/ryx_scope.h"

#include "base/hook.h"

#include <array>
#include <filesystem>
#include <set>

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
