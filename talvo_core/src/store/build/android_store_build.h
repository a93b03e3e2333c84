#pragma once

// The Android store build: the prebuilt store player bundle becomes the app (its launcher icons, TV
// banner, files and player configuration, through the repack) in a "configure" step, and is signed
// with the developer's upload key by the JDK's jarsigner in a "sign" step. The keystore password
// reaches jarsigner only through the environment of that one process. The signed bundle reaches its
// place by a final rename; the private working folder is gone when the build ends, however it ends.

#include "base/image_codec.h"
#include "base/task.h"
#include "talvo_core/src/install/step_runner.h"
#include "talvo_core/src/store/build/repack.h"
#include "talvo_core/src/store/build/upload_key.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {

using base::ImageCodec;
class ProcessRunner;

struct AndroidStoreBuildRequest {
    std::string player; // the store player bundle (.aab)
    std::string output; // where the signed bundle goes
    AndroidUploadKey uploadKey;
    std::string applicationId;
    std::string appId; // written into the player configuration
    std::int64_t versionCode = 0;
    std::string versionName;
    std::string label;
    std::string releaseUrl;
    std::optional<std::string> syncKey;
    std::optional<std::string> dataKey;
    std::optional<std::string> filesFolder; // a staged copy of the app's files
    std::optional<AndroidNeeds> needs;
    std::optional<AppOrientation> orientation;
    std::optional<std::string> admobAppId;
    std::optional<std::string> authScheme;
    std::optional<std::map<std::string, std::string>> firebase;
    std::optional<std::string> icon;     // the source image of the launcher icons
    std::optional<std::string> tvBanner; // a ready 320×180 banner
    std::optional<std::string> notificationIcon;
    std::optional<std::string> splashAnimation;

    /// The repack's identity; the orientation falls back to the markup's in `filesFolder`.
    AppIdentity identity() const;
};

struct AndroidStoreBuildResult {
    bool ok = false;
    std::optional<std::string> failedStep;
    std::optional<std::string> message;
    std::optional<std::string> artifact;
};

/// The launcher icon densities, in the order they are made, and their sides in pixels.
struct IconDensity {
    std::string_view density;
    int side;
};
inline constexpr std::array<IconDensity, 6> kLauncherIconDensities{
    {{"mdpi", 48}, {"hdpi", 72}, {"xhdpi", 96}, {"xxhdpi", 144}, {"xxxhdpi", 192}, {"television-xhdpi", 160}}};

/// The environment variable through which jarsigner gets the upload password.
inline constexpr std::string_view kUploadPasswordVariable = "TALVO_UPLOAD_PASSWORD";

class AndroidStoreBuildEngine {
public:
    AndroidStoreBuildEngine(ProcessRunner& runner, const ImageCodec& codec) : runner_(runner), codec_(codec) {}

    /// Builds and signs the bundle. Expected failures are results naming the step; other errors
    /// (an unreadable file that was there, a damaged manifest text) escape.
    base::Task<AndroidStoreBuildResult> build(AndroidStoreBuildRequest request, LogCallback onLine,
                                              StepCallback onStep);

    /// The steps of the build, all pending.
    static std::vector<BuildStep> steps();

private:
    ProcessRunner& runner_;
    const ImageCodec& codec_;
};

/// Whether `text` is a URL scheme: a letter, then letters, digits, "+", "." and "-".
bool isUrlScheme(std::string_view text);

} // namespace talvo_core
