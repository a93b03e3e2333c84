#pragma once

// Deploy readiness: for each deploy target, what stops this computer from deploying to it now,
// how each obstacle is fixed, and which devices the target can reach. The Apple targets answer
// "iOS needs a Mac" without a probe; the Android targets probe adb, the player and the attached
// devices; the Google Play targets ask the caller's store check.

#include "base/task.h"
#include "talvo_core/src/install/device_lists.h"
#include "talvo_core/src/install/player_binaries.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

class ProcessRunner;

enum class StoreTarget { ios, android, wear };

/// "App Store", "Google Play", "Google Play (watch)".
std::string_view storeLabel(StoreTarget target);
/// The store's own name: "App Store Connect", "Google Play", "Google Play".
std::string_view storeName(StoreTarget target);
/// The bundle's file extension: "ipa", "aab", "aab".
std::string_view storeBundleExtension(StoreTarget target);

/// One problem of a store build plan: a stable code and a sentence for the user.
struct PlanProblem {
    std::string code;
    std::string message;
    bool operator==(const PlanProblem&) const = default;
};

enum class DeployTarget { iosSimulator, iosDevice, androidDevice, wearOs, appStore, playStore, playWatch };

inline constexpr DeployTarget kDeployTargets[] = {
    DeployTarget::iosSimulator, DeployTarget::iosDevice, DeployTarget::androidDevice, DeployTarget::wearOs,
    DeployTarget::appStore,     DeployTarget::playStore, DeployTarget::playWatch};

std::string_view deployTargetLabel(DeployTarget target);
std::string_view deployTargetDescription(DeployTarget target);
std::optional<StoreTarget> storeTargetOf(DeployTarget target);
inline bool isStore(DeployTarget target) { return storeTargetOf(target).has_value(); }

struct Blocker {
    std::string title;
    std::string detail;
    std::string fix;
    std::optional<std::string> command;
    std::optional<std::string> url;
    std::optional<PlayerFlavor> player;
    std::optional<std::string> section; // "Accounts" or "Settings"
};

struct TargetReadiness {
    DeployTarget target = DeployTarget::androidDevice;
    std::vector<Blocker> blockers;
    std::vector<Destination> destinations;
    std::string note;
    bool supported = true;

    bool ready() const;
};

/// The plan problems of shipping the open app to a store.
using StoreNeeds = std::function<base::Task<std::vector<PlanProblem>>(StoreTarget)>;

class DeployReadiness {
public:
    explicit DeployReadiness(ProcessRunner& runner) : runner_(runner), scanner_(runner) {}

    /// The readiness of each target in `only` (all seven when none), in the table order. A probe
    /// that fails answers for its own target with a blocker naming the failure.
    base::Task<std::vector<TargetReadiness>> probeAll(StoreNeeds needs = {},
                                                      std::optional<std::set<DeployTarget>> only = {});

    static TargetReadiness needsAMac(DeployTarget target);
    base::Task<TargetReadiness> probeAndroid(bool watch);
    static base::Task<TargetReadiness> probePlayStore(StoreNeeds needs, bool watch = false);
    static Blocker storeBlocker(const PlanProblem& problem, StoreTarget target);

private:
    base::Task<TargetReadiness> probe(DeployTarget target, StoreNeeds needs);
    ProcessRunner& runner_;
    AndroidDeviceScanner scanner_;
};

} // namespace talvo_core
