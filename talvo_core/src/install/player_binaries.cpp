#include "talvo_core/src/install/player_binaries.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "talvo_core/src/install/signed_manifest.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/service_address.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kListTimeoutMs = 20000;

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

bool isInside(const std::string& path, const std::string& folder) {
    std::error_code error;
    fs::path file = fs::weakly_canonical(path, error);
    fs::path root = fs::weakly_canonical(folder, error);
    if (root.empty()) return false;
    auto [end, at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return end == root.end() && at != file.end();
}

fs::path programFolder() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

std::optional<std::int64_t> contentRangeTotal(const std::string& range) {
    std::size_t slash = range.rfind('/');
    if (slash == std::string::npos || slash + 1 == range.size()) return std::nullopt;
    std::string digits = range.substr(slash + 1);
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoll(digits);
}

} // namespace

std::string_view playerFileName(PlayerFlavor flavor) {
    switch (flavor) {
    case PlayerFlavor::device: return "talvoapps-player.zip";
    case PlayerFlavor::deviceNoAds: return "talvoapps-player-noads.zip";
    case PlayerFlavor::simulator: return "talvoapps-player-sim.zip";
    case PlayerFlavor::android: return "talvoapps-player.apk";
    case PlayerFlavor::storeAndroid: return "talvoapps-store-android.aab";
    case PlayerFlavor::storeAndroidNoAds: return "talvoapps-store-android-noads.aab";
    case PlayerFlavor::storeWear: return "talvoapps-store-wear.aab";
    }
    return {};
}

std::string_view playerFlavorName(PlayerFlavor flavor) {
    switch (flavor) {
    case PlayerFlavor::device: return "device";
    case PlayerFlavor::deviceNoAds: return "deviceNoAds";
    case PlayerFlavor::simulator: return "simulator";
    case PlayerFlavor::android: return "android";
    case PlayerFlavor::storeAndroid: return "storeAndroid";
    case PlayerFlavor::storeAndroidNoAds: return "storeAndroidNoAds";
    case PlayerFlavor::storeWear: return "storeWear";
    }
    return {};
}

std::optional<std::string> PlayerBinary::pinnedDir() { return environment("RYX_PLAYER_DIR"); }

std::optional<std::string> PlayerBinary::cacheDir() {
    std::optional<std::string> home = environment("HOME");
    if (!home) home = environment("USERPROFILE");
    if (!home) return std::nullopt;
    return (fs::path(*home) / ".talvo" / "players").string();
}

std::optional<std::string> PlayerBinary::sourceRepo() {
    std::error_code error;
    std::string self = fs::read_symlink("/proc/self/exe", error).string();
    if (error) return std::nullopt;
    std::size_t at = self.find("/packages/talvo_cli/");
    if (at == std::string::npos) return std::nullopt;
    return self.substr(0, at);
}

std::vector<std::string> PlayerBinary::besideBinary(std::string_view fileName) {
    std::vector<std::string> paths;
    fs::path folder = programFolder();
    for (int level = 0; level < 3 && !folder.empty(); ++level) {
        paths.push_back((folder / "player" / "dist" / fileName).string());
        if (folder == folder.root_path()) break;
        folder = folder.parent_path();
    }
    return paths;
}

std::vector<std::string> PlayerBinary::candidates(PlayerFlavor flavor, bool developmentBuild) {
    std::string name(playerFileName(flavor));
    std::vector<std::string> paths;
    if (std::optional<std::string> pinned = pinnedDir()) paths.push_back((fs::path(*pinned) / name).string());
    // A player build output found in the working folder or a source checkout is unchecked: only a
    // development build takes one.
    if (developmentBuild) {
        std::error_code error;
        fs::path here = fs::current_path(error);
        if (!error) paths.push_back((here / "player" / "dist" / name).string());
        if (std::optional<std::string> repo = sourceRepo())
            paths.push_back((fs::path(*repo) / "player" / "dist" / name).string());
    }
    for (std::string& path : besideBinary(name)) paths.push_back(std::move(path));
    fs::path folder = programFolder();
    if (!folder.empty()) {
        paths.push_back((folder / ".." / "Resources" / "player" / name).lexically_normal().string());
        paths.push_back((folder / "data" / "player" / name).string());
    }
    if (std::optional<std::string> cache = cacheDir()) paths.push_back((fs::path(*cache) / name).string());
    return paths;
}

