#pragma once

// QuickRun: runs the open app on a phone, a watch or a simulator in one step: mirrors the editor's
// files, picks a ready target (the chosen phone first), finds the family's player for it and
// installs the player with the files baked in, or pointed at a develop URL. Every outcome is a
// `QuickRunResult` with one sentence for the user. `RunTargets::choose` picks the target.

#include "base/task.h"
#include "corvane/services/run/preview_mirror.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/install/install_engine.h"
#include "talvo_core/src/install/player_binaries.h"
#include "talvo_core/src/preview/dev_url_reach.h"
#include "talvo_core/src/project/run_sync.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {
class ProcessRunner;
}

namespace corvane {

struct QuickRunResult {
    bool ok = false;
    std::string message;
    std::string detail; ///< the device's name on an install attempt
    std::optional<talvo_core::PlayerFlavor> missingPlayer;
};

struct QuickRunRequest {
    std::optional<std::string> appId;
    std::string appName;
    std::optional<std::string> appFolder;
    std::optional<std::string> entry;         ///< the app's recorded entry file
    std::map<std::string, std::string> files; ///< relative path to markup text
    std::optional<std::string> deviceId;      ///< the chosen phone
    std::optional<std::string> syncAppId;
    talvo_core::SyncKeyFunction syncKey;
    talvo_core::DataKeyFunction dataKey;
    std::optional<std::string> developUrl;
};

struct RunTargets {
    /// The preferred destination when a non-store target that is available, unblocked and has a
    /// usable destination of that id; else the first available, unblocked target in the order iOS
    /// device, Android device, Wear OS, iOS simulator with a usable destination.
    static std::optional<std::pair<talvo_core::TargetReadiness, talvo_core::Destination>>
    choose(const std::vector<talvo_core::TargetReadiness>& targets, const std::optional<std::string>& preferred);
};

class QuickRun {
public:
    /// The Android player's own application id, and the prefix of installed player builds elsewhere.
    static constexpr std::string_view kPlayerApplicationId = "com.talvoapps.player";
    static constexpr std::string_view kInstalledPrefix = "com.talvoapps.run.";

    static constexpr const char* kNoEntry = "There is no RYX to run yet — write a screen first.";
    static constexpr const char* kNothing = "Nothing to run on. Plug in a phone or start a simulator, then try again.";
    static constexpr const char* kNoPlayer = "The Talvo Apps player for this target isn't on this computer yet.";

    /// What a run uses of the world; `systemServices` fills every member.
    struct Services {
        std::function<base::Task<MirrorOutcome>(std::map<std::string, std::string> files,
                                                std::optional<std::string> appId, std::optional<std::string> appFolder)>
            mirror;
        std::function<std::optional<std::string>(const std::string& mirror, const std::optional<std::string>& entry)>
            entryRyx;
        std::function<base::Task<std::vector<talvo_core::TargetReadiness>>()> probe;
        std::function<std::optional<std::string>(talvo_core::PlayerFlavor)> findPlayer;
        std::function<base::Task<talvo_core::InstallResult>(talvo_core::InstallRequest)> install;
        std::function<base::Task<talvo_core::RunSync>(std::optional<std::string>, talvo_core::DataKeyFunction,
                                                      talvo_core::SyncKeyFunction, bool)>
            runSync;
    };
    /// `runner` runs the device tools and must outlive the services.
    static Services systemServices(talvo_core::ProcessRunner& runner);

    explicit QuickRun(Services services) : services_(std::move(services)) {}

    base::Task<QuickRunResult> run(QuickRunRequest request);

    /// The develop URL as a target's destination can reach it.
    static talvo_core::DevUrlVerdict devUrl(std::string_view url, talvo_core::DeployTarget target,
                                            const talvo_core::Destination& destination);
    /// The installed build's application id: the player's own on Android, else the prefix and the
    /// app name's lower-case letters and digits ("app" when none are left).
    static std::string applicationIdFor(bool android, std::string_view appName);

private:
    Services services_;
};

} // namespace corvane
