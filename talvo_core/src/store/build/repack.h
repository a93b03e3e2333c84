#pragma once

// The Android bundle repack: the store player, a prebuilt Android App Bundle of the family's player
// app, rewritten into the app being shipped without a compiler. The manifest takes the app's identity
// and loses what the app does not use, the launcher icons and TV banner become the app's artwork,
// the app's files are added as assets and the player's signature files are dropped so that the
// bundle can be signed anew. Everything happens on bytes in memory; nothing is written to disk.

#include "base/error.h"
#include "talvo_core/src/project/app_orientation.h"
#include "talvo_core/src/store/audit/android_needs.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

/// What the repack writes into the bundle.
struct AppIdentity {
    std::string applicationId; // the manifest's package
    std::int64_t versionCode = 0;
    std::string versionName;
    std::string label;
    std::optional<std::string> admobAppId;     // none: the app shows no ads
    std::optional<std::string> authScheme;     // the scheme web sign-in returns on, or none
    std::optional<AppOrientation> orientation; // none keeps the player's
    std::optional<AndroidNeeds> needs;         // none keeps every permission and service
};

/// A problem of the store player or the app that stops the build; the message is the sentence shown.
class RepackException : public base::Exception {
public:
    using base::Exception::Exception;
    ~RepackException() override;
};

/// The two values the repack takes from the store player it is made for.
struct RepackSettings {
    /// The folder under base/assets/ in which the player's toolkit keeps its bundled assets.
    std::string assetRoot = "base/assets/player/";
    /// The activity of the player's browser sign-in component that receives the sign-in redirect.
    std::string signInActivity = "com.talvoapps.player.auth.SignInCallbackActivity";
};

/// The store players' settings.
const RepackSettings& storePlayerSettings();

/// Asset path (relative to the asset root) to bytes, in the order they are added.
using AssetFiles = std::vector<std::pair<std::string, std::string>>;
/// Density qualifier (mdpi … xxxhdpi, television-xhdpi) to PNG bytes.
using LauncherIcons = std::vector<std::pair<std::string, std::string>>;

/// The unsigned bundle: `player` with the identity, icons, banner and files. Names of removed
/// services and permissions are appended to `dropped`. Throws `RepackException`, and passes on
/// `ProtoFormatException` and the `std::invalid_argument` of an attribute edit.
std::string repackBundle(std::string_view player, const AppIdentity& identity, const AssetFiles& files,
                         const LauncherIcons& icons, std::vector<std::string>& dropped,
                         const std::optional<std::string>& banner,
                         const RepackSettings& settings = storePlayerSettings());

/// The compiled manifest rewritten for `identity`; same failures as `repackBundle`.
std::string repackManifest(std::string_view manifest, const AppIdentity& identity, std::vector<std::string>& dropped,
                           const RepackSettings& settings = storePlayerSettings());

/// Whether the entry is one of the player's signature files (left out of the repacked bundle).
bool isSignature(std::string_view name);

} // namespace talvo_core
