#pragma once

// StoreBuildPlan: a project's talvo.toml turned into everything a store build needs — identity,
// where the screens come from, the store assets, ads, sign-in, push and privacy settings — after
// every input was checked. `resolve` stops at the first thing that would break the build or be
// refused by a store, with a stable code and one sentence; what only deserves attention travels
// beside the plan as notes. The markup is read once for all of the plan's scans.

#include "base/task.h"
#include "talvo_core/src/install/deploy_readiness.h"
#include "talvo_core/src/install/player_binaries.h"
#include "talvo_core/src/project/app_orientation.h"
#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/src/store/build/ios_store_build.h"
#include "talvo_core/src/store/ship/plan_note.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace talvo_core {

class ShipNumbers;

/// The phrases that tell the user where to act; the defaults are the IDE's.
struct PlanWords {
    std::string identityHint = "Give it a bundle ID in the app's Settings.";
    std::string connectApple = "connect App Store under Accounts";
    std::string connectGoogle = "connect Google Play under Accounts";
    std::string uploadKeyHint = "make one, or connect yours, under Accounts";
    std::string recheckKey = "Accounts checks the key again";
    std::string buildNumberOption = "a build number";
    std::string bundleHint = "leave the Release URL empty in the app's Settings";
};

/// The splash logo's size in points when talvo.toml gives none.
inline constexpr std::int64_t kDefaultSplashLogoSize = 120;

struct PlanResult;

class StoreBuildPlan {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    bool usesNotifications = false;              // iOS: the markup uses notifications
    bool wantsPushToken = false;                 // iOS: the markup registers for a push token
    std::optional<Pairs> firebase;               // Android and watch
    std::optional<std::string> notificationIcon; // Android and watch, a PNG
    StoreTarget target = StoreTarget::android;
    std::string projectDir;
    std::string name;
    std::string appId;
    std::string version;
    std::int64_t buildNumber = 1;
    std::string startUrl;                    // the served address, or "file://{bundle}/app/" + first screen
    std::optional<std::string> bundleFolder; // the project folder when the files are built in
    bool usesAds = false;
    std::optional<std::string> admobAppId;
    std::optional<std::string> icon;
    std::optional<std::string> splashImage;               // iOS
    std::optional<std::string> splashColor;               // iOS
    std::optional<std::string> tvBanner;                  // the android target
    std::optional<std::string> team;                      // iOS
    std::optional<std::string> authScheme;                // the android target of a phone app
    std::optional<std::string> splashLogo;                // iOS
    std::int64_t splashLogoSize = kDefaultSplashLogoSize; // points
    std::optional<std::string> splashAnimation;
    std::optional<double> splashAnimationTile; // iOS with an animation
    Pairs purposes;                            // iOS: usage key → the developer's wording
    std::vector<std::string> urlSchemes;       // iOS
    bool nonExemptEncryption = false;          // iOS
    std::string ryxFolder;

    /// The plan of `toml` for `target`. With no build number, `numbers` gives one past the store's
    /// latest (and must be given). Errors other than the plan's own problems reach the caller.
    static base::Task<PlanResult> resolve(TalvoToml toml, StoreTarget target, std::optional<std::int64_t> buildNumber,
                                          ShipNumbers* numbers, PlanWords words = {});

    /// The folder the plan's scans read: the built-in files, else the markup folder.
    const std::string& scanFolder() const { return bundleFolder ? *bundleFolder : ryxFolder; }
    /// The orientation the markup fixes, or none.
    std::optional<AppOrientation> orientation() const;
    /// The player of an Android-side build.
    PlayerFlavor androidPlayer() const;
    /// "<projectDir>/build/<Name>-<version>-<build>[-wear].<ipa|aab>".
    std::string defaultOutput() const;
    /// A private copy of the built-in files (tool and build folders, dot files and the data-key
    /// file left out), removed when the folder object goes; none for a served app. Throws
    /// `base::Exception` when the copy fails.
    std::optional<PrivateFolder> stageFiles() const;

    AndroidStoreBuildRequest androidRequest(const std::optional<std::string>& staged,
                                            const std::optional<std::string>& dataKey, AndroidUploadKey uploadKey,
                                            std::string output, std::string player,
                                            const std::optional<std::string>& syncKey) const;
    StoreBuildRequest iosRequest(const std::optional<std::string>& staged, const std::optional<std::string>& dataKey,
                                 std::string output, std::string player,
                                 const std::optional<std::string>& syncKey) const;
};

struct PlanResult {
    std::optional<StoreBuildPlan> plan;
    std::vector<PlanProblem> problems;
    std::vector<PlanNote> notes;

    bool ok() const { return plan.has_value() && problems.empty(); }
};

/// "ios" for the App Store, "android" for Google Play and its watch builds.
std::string_view sectionOf(StoreTarget target);

} // namespace talvo_core
