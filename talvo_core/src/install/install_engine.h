#pragma once

// The install engine: puts the family's prebuilt player on an Android device (adb), an iOS
// simulator (simctl) or an iOS device (codesign and devicectl), gives it the app's name, identity
// and keys, and copies the app's markup or points the player at a Develop URL, as a short list of
// named steps with every command echoed to the log.

#include "base/task.h"
#include "talvo_core/src/install/player_config.h"
#include "talvo_core/src/install/signing.h"
#include "talvo_core/src/install/step_runner.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talvo_core {

class ProcessRunner;

struct AndroidTarget {
    std::string serial;
    std::string label;
    bool watch = false;
};
struct SimulatorTarget {
    std::string udid;
    std::string name;
};
struct DeviceTarget {
    std::string identifier;
    std::string udid;
    std::string name;
};
using InstallTarget = std::variant<AndroidTarget, SimulatorTarget, DeviceTarget>;

struct PlayerSource {
    std::string path;
    bool isZip = false;
};

struct InstallRequest {
    std::string appId;
    std::string syncKey;
    std::string dataKey;
    PlayerSource player;
    std::optional<std::string> files; // the markup folder to copy; none for a Develop URL
    std::string name;
    std::string bundleId;
    std::string developUrl;
    std::string env = "develop";
    InstallTarget target;

    /// The develop install's player configuration record.
    PlayerConfig playerConfig() const;
    std::string playerConfigJson() const;
    static std::string androidFilesDir(std::string_view applicationId);
    static std::string androidBakedDir(std::string_view applicationId);
};

struct InstallResult {
    bool ok = false;
    std::optional<std::string> failedStep;
    std::optional<std::string> detail;
};

/// The device shell's single-quoted form of `text`.
std::string adbShellQuote(std::string_view text);
/// Every folder below `folder` (links not followed), relative with "/", sorted.
std::vector<std::string> subfoldersOf(const std::string& folder);
/// The adb argument lists that copy the markup folder to `remote`: rm, mkdir by 40, push, chmod.
std::vector<std::vector<std::string>> androidFilesCommands(const std::string& serial, const std::string& local,
                                                           const std::string& remote);
/// "syncKey" and "dataKey", each only when not empty.
std::map<std::string, std::string> androidLaunchSecrets(const InstallRequest& request);
std::vector<std::vector<std::string>> androidLaunchFileCommands(const std::string& serial, const std::string& file,
                                                                const std::string& applicationId);
/// The sentence for a failed adb push of the files below `remote`.
std::string adbPushProblem(std::string_view output, const std::string& remote);

/// Whether `id` is an Android application id: two or more dot-separated parts of letters, digits
/// and "_", each starting with a letter.
bool isAndroidApplicationId(std::string_view id);
/// Whether `id` may reach PlistBuddy: letters, digits, ".", "-" and "_".
bool isIosBundleId(std::string_view id);

/// The simulator player's own bundle identifier, for which its entitlements slot is made.
inline constexpr std::string_view kSimulatorPlayerBundleId = "com.talvoapps.player";
/// The 1024-byte entitlements plist of the simulator player for `bundleId`; throws
/// `std::invalid_argument` ("bundleId: …") for an id it cannot hold.
std::string simEntitlementsSlot(std::string_view bundleId);
/// Rewrites the player's slot for `bundleId` in `file`; the number of slots found.
int patchSimEntitlements(const std::string& file, std::string_view bundleId);

class InstallEngine {
public:
    InstallEngine(ProcessRunner& runner, SigningService& signing) : runner_(runner), signing_(signing) {}

    /// Installs and starts the player for the request; expected failures are results naming the step.
    base::Task<InstallResult> install(InstallRequest request, LogCallback log, StepCallback step);

    /// The steps of an install on that kind of target.
    static std::vector<BuildStep> stepsFor(const InstallRequest& request);

private:
    using Outcome = std::optional<StepFailure>;
    base::Task<Outcome> installAndroid(StepRunner& run, const InstallRequest& request);
    base::Task<Outcome> pushAll(StepRunner& run, BuildStep& step, std::vector<std::vector<std::string>> commands,
                                std::string adb, std::string remote);
    base::Task<Outcome> installIos(StepRunner& run, const InstallRequest& request, const std::string& work);
    base::Task<Outcome> stageIos(StepRunner& run, const InstallRequest& request, const std::string& work);
    base::Task<Outcome> configureIos(StepRunner& run, const InstallRequest& request, const std::string& app);
    base::Task<bool> sign(StepRunner& run, const std::string& app, const std::string& identity,
                          const std::optional<std::string>& entitlements);
    base::Task<Outcome> installSimulator(StepRunner& run, const InstallRequest& request, const std::string& app);
    base::Task<Outcome> installDevice(StepRunner& run, const InstallRequest& request, const std::string& work,
                                      const std::string& app);
    ProcessRunner& runner_;
    SigningService& signing_;
};

} // namespace talvo_core