std::optional<std::string> PlayerBinary::find(PlayerFlavor flavor) {
    for (const std::string& path : candidates(flavor))
        if (isRegularFileAt(path)) return path;
    return std::nullopt;
}

std::optional<std::string> PlayerBinary::engineOf(const std::string& path) {
    base::Result<std::string> stamp = base::readFile(path + ".engine");
    if (!stamp) return std::nullopt;
    std::string text(base::trimAscii(*stamp));
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> pickLocalPlayer(const std::vector<std::string>& candidates,
                                           const std::vector<std::string>& cacheFolders,
                                           const std::optional<std::string>& pinnedFolder) {
    std::vector<std::string> present;
    for (const std::string& path : candidates)
        if (isRegularFileAt(path)) present.push_back(path);
    if (pinnedFolder)
        for (const std::string& path : present)
            if (isInside(path, *pinnedFolder)) return path;
    std::vector<std::string> rest;
    for (const std::string& path : present) {
        bool cached = false;
        for (const std::string& cache : cacheFolders) cached = cached || isInside(path, cache);
        if (!cached) rest.push_back(path);
    }
    for (const std::string& path : rest)
        if (PlayerBinary::engineOf(path) == kPlayerEngineRevision) return path;
    if (!rest.empty()) return rest.front();
    return std::nullopt;
}

base::Task<std::string> downloadWithProgress(std::string url, int attempts, DownloadProgress progress,
                                             std::int64_t timeoutMs) {
    std::string bytes;
    std::optional<std::int64_t> total;
    std::string lastError = "the download did not start";
    for (int attempt = 0; attempt < attempts; ++attempt) {
        base::HttpRequest request;
        request.url = url;
        request.timeoutMs = timeoutMs;
        if (!bytes.empty()) request.rangeStart = static_cast<std::int64_t>(bytes.size());
        int status = 0;
        // The head decides whether the body continues the bytes so far (206) or replaces them (200).
        request.onHead = [&](const base::HttpResponse& head) {
            status = head.status;
            if (status == 200) {
                bytes.clear();
                total.reset();
                if (std::optional<std::string> length = head.headers.get("content-length"))
                    total = std::atoll(length->c_str());
            } else if (status == 206) {
                if (std::optional<std::string> range = head.headers.get("content-range"))
                    if (std::optional<std::int64_t> whole = contentRangeTotal(*range)) total = whole;
            }
        };
        request.onChunk = [&](std::string_view chunk) {
            if (status != 200 && status != 206) return;
            bytes.append(chunk);
            if (progress) progress(static_cast<std::int64_t>(bytes.size()), total);
        };
        try {
            base::HttpResponse response = co_await base::fetch(std::move(request));
            status = response.status;
        } catch (const std::exception& error) {
            lastError = error.what(); // a dropped stream keeps what arrived; the next attempt asks for the rest
            continue;
        }
        if (status != 200 && status != 206) throw base::Exception("HTTP " + std::to_string(status) + " from " + url);
        if (total && static_cast<std::int64_t>(bytes.size()) < *total) {
            lastError =
                "the connection closed at " + std::to_string(bytes.size()) + " of " + std::to_string(*total) + " bytes";
            continue;
        }
        co_return bytes;
    }
    throw base::Exception(lastError + " (after " + std::to_string(attempts) + " tries)");
}

Players::Players(std::string home, std::string base, std::function<void(const std::string&)> log,
                 DownloadProgress progress)
    : home_(std::move(home)), base_(std::move(base)), log_(std::move(log)), progress_(std::move(progress)) {}

std::string Players::defaultBase() {
    if (std::optional<std::string> base = environment("TALVO_DOWNLOAD")) return *base;
    return ServiceAddress::current() + "/cli/latest";
}

std::string Players::cacheFolder() const { return (fs::path(home_) / ".talvo" / "players").string(); }

void Players::say(const std::string& text) const {
    if (log_) log_(text);
}

namespace {

FetchBytes listFetcher() {
    return [](std::string url) -> base::Task<std::string> {
        co_return co_await downloadWithProgress(url, 4, {}, kListTimeoutMs);
    };
}

void writeStamp(const std::string& target, const base::Value& entry) {
    base::Value engine = entry.get("engine");
    std::error_code error;
    if (engine.isString() && !engine.asString().empty())
        (void)base::writeFile(target + ".engine", engine.asString() + "\n");
    else fs::remove(target + ".engine", error);
}

} // namespace

base::Task<std::optional<std::string>> Players::ensure(PlayerFlavor flavor) {
    std::string name(playerFileName(flavor));
    std::vector<std::string> caches{cacheFolder()};
    if (std::optional<std::string> cache = PlayerBinary::cacheDir()) caches.push_back(*cache);
    if (auto local = pickLocalPlayer(PlayerBinary::candidates(flavor), caches, PlayerBinary::pinnedDir()))
        co_return local;

    std::string target = (fs::path(cacheFolder()) / name).string();
    auto cached = [&target]() -> std::optional<std::string> {
        return isRegularFileAt(target) ? std::optional<std::string>(target) : std::nullopt;
    };
    SignedManifest list = co_await fetchSignedManifest(base_, listFetcher());
    if (!list.manifest) {
        if (cached()) co_return target;
        if (list.reached) say(list.message.value_or("") + " Not downloading the player.");
        else say("Could not reach " + base_ + " to get the player.");
        co_return std::nullopt;
    }
    base::Value players = list.manifest->get("players");
    base::Value entry = players.isMap() ? players.get(name) : base::Value();
    if (!players.isMap() ||
        (!entry.isNone() && (!entry.isMap() || !entry.get("sha256").isString() || !entry.get("size").isNumber()))) {
        say("The release at " + base_ + " names its players in a way this talvo does not read.");
        co_return cached();
    }
    if (entry.isNone()) {
        say("This release has no " + name + " player.");
        co_return cached();
    }
    std::string sha = entry.get("sha256").asString();
    if (cached() && fileSha256(target) == sha) {
        writeStamp(target, entry);
        co_return target;
    }
    double size = entry.get("size").asDouble();
    say("Downloading the " + std::string(playerFlavorName(flavor)) + " player (" +
        std::to_string(std::llround(size / 1'000'000)) + " MB, once)…");
    std::string bytes;
    try {
        bytes = co_await downloadWithProgress(base_ + "/players/" + name, 4, progress_);
    } catch (const std::exception& error) {
        say("The player download stopped: " + std::string(error.what()));
        co_return std::nullopt;
    }
    if (base::sha256Hex(bytes) != sha) {
        say("The player download does not match its checksum; not using it.");
        co_return std::nullopt;
    }
    base::Status written = base::ensureDirectory(cacheFolder());
    if (written) written = base::writeFileAtomic(target, bytes);
    if (!written) {
        say("The player could not be kept: " + written.error().message);
        co_return std::nullopt;
    }
    writeStamp(target, entry);
    co_return target;
}

base::Task<std::optional<std::int64_t>> Players::releaseSize(PlayerFlavor flavor) {
    try {
        SignedManifest list = co_await fetchSignedManifest(base_, listFetcher());
        if (!list.manifest) co_return std::nullopt;
        base::Value size = list.manifest->get("players").get(playerFileName(flavor)).get("size");
        if (!size.isNumber()) co_return std::nullopt;
        co_return static_cast<std::int64_t>(size.asDouble());
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace talvo_core
