#pragma once

// Player binaries: the family's prebuilt players, found on this computer without the network
// (`PlayerBinary`) or downloaded once, resumably, checked against the signed release list and kept
// in ~/.talvo/players (`Players`).

#include "base/task.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

enum class PlayerFlavor { device, deviceNoAds, simulator, android, storeAndroid, storeAndroidNoAds, storeWear };

/// The flavour's file name, the same on disk, in the release list and in its address.
std::string_view playerFileName(PlayerFlavor flavor);
/// The flavour's name as the log says it: "android", "simulator", …
std::string_view playerFlavorName(PlayerFlavor flavor);

/// The engine revision this program is built for, as the players' ".engine" stamps carry it.
inline constexpr std::string_view kPlayerEngineRevision = "b246870";

/// Whether this is a development build: only those take an unchecked player from the working
/// folder or a source checkout. Release packaging defines CORVANE_RELEASE_BUILD.
#ifdef CORVANE_RELEASE_BUILD
inline constexpr bool kDevelopmentBuild = false;
#else
inline constexpr bool kDevelopmentBuild = true;
#endif

struct PlayerBinary {
    /// RYX_PLAYER_DIR when set and not empty.
    static std::optional<std::string> pinnedDir();
    /// $HOME (else $USERPROFILE) /.talvo/players.
    static std::optional<std::string> cacheDir();
    /// The source checkout this program runs from, when its path holds "/packages/talvo_cli/".
    static std::optional<std::string> sourceRepo();
    /// player/dist/`fileName` in the program's folder and up to two folders above it.
    static std::vector<std::string> besideBinary(std::string_view fileName);
    /// Every path where the flavour may be, in search order; the working folder and a source
    /// checkout only in a development build.
    static std::vector<std::string> candidates(PlayerFlavor flavor, bool developmentBuild = kDevelopmentBuild);
    /// The first candidate that is a file.
    static std::optional<std::string> find(PlayerFlavor flavor);
    /// The trimmed ".engine" stamp beside a binary, when there is a non-empty one.
    static std::optional<std::string> engineOf(const std::string& path);
};

/// The local binary to use without the network: one inside the pinned folder first, then (cached
/// copies left out) the first stamped with this program's engine revision, else the first.
std::optional<std::string> pickLocalPlayer(const std::vector<std::string>& candidates,
                                           const std::vector<std::string>& cacheFolders,
                                           const std::optional<std::string>& pinnedFolder);

using DownloadProgress = std::function<void(std::int64_t received, std::optional<std::int64_t> total)>;

/// All bytes at `url`, resuming with a Range header after a drop, up to `attempts` tries. A status
/// other than 200 or 206 fails at once with "HTTP " + status.
base::Task<std::string> downloadWithProgress(std::string url, int attempts = 4, DownloadProgress progress = {},
                                             std::int64_t timeoutMs = 120000);

class Players {
public:
    Players(std::string home, std::string base, std::function<void(const std::string&)> log = {},
            DownloadProgress progress = {});

    /// The default download base: TALVO_DOWNLOAD, else the family's address + "/cli/latest".
    static std::string defaultBase();

    /// A usable binary of the flavour, downloading and checking it when needed; none after logging why.
    base::Task<std::optional<std::string>> ensure(PlayerFlavor flavor);
    /// The "size" the release list gives for the flavour.
    base::Task<std::optional<std::int64_t>> releaseSize(PlayerFlavor flavor);

private:
    std::string cacheFolder() const;
    void say(const std::string& text) const;
    std::string home_;
    std::string base_;
    std::function<void(const std::string&)> log_;
    DownloadProgress progress_;
};

} // namespace talvo_core
