#pragma once

// UploadEngine: sends a finished store build to its store, step by step. An Android App Bundle
// goes to Google Play through a Play edit (auth, edit, upload, track, commit); an iOS archive goes
// to App Store Connect through `xcrun altool` with the developer's API key, staged for the run in a
// private folder and removed whatever happens.

#include "base/task.h"
#include "talvo_core/src/install/step_runner.h"
#include "talvo_core/src/store/accounts/store_keys.h"
#include "talvo_core/src/store/clients/play_client.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

class PlayTokenSource;
class ProcessRunner;

/// The name every staged-key folder begins with.
inline constexpr std::string_view kAscKeyFolderPrefix = "corvane-asc-";
/// How old a staged-key folder left by a crash must be before an upload removes it.
inline constexpr auto kStaleKeyFolderAge = std::chrono::hours(1);
/// How long `altool` may take for one upload.
inline constexpr auto kAltoolTimeLimit = std::chrono::minutes(90);

struct UploadResult {
    bool ok = false;
    std::optional<std::string> failedStep;
    /// On success "versionCode N" or "Processing"; on failure the sentence for the user.
    std::string message;
};

class UploadEngine {
public:
    /// `runner` starts `xcrun`; `play` is where the Play API and uploads go (tests point it at a
    /// loopback fake). `runner` must outlive the engine.
    explicit UploadEngine(ProcessRunner& runner, PlayEndpoints play = {});

    /// Uploads the bundle into a new edit of `packageName`, assigns its version code to `track` as a
    /// completed release and commits the edit. `tokens` must outlive the call.
    base::Task<UploadResult> uploadAndroidWith(std::string bundlePath, LogCallback onLog, StepCallback onStep,
                                               std::string packageName, PlayTokenSource& tokens, std::string track);
    /// Uploads the archive to App Store Connect with `key`. The key goes to the tool only as a file
    /// (mode 0600 in a 0700 folder), never in an argument, the environment or the log.
    base::Task<UploadResult> altool(std::string archivePath, AscCredentials key, LogCallback onLog,
                                    StepCallback onStep);

    /// The sentence for a refused upload (`build` false) or build from the tool's output.
    static std::string altoolFailure(std::string_view output, bool build);
    /// Removes this user's staged-key folders in `tempFolder` last changed before `olderThan`; a
    /// folder that is not a plain folder of this user is left alone.
    static void removeStaleKeyFolders(const std::string& tempFolder, std::chrono::system_clock::time_point olderThan);

private:
    ProcessRunner& runner_;
    PlayEndpoints play_;
};

} // namespace talvo_core
