#pragma once

// GetPlayerDialog (screen `getPlayer`): when running an app needs a player that is not on this
// computer, this small dialog says what is missing and how large it is, downloads and checks it
// with a progress bar, and answers true once the player is on disk, false for "Not now". A failed
// download shows the sentence it logged last and offers "Try again". Answers arriving after the
// dialog has gone are dropped.

#include "base/task.h"
#include "talvo_core/src/install/player_binaries.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace toolkit {
class BuildContext;
}

namespace corvane {

struct GetPlayerOptions {
    /// Makes the downloader with a log and a progress callback; none: the program's own.
    std::function<talvo_core::Players(std::function<void(const std::string&)>, talvo_core::DownloadProgress)> players;
    /// The host the texts name; none: the download base's.
    std::string serviceHost;
};

class GetPlayerDialog {
public:
    /// "Android", "iOS Simulator", "iPhone", else the flavour's own name.
    static std::string playerName(talvo_core::PlayerFlavor flavor);
    /// "" without a size; " (48 MB)" from a million bytes on (rounded); else " (951 KB)" (rounded up).
    static std::string sizeText(std::optional<std::int64_t> bytes);
    /// Opens the dialog for `flavor`; true once the player is on this computer. False when there is
    /// no navigator to open it on.
    static base::Task<bool> show(toolkit::BuildContext& context, talvo_core::PlayerFlavor flavor,
                                 GetPlayerOptions options = {});
};

} // namespace corvane
