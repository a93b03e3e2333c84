#pragma once

// The iOS store build: the family's prebuilt release player (a zip or an .app folder) becomes the
// developer's app without a compiler. "stage" unpacks it, "configure" copies the app's files in and
// rewrites its Info.plist, "assets" compiles a new icon and launch screen, "provision" finds the
// Apple Distribution identity and the App Store profile, then "sign", "verify" and "package" the
// .ipa. Every command is one of Apple's tools, named in one table (`AppleTools`); each is an argument
// vector, and every value inserted into a PlistBuddy command is checked against its form first. The
// working folder is private and removed however the build ends; the .ipa reaches its place only by a
// final rename, so a failed build leaves an older one whole.

#include "base/image_codec.h"
#include "base/task.h"
#include "talvo_core/src/install/install_engine.h"
#include "talvo_core/src/install/step_runner.h"
#include "talvo_core/src/project/app_orientation.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

using base::ImageCodec;
class ProcessRunner;
class SigningService;

struct StoreBuildRequest {
    bool usesNotifications = false;
    bool wantsPushToken = false;
    std::string appId;
    std::optional<std::string> syncKey;
    std::optional<std::string> dataKey;
    std::optional<AppOrientation> orientation;
    std::optional<std::string> admobAppId;
    bool nonExemptEncryption = false;
    PlayerSource player;
    std::string name;
    std::string bundleId;
    std::string version;
    std::int64_t buildNumber = 0;
    std::string releaseUrl;
    std::optional<std::string> filesFolder;
    std::string output;
    std::vector<std::string> urlSchemes;
    std::vector<std::pair<std::string, std::string>> purposes; // usage key → the developer's wording
    std::optional<std::string> icon;
    std::optional<std::string> splashColor;
    std::optional<std::string> splashImage;
    std::optional<std::string> splashLogo;
    int splashLogoSize = 0;
    std::optional<std::string> splashAnimation;
    std::optional<double> splashAnimationTile;
    std::optional<std::string> team;

    /// The player configuration of the build; the splash logo's visible size is measured with `codec`.
    std::string playerConfigJson(const ImageCodec& codec) const;
};

struct StoreBuildResult {
    bool ok = false;
    std::optional<std::string> failedStep;
    std::optional<std::string> message;
    std::optional<std::string> ipaPath;
};

/// Where the build finds Apple's tools.
struct AppleTools {
    std::string ditto = "ditto";
    std::string plutil = "plutil";
    std::string plistBuddy = "/usr/libexec/PlistBuddy";
    std::string xcrun = "xcrun";
    std::string codesign = "codesign";
    std::string xcodeSelect = "xcode-select";
};

/// The address of Apple's developer website that the profile sentences point at.
inline constexpr std::string_view kAppleDeveloperSite = "https://developer.apple.com/account/resources";

/// The minimum iOS version the build sets.
inline constexpr std::string_view kMinimumIos = "15.0";

class StoreBuildEngine {
public:
    StoreBuildEngine(ProcessRunner& runner, SigningService& signing, const ImageCodec& codec, AppleTools tools = {},
                     std::string developerSite = std::string(kAppleDeveloperSite))
        : runner_(runner), signing_(signing), codec_(codec), tools_(std::move(tools)), site_(std::move(developerSite)) {
    }

    /// Builds the .ipa. Expected failures are results naming the step; other errors escape after the
    /// working folder is removed.
    base::Task<StoreBuildResult> build(StoreBuildRequest request, LogCallback onLine, StepCallback onStep);

    /// The steps of a build of `request`, all pending.
    static std::vector<BuildStep> stepsFor(const StoreBuildRequest& request);

    /// "{appName} uses {phrase} when you use a feature that needs it."
    static std::string neutralPurpose(std::string_view key, std::string_view appName);
    /// Whether the app's main binary or a framework's asks for location always.
    static bool callsLocationAlways(const std::string& appFolder);

    std::string noPushProfile(const ProvisioningProfile& profile, std::string_view bundleId) const;
    std::string noStoreProfile(std::string_view bundleId, std::string_view team) const;
    std::string profileForOtherCertificate(const ProvisioningProfile& profile, const SigningIdentity& identity,
                                           std::string_view bundleId) const;

private:
    class Build;
    ProcessRunner& runner_;
    SigningService& signing_;
    const ImageCodec& codec_;
    AppleTools tools_;
    std::string site_;
};

/// Whether the app's main binary or a framework's links Google Mobile Ads.
bool linksGoogleMobileAds(const std::string& appFolder);

/// "#RRGGBB" (the "#" optional, blanks around trimmed) as red, green and blue from 0 to 1.
std::optional<std::array<double, 3>> parseRgb(std::string_view text);

} // namespace talvo_core
