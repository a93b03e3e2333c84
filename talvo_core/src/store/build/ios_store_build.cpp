/*
 * Makes a signed App Store .ipa from a prebuilt player app. `build` makes a private work folder
 * and a `Build`, whose steps work in turn on the one Runner.app staged there: it is unpacked,
 * configured, given an icon and launch screen when the request has any of these, then signed,
 * verified and zipped. A step hands back none to let the build go on, or a failed result that ends
 * it. Command line tools run through the `StepRunner` and their failures become step messages,
 * while the file helpers throw `base::Exception`. Changes to the bundle have to come before the
 * signing, because the signature seals its contents.
 */
#include "talvo_core/src/store/build/ios_store_build.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/json.h"
#include "base/regex.h"
#include "base/value.h"
#include "talvo_core/src/install/player_config.h"
#include "talvo_core/src/install/signing.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/project/sync_data_key.h"
#include "talvo_core/src/store/audit/byte_search.h"
#include "talvo_core/src/store/audit/ios_scene_rule.h"
#include "talvo_core/src/store/audit/plist_reader.h"
#include "talvo_core/src/store/audit/purposes.h"
#include "talvo_core/src/store/build/artwork.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace talvo_core {

// ----- the request and the pure parts

std::string StoreBuildRequest::playerConfigJson(const ImageCodec& codec) const {
    // An absent sync key or data key goes in as an empty text.
    PlayerConfig config;
    config.projectName = name;
    config.releaseUrl = releaseUrl;
    config.appId = appId;
    config.syncKey = syncKey.value_or("");
    config.dataKey = dataKey.value_or("");
    SplashSizes sizes;
    sizes.animationTile = splashAnimationTile;
    sizes.color = splashColor;
    // Without a logo both logo sizes keep their defaults. With one, `logoTile` is the measured
    // side of its visible part, or none when nothing is visible or the artwork fills its image.
    if (splashLogo) {
        sizes.logoSize = splashLogoSize;
        sizes.logoTile = fittedArtworkSize(codec, *splashLogo, splashLogoSize);
    }
    // Only the fact that there is an animation goes into the config; `configure` copies the file
    // itself to splash/animation.json.
    config.splash = launchSplash(splashAnimation.has_value(), sizes);
    return talvo_core::playerConfigJson(config);
}

// The first text of each entry is the name that the `Build` methods pass to `run_.begin`, in the
// order they run. A step that is added, renamed or moved there has to change here too.
std::vector<BuildStep> StoreBuildEngine::stepsFor(const StoreBuildRequest& request) {
    std::vector<BuildStep> steps{{"stage", "Stage the release player"}, {"configure", "Configure the app"}};
    // This is the same condition under which `build` runs `assets`, so the step is listed exactly
    // when it happens. Change both together.
    if (request.icon || request.splashColor || request.splashImage || request.splashLogo)
        steps.push_back({"assets", "Icon and launch screen"});
    // This step and the three after it are all carried out by `signAndPackage`.
    steps.push_back({"provision", "Find the distribution identity and App Store profile"});
    steps.push_back({"sign", "Sign for the App Store"});
    steps.push_back({"verify", "Verify the signature"});
    steps.push_back({"package", "Package the .ipa"});
    return steps;
}

// A key that is not in the table keeps the phrase "this", so an app named Foo gets "Foo uses this
// when you use a feature that needs it." `configure` also calls this a second time to tell neutral
// texts from the developer's in the log, so the same key and name must keep giving the same text.
std::string StoreBuildEngine::neutralPurpose(std::string_view key, std::string_view appName) {
    std::string_view phrase = "this";
    for (const auto& [usageKey, neutral] : neutralPurposes)
        if (usageKey == key) phrase = neutral;
    return std::string(appName) + " uses " + std::string(phrase) + " when you use a feature that needs it.";
}

namespace {

// For App.framework this is "App", which is also the name of the binary inside such a bundle.
std::string stemOf(const fs::path& path) { return path.stem().string(); }

// A folder that is missing or cannot be opened gives an empty list instead of an exception.
// Symbolic links are left out, and the result is sorted because a directory iterator promises no
// order.
std::vector<fs::path> foldersIn(const fs::path& folder) {
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// `fileContains` answers for each needle separately; one needle found in one file is enough, and
// the files after it are not read.
bool anyHolds(const std::vector<fs::path>& files, const std::vector<std::string>& needles) {
    for (const fs::path& file : files)
        for (bool found : fileContains(file.string(), needles))
            if (found) return true;
    return false;
}

} // namespace

// A plain text search works because Objective-C keeps selector names as text in the binary.
// `configure` uses the answer to decide whether the app needs a wording for background location.
bool StoreBuildEngine::callsLocationAlways(const std::string& appFolder) {
    std::vector<fs::path> binaries{fs::path(appFolder) / "Runner"};
    // The binary of Frameworks/App.framework is Frameworks/App.framework/App.
    for (const fs::path& framework : foldersIn(fs::path(appFolder) / "Frameworks"))
        if (framework.extension() == ".framework") binaries.push_back(framework / stemOf(framework));
    return anyHolds(binaries, {"requestAlwaysAuthorization"});
}

// The app's own binary is searched along with the frameworks, so an SDK linked statically into it
// is found too. Its name is taken from the folder: Runner.app gives Runner. Either text alone
// counts as a hit.
bool linksGoogleMobileAds(const std::string& appFolder) {
    fs::path app(appFolder);
    std::vector<fs::path> binaries{app / stemOf(app)};
    for (const fs::path& framework : foldersIn(app / "Frameworks")) binaries.push_back(framework / stemOf(framework));
    return anyHolds(binaries, {"GADMobileAds", "Google Mobile Ads SDK was initialized without an application ID"});
}

// Blanks around the colour are trimmed and the "#" may be missing, but there must be exactly six
// hex digits: "#FFF" gives none. "#FF8000" gives about {1.0, 0.502, 0.0}.
std::optional<std::array<double, 3>> parseRgb(std::string_view text) {
    static const base::Regex rgb = constantPattern(R"re(^#?([0-9a-fA-F]{6})$)re");
    std::string_view trimmed = base::trimAscii(text);
    std::optional<base::RegexMatch> match = rgb.search(trimmed);
    if (!match) return std::nullopt;
    std::string_view hex = match->text(trimmed, 1);
    std::array<double, 3> channels{};
    // For "FF8000" and i = 1 this takes "80", which is 128, and 128 / 255 is about 0.502.
    // `std::stoi` cannot throw here, since the pattern lets only hex digits through.
    for (std::size_t i = 0; i < 3; ++i) channels[i] = std::stoi(std::string(hex.substr(i * 2, 2)), nullptr, 16) / 255.0;
    return channels;
}

// For the case that no profile fits the bundle id and team, whatever certificate it was made for.
std::string StoreBuildEngine::noStoreProfile(std::string_view bundleId, std::string_view team) const {
    return "No App Store provisioning profile for " + std::string(bundleId) + " (team " + std::string(team) +
           "). talvo build ios --new-profile makes one with your App Store Connect key, or make one at " + site_ +
           " → Profiles → + → App Store Connect, for the App ID " + std::string(bundleId) +
           " and your Apple Distribution certificate, then open the downloaded file.";
}

// For the case that a profile fits the bundle id and team but not the certificate that would sign.
// It names both, so that the developer can see which two do not belong together.
std::string StoreBuildEngine::profileForOtherCertificate(const ProvisioningProfile& profile,
                                                         const SigningIdentity& identity,
                                                         std::string_view bundleId) const {
    return "The App Store profile \"" + profile.name +
           "\" was made for a different Apple Distribution certificate than the one in this computer's keychain (" +
           identity.name +
           "), so App Store Connect would refuse the upload (ITMS-90179). talvo build ios --new-profile makes a "
           "profile for this certificate with your App Store Connect key, or make one at " +
           site_ + " → Profiles → + → App Store Connect, for the App ID " + std::string(bundleId) +
           " and the certificate that expires latest, then open the downloaded file.";
}

// For the case that the chosen profile would sign the app but carries no push entitlement,
// although the app asks for a push token.
std::string StoreBuildEngine::noPushProfile(const ProvisioningProfile& profile, std::string_view bundleId) const {
    return "This app registers for push notifications (<notification register> in its RYX), and the profile \"" +
           profile.name +
           "\" has no Push Notifications, so iPhones would never get a push token. Turn on Push "
           "Notifications for " +
           std::string(bundleId) + " in " + site_ +
           " → Certificates, Identifiers & Profiles → Identifiers, then edit and save the profile (or make it "
           "again), download it, and build again.";
}

// ----- one build

namespace {

using Outcome = std::optional<StoreBuildResult>;

// Where Xcode's toolchain keeps the Swift libraries of each Swift version, in the order they are tried.
constexpr std::array<std::string_view, 4> kSwiftFolders{"swift-5.0", "swift-5.5", "swift-6.2", "swift"};

// Wraps what `run_.fail` returns into an outcome with a value, which is what makes `build` stop.
Outcome failedWith(StepFailure failure) {
    return StoreBuildResult{.ok = false, .failedStep = std::move(failure.step), .message = std::move(failure.reason)};
}

// Makes missing parent folders too; a folder that is already there is no error.
void makeFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw base::Exception("Could not make " + folder.string() + ": " + error.message() + ".");
}

// Replaces a file that is already there, such as one the player brought along. The target's folder
// must exist, so callers that need a new one call `makeFolder` first.
void copyFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error)
        throw base::Exception("Could not copy " + from.string() + " to " + to.string() + ": " + error.message() + ".");
}

void writeText(const fs::path& path, std::string_view text) {
    if (base::Status written = base::writeFile(path, text); !written) throw base::Exception(written.error().message);
}

// A channel between 0 and 1 takes five characters, such as "0.502". `snprintf` would cut a longer
// text off rather than write past the buffer.
std::string threeDecimals(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Called without a key it gives just the "info" part, which is what the Contents.json at the root
// of the catalogue holds.
std::string contentsJson(std::string_view key = {}, base::Value items = {}) {
    base::ValueMap contents;
    if (!key.empty()) contents.set(key, std::move(items));
    contents.set("info", base::Value::map({{"author", "talvo"}, {"version", 1}}));
    return base::dumpJson(base::Value::map(std::move(contents)), 2);
}

// One 1024x1024 entry, from which actool derives the smaller icons. The file name must stay the
// one that `assets` copies the icon to.
std::string appIconContents() {
    return contentsJson(
        "images",
        base::Value::list({base::Value::map(
            {{"filename", "icon.png"}, {"idiom", "universal"}, {"platform", "ios"}, {"size", "1024x1024"}})}));
}

// The 3x scale means that three pixels make one point, which is why `assets` fits the logo into
// three times its size. The file name must stay the one that `assets` writes.
std::string launchImageContents() {
    return contentsJson(
        "images",
        base::Value::list({base::Value::map({{"filename", "launch.png"}, {"idiom", "universal"}, {"scale", "3x"}})}));
}

// The components are written as decimal texts, so a green of 128 / 255 becomes "0.502".
std::string colourContents(const std::array<double, 3>& rgb) {
    base::Value components = base::Value::map({{"red", threeDecimals(rgb[0])},
                                               {"green", threeDecimals(rgb[1])},
                                               {"blue", threeDecimals(rgb[2])},
                                               {"alpha", "1.000"}});
    base::Value colour = base::Value::map({{"color-space", "srgb"}, {"components", std::move(components)}});
    return contentsJson("colors",
                        base::Value::list({base::Value::map({{"idiom", "universal"}, {"color", std::move(colour)}})}));
}

// Used when there is neither a logo nor a splash image, so that the image set still has the
// launch.png its Contents.json names.
std::string onePixelLaunchImage(const ImageCodec& codec) { return codec.encodePng(RgbaImage{1, 1, {0, 0, 255, 127}}); }

base::Value emptyMap() { return base::Value::map(base::ValueMap()); }

/// An argument vector of texts.
template <typename... Texts>
std::vector<std::string> argv(Texts&&... texts) {
    // Each argument becomes its own `std::string`, so literals, string views and strings can be
    // mixed in one call.
    return std::vector<std::string>{std::string(std::forward<Texts>(texts))...};
}

// A PlistBuddy command and whether the values put into it have their form; a value of another form
// (a blank, a colon, a line feed) would change the command or add one.
struct PlistCommand {
    std::string text;
    // Stays true for commands whose text is fixed or whose values were checked beforehand, such as
    // the URL schemes.
    bool valid = true;
};

// The patterns passed in carry their own ^ and $, so a value has to fit from end to end.
bool matchesPattern(std::string_view pattern, std::string_view text) { return constantPattern(pattern).matches(text); }

} // namespace

// The state of one build. It keeps references to the engine, the request and the runner, so these
// must outlive it, as must the work folder; in `build` they do. The steps rely on each other's
// results and must run in the order stage, configure, assets, signAndPackage.
class StoreBuildEngine::Build {
public:
    // `app_` is made from `work_`, so `work_` has to stay declared before it. Everything below
    // work_/ipa ends up in the archive, and Payload/Runner.app is the layout an .ipa must have.
    Build(StoreBuildEngine& engine, const StoreBuildRequest& request, StepRunner& run, const PrivateFolder& work)
        : engine_(engine), request_(request), run_(run), work_(work.path()), app_(work_ / "ipa/Payload/Runner.app") {}

    base::Task<Outcome> stage();
    base::Task<Outcome> configure();
    base::Task<Outcome> assets();
    base::Task<Outcome> signAndPackage();

private:
    /// Runs an echoed command; a tool that cannot be started counts as failed.
    base::Task<bool> tool(const std::string& program, std::vector<std::string> arguments) {
        bool ok = false;
        try {
            ok = co_await run_.run(program, std::move(arguments));
        } catch (const base::Exception&) {
            ok = false;
        }
        co_return ok;
    }

    // None when there is no such file. The path is taken by value so that the coroutine has its
    // own copy while it is suspended.
    base::Task<std::optional<base::Value>> plist(fs::path path) {
        std::error_code error;
        if (!fs::is_regular_file(path, error)) co_return std::nullopt;
        // Reading goes through the engine's runner directly, not through `tool` and the
        // `StepRunner`.
        co_return co_await readPlist(engine_.runner_, path.string(), engine_.tools_.plutil);
    }

    base::Task<Outcome> plistBuddy(BuildStep& step, const std::vector<PlistCommand>& commands, const fs::path& file);

    StoreBuildEngine& engine_;
    const StoreBuildRequest& request_;
    StepRunner& run_;
    const fs::path work_;
    const fs::path app_;
};

// Unpacks the player into work_/player, moves its .app to `app_`, and then refuses a player that
// cannot go to the store, before any time is spent on configuring and signing it.
base::Task<Outcome> StoreBuildEngine::Build::stage() {
    BuildStep& step = run_.begin("stage");
    const fs::path player = work_ / "player";
    // A zip is extracted as it is, while an unzipped player is taken to be the .app folder itself
    // and copied as Runner.app. Either way the search below looks for an .app directly inside
    // `player`.
    bool unpacked =
        request_.player.isZip
            ? co_await tool(engine_.tools_.ditto, argv("-x", "-k", request_.player.path, player.string()))
            : co_await tool(engine_.tools_.ditto, argv(request_.player.path, (player / "Runner.app").string()));
    if (!unpacked) co_return failedWith(run_.fail(step, "Could not unpack the player."));
    // The folders come sorted, so with several .app folders the first by name is taken. One nested
    // deeper is not found.
    std::optional<fs::path> found;
    for (const fs::path& folder : foldersIn(player))
        if (folder.string().ends_with(".app")) {
            found = folder;
            break;
        }
    if (!found) co_return failedWith(run_.fail(step, "The player has no .app in it."));
    makeFolder(work_ / "ipa/Payload");
    // Both paths are below `work_`, so this is a move and not a copy.
    fs::rename(*found, app_);

    // An Info.plist that is missing or cannot be read counts as an empty map, so the checks below
    // need no case of their own for it.
    base::Value info = (co_await plist(app_ / "Info.plist")).value_or(emptyMap());
    base::Value platforms = info.get("CFBundleSupportedPlatforms");
    if (platforms.isList())
        for (const base::Value& platform : *platforms.asList())
            if (platform.isString() && platform.asString() == "iPhoneSimulator")
                co_return failedWith(run_.fail(step, "That player is a simulator build. A store build needs the "
                                                     "device player (talvoapps-player.zip)."));
    // The rule returns its finding as text ready to show, or none when the player passes.
    if (std::optional<std::string> problem = IosSceneRule::problem(info))
        co_return failedWith(run_.fail(step, *problem));
    run_.done(step);
    co_return std::nullopt;
}

// Runs PlistBuddy once for each command, in order, and stops at the first that fails. Commands
// before that one have already changed the file; this does no harm, since the failure ends the
// build.
base::Task<Outcome> StoreBuildEngine::Build::plistBuddy(BuildStep& step, const std::vector<PlistCommand>& commands,
                                                        const fs::path& file) {
    for (const PlistCommand& command : commands) {
        // Deleting a key that is not there is an error to PlistBuddy but fine here. This lets
        // callers put a Delete before an Add, which fails when the entry already exists.
        const bool mayFail = command.text.starts_with("Delete ");
        // The check comes first, so a command with a malformed value never reaches the tool.
        bool ok = command.valid && co_await tool(engine_.tools_.plistBuddy, argv("-c", command.text, file.string()));
        if (!ok && !mayFail) co_return failedWith(run_.fail(step, "Could not set Info.plist (" + command.text + ")."));
    }
    co_return std::nullopt;
}

base::Task<Outcome> StoreBuildEngine::Build::configure() {
    BuildStep& step = run_.begin("configure");
    const fs::path info = app_ / "Info.plist";
    const std::string& name = request_.name;
    if (request_.filesFolder) {
        // The app's data key never goes into a build, whatever the staged copy holds.
        bool holdsKey = false;
        // One key file anywhere below the folder fails the whole step; it is not skipped while the
        // rest is copied.
        for (const std::string& file : filesBelow(*request_.filesFolder))
            holdsKey = holdsKey || isSyncDataKeyFile(file);
        if (holdsKey || !co_await tool(engine_.tools_.ditto, argv(*request_.filesFolder, (app_ / "app").string())))
            co_return failedWith(run_.fail(step, "Could not copy the RYX files into the app."));
        run_.log("RYX files → Runner.app/app");
    }
    if (request_.splashAnimation) {
        std::error_code error;
        if (!fs::is_regular_file(*request_.splashAnimation, error))
            co_return failedWith(run_.fail(step, "The splash animation " + *request_.splashAnimation +
                                                     " is not there (talvo.toml [app] splash_animation)."));
        makeFolder(app_ / "splash");
        copyFile(*request_.splashAnimation, app_ / "splash/animation.json");
        run_.log("splash animation → Runner.app/splash/animation.json");
    }
    writeText(app_ / "player_config.json", request_.playerConfigJson(engine_.codec_));
    run_.log("player_config.json → " + request_.releaseUrl);
    // The player's Info.plist as it was before the edits below. The later decisions about purpose
    // strings look at this copy and not at the edited file.
    const base::Value own = (co_await plist(info)).value_or(emptyMap());

    // A scheme of another form is dropped without failing the build: "my-app" stays, while "MyApp"
    // and "my app" go. Those that remain are fit to be put into a PlistBuddy command.
    std::vector<std::string> schemes;
    for (const std::string& scheme : request_.urlSchemes)
        if (matchesPattern(R"re(^[a-z][a-z0-9+.-]*$)re", scheme)) schemes.push_back(scheme);

    // plutil gets the name as an argument of its own, so blanks, quotes and colons in it do no
    // harm. In a PlistBuddy command it would be part of the command's text.
    if (!co_await tool(engine_.tools_.plutil, argv("-replace", "CFBundleDisplayName", "-string", name, info.string())))
        co_return failedWith(run_.fail(step, "Could not set the app's name (\"" + name + "\") in Info.plist."));
    // An orientation in the request wins; otherwise it is looked up from the app's files. With
    // neither, the player's own orientation keys stay.
    std::optional<AppOrientation> orientation =
        request_.orientation ? request_.orientation : appOrientationOf(request_.filesFolder);
    if (orientation)
        for (std::vector<std::string> edit : iosOrientationEdits(*orientation, info.string())) {
            // The key is copied out for the failure message before `edit` is moved into the call.
            std::string key = edit.size() > 1 ? edit[1] : "";
            if (!co_await tool(engine_.tools_.plutil, std::move(edit)))
                co_return failedWith(run_.fail(step, "Could not make the app " +
                                                         std::string(appOrientationName(*orientation)) + " (" + key +
                                                         " in Info.plist)."));
        }

    const std::string& id = request_.bundleId;
    const bool idOk = matchesPattern(R"re(^[A-Za-z0-9.-]+$)re", id);
    const std::string build = std::to_string(request_.buildNumber);
    std::vector<PlistCommand> commands{
        {"Set :CFBundleIdentifier " + id, idOk},
        {"Set :CFBundleShortVersionString " + request_.version,
         matchesPattern(R"re(^\d+(\.\d+){0,2}$)re", request_.version)},
        {"Set :CFBundleVersion " + build, request_.buildNumber >= 0},
    };
    // The old list is removed and built anew, containers before their entries. Two schemes end up
    // at indexes 0 and 1 of the same dictionary. With no usable scheme, the player's own URL types
    // are left alone.
    if (!schemes.empty()) {
        commands.push_back({"Delete :CFBundleURLTypes"});
        commands.push_back({"Add :CFBundleURLTypes array"});
        commands.push_back({"Add :CFBundleURLTypes:0 dict"});
        commands.push_back({"Add :CFBundleURLTypes:0:CFBundleURLName string " + id, idOk});
        commands.push_back({"Add :CFBundleURLTypes:0:CFBundleURLSchemes array"});
        for (std::size_t i = 0; i < schemes.size(); ++i)
            commands.push_back(
                {"Add :CFBundleURLTypes:0:CFBundleURLSchemes:" + std::to_string(i) + " string " + schemes[i]});
    }
    if (!request_.releaseUrl.starts_with("http://")) {
        commands.push_back({"Delete :NSLocalNetworkUsageDescription"});
        commands.push_back({"Delete :NSBonjourServices"});
    }
    // Without this key iOS applies its default rule, which refuses plain http connections.
    commands.push_back({"Delete :NSAppTransportSecurity"});
    // `assets` reads this value back from Info.plist as actool's deployment target.
    commands.push_back({"Set :MinimumOSVersion " + std::string(kMinimumIos)});
    // The key is always cleared first. A value of false answers the export question in advance;
    // with non-exempt encryption it stays absent, so that App Store Connect asks.
    commands.push_back({"Delete :ITSAppUsesNonExemptEncryption"});
    if (!request_.nonExemptEncryption) commands.push_back({"Add :ITSAppUsesNonExemptEncryption bool false"});
    // An id the player came with is removed even when the app has no ads. An id given must look
    // like ca-app-pub-123~456, or the step fails.
    commands.push_back({"Delete :GADApplicationIdentifier"});
    if (request_.admobAppId) {
        commands.push_back({"Add :GADApplicationIdentifier string " + *request_.admobAppId,
                            matchesPattern(R"re(^ca-app-pub-\d+~\d+$)re", *request_.admobAppId)});
        commands.push_back({"Delete :SKAdNetworkItems"});
        commands.push_back({"Add :SKAdNetworkItems array"});
        commands.push_back({"Add :SKAdNetworkItems:0 dict"});
        commands.push_back({"Add :SKAdNetworkItems:0:SKAdNetworkIdentifier string cstr6suwn9.skadnetwork"});
    }
    if (Outcome failed = co_await plistBuddy(step, commands, info)) co_return failed;

    // Removes the Swift runtime libraries the player bundles, skipping symbolic links. This has to
    // come before the signing, and `signAndPackage` adds SwiftSupport only for libraries that are
    // still there then.
    int swiftLeftOut = 0;
    std::error_code error;
    for (fs::directory_iterator it(app_ / "Frameworks", error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        if (!matchesPattern(R"re(^libswift.*\.dylib$)re", it->path().filename().string())) continue;
        fs::remove(it->path());
        ++swiftLeftOut;
    }
    if (!request_.admobAppId && linksGoogleMobileAds(app_.string()))
        co_return failedWith(run_.fail(step, "This player links Google Mobile Ads, which crashes an app without an "
                                             "AdMob app id at launch. An app without ads is built from the no-ads "
                                             "player (talvoapps-player-noads.zip)."));
    run_.log(
        "Minimum iOS " + std::string(kMinimumIos) + ": " + std::to_string(swiftLeftOut) +
        " bundled Swift libraries left out. https only. " +
        (request_.admobAppId ? "AdMob app id " + *request_.admobAppId + "." : std::string("No ads: no AdMob app id.")) +
        " " +
        (request_.nonExemptEncryption ? "Export compliance: App Store Connect asks after the upload."
                                      : "Export compliance: only exempt encryption."));

    // Purpose strings: the player's own keys worded neutrally, then the developer's wordings.
    static const base::Regex usageKey = constantPattern(R"re(^NS[A-Za-z]+UsageDescription$)re");
    // A list and not a map, so that the texts are set and logged in the order their keys first
    // came up.
    std::vector<std::pair<std::string, std::string>> purposes;
    // A later text replaces an earlier one in place. If the camera key first gets its neutral text
    // and then the developer's "Scan receipts", it is written once, with the developer's words.
    auto set = [&purposes](const std::string& key, std::string text) {
        for (auto& [existing, value] : purposes)
            if (existing == key) {
                value = std::move(text);
                return;
            }
        purposes.emplace_back(key, std::move(text));
    };
    // The local network key is passed over because the commands above may just have deleted it,
    // and setting it here would bring it back. If it was kept, the player's own wording stands.
    if (own.isMap())
        for (const auto& [key, value] : *own.asMap())
            if (usageKey.matches(key) && key != "NSLocalNetworkUsageDescription") set(key, neutralPurpose(key, name));
    auto worded = [this](std::string_view key) -> std::optional<std::string> {
        for (const auto& [k, text] : request_.purposes)
            if (k == key) return text;
        return std::nullopt;
    };
    constexpr std::string_view kWhenInUse = "NSLocationWhenInUseUsageDescription";
    constexpr std::string_view kAlways = "NSLocationAlwaysAndWhenInUseUsageDescription";
    // Apple requires this second wording from an app whose code asks for location at all times. It
    // is added only if the app also has a when-in-use wording, from the player or the developer.
    // The developer's when-in-use text is reused if there is one, otherwise the neutral text is
    // taken.
    if (StoreBuildEngine::callsLocationAlways(app_.string()) &&
        ((own.isMap() && own.asMap()->contains(kWhenInUse)) || worded(kWhenInUse)))
        set(std::string(kAlways), worded(kWhenInUse).value_or(neutralPurpose(kAlways, name)));
    // This comes last so that the developer's wordings win, over the location text above too. Keys
    // that do not look like NS…UsageDescription are ignored.
    for (const auto& [key, text] : request_.purposes)
        if (usageKey.matches(key)) set(key, text);
    for (const auto& [key, text] : purposes) {
        if (!co_await tool(engine_.tools_.plutil, argv("-replace", key, "-string", text, info.string())))
            co_return failedWith(run_.fail(step, "Could not set " + key + " in Info.plist."));
        // The label comes from comparing texts, so a developer's wording that equals the neutral
        // one is logged as neutral.
        run_.log(key + ": " + (text == neutralPurpose(key, name) ? "neutral" : "yours"));
    }
    run_.done(step);
    co_return std::nullopt;
}

base::Task<Outcome> StoreBuildEngine::Build::assets() {
    BuildStep& step = run_.begin("assets");
    if (!request_.icon)
        co_return failedWith(run_.fail(step, "A launch screen needs the app's icon too: [ios] icon = \"icon.png\"."));
    const fs::path catalogue = work_ / "Assets.xcassets";
    makeFolder(catalogue);
    writeText(catalogue / "Contents.json", contentsJson());

    makeFolder(catalogue / "AppIcon.appiconset");
    copyFile(*request_.icon, catalogue / "AppIcon.appiconset/icon.png");
    writeText(catalogue / "AppIcon.appiconset/Contents.json", appIconContents());

    const fs::path launch = catalogue / "LaunchImage.imageset";
    makeFolder(launch);
    // A logo wins over a splash image. A logo size of 120 gives a square of 360 pixels, which the
    // 3x scale shows at 120 points; a splash image is copied as it is.
    if (request_.splashLogo) {
        std::optional<std::string> fitted =
            pngFitted(engine_.codec_, *request_.splashLogo, request_.splashLogoSize * 3);
        if (!fitted)
            co_return failedWith(
                run_.fail(step, "Could not read the splash logo (" + *request_.splashLogo + "): a PNG or JPEG."));
        writeText(launch / "launch.png", *fitted);
    } else if (request_.splashImage) {
        copyFile(*request_.splashImage, launch / "launch.png");
    } else {
        writeText(launch / "launch.png", onePixelLaunchImage(engine_.codec_));
    }
    writeText(launch / "Contents.json", launchImageContents());

    // White is used when no colour is given; a colour that cannot be parsed fails the step and
    // does not fall back to white.
    const std::string colour = request_.splashColor.value_or("#FFFFFF");
    std::optional<std::array<double, 3>> rgb = parseRgb(colour);
    if (!rgb) co_return failedWith(run_.fail(step, "splash_color \"" + colour + "\" is not #RRGGBB."));
    makeFolder(catalogue / "LaunchBackground.colorset");
    writeText(catalogue / "LaunchBackground.colorset/Contents.json", colourContents(*rgb));

    std::string target(kMinimumIos);
    if (std::optional<base::Value> info = co_await plist(app_ / "Info.plist"))
        if (std::optional<std::string> minimum = info->asMap()->textAt("MinimumOSVersion")) target = *minimum;
    const std::string partial = (work_ / "assets-info.plist").string();
    // actool writes the compiled assets straight into the bundle and the matching Info.plist keys
    // into `partial`. --target-device is given twice so that the icons cover both iPhone and iPad.
    if (!co_await tool(engine_.tools_.xcrun,
                       argv("actool", catalogue.string(), "--compile", app_.string(), "--platform", "iphoneos",
                            "--minimum-deployment-target", target, "--target-device", "iphone", "--target-device",
                            "ipad", "--app-icon", "AppIcon", "--output-partial-info-plist", partial, "--errors",
                            "--warnings")))
        co_return failedWith(run_.fail(step, "actool could not compile the icon and launch screen. Is the icon a "
                                             "1024×1024 PNG without alpha?"));
    const std::string info = (app_ / "Info.plist").string();
    // PlistBuddy's Merge skips keys that already exist, so the player's icon entries have to go
    // first or they would stay in force. The results are ignored because the keys may not be
    // there.
    co_await tool(engine_.tools_.plistBuddy, argv("-c", "Delete :CFBundleIcons", info));
    co_await tool(engine_.tools_.plistBuddy, argv("-c", "Delete :CFBundleIcons~ipad", info));
    if (!co_await tool(engine_.tools_.plistBuddy, argv("-c", "Merge " + partial, info)))
        co_return failedWith(run_.fail(step, "Could not add the icon to Info.plist."));
    run_.done(step);
    co_return std::nullopt;
}

// Picks the identity first and then a profile made for it, since each depends on the other. After
// that it embeds the profile, signs from the inside out, verifies and packs the archive. Every
// path returns a result, and `build` relies on that.
base::Task<Outcome> StoreBuildEngine::Build::signAndPackage() {
    SigningService& signing = engine_.signing_;
    BuildStep& provision = run_.begin("provision");
    std::optional<SigningIdentity> identity = co_await signing.findDistributionIdentity(request_.team);
    if (!identity) {
        // No identity can mean three things, and the list tells them apart: the keychain has none,
        // it has several and the request names no team, or none belongs to the team named.
        std::vector<SigningIdentity> all = co_await signing.distributionIdentities();
        std::string names;
        for (const SigningIdentity& each : all) names += (names.empty() ? "" : ", ") + each.name;
        if (all.empty())
            co_return failedWith(run_.fail(provision, "No Apple Distribution identity in the keychain. Make one in "
                                                      "Xcode → Settings → Accounts → Manage Certificates → + → "
                                                      "Apple Distribution."));
        if (!request_.team)
            co_return failedWith(run_.fail(provision, "Apple Distribution identities for more than one team: " + names +
                                                          ". Say which in talvo.toml: [ios] team = \"TEAMID\"."));
        co_return failedWith(run_.fail(provision, "No Apple Distribution identity for team " + *request_.team +
                                                      ". The keychain has: " + names + "."));
    }
    // The team in the certificate's name goes before the one in the request, because that is the
    // certificate that will sign.
    const std::string team = identity->teamIdFromName().value_or(request_.team.value_or(""));
    run_.log("Identity: " + identity->name);
    std::vector<ProvisioningProfile> profiles = co_await signing.listProfiles();
    std::optional<ProvisioningProfile> profile = selectStoreProfile(profiles, request_.bundleId, team, identity->hash);
    if (!profile) {
        // The second search leaves out the certificate's hash. It serves only to choose the
        // message: a hit means that a profile exists but belongs to another certificate.
        if (std::optional<ProvisioningProfile> other = selectStoreProfile(profiles, request_.bundleId, team))
            co_return failedWith(
                run_.fail(provision, engine_.profileForOtherCertificate(*other, *identity, request_.bundleId)));
        co_return failedWith(run_.fail(provision, engine_.noStoreProfile(request_.bundleId, team)));
    }
    run_.log("Profile: " + profile->name + " (" + profile->appId + ", expires " + profile->expiryDay() + ")");
    // Only an app that wants a push token is stopped here. One that merely uses notifications is
    // signed without the push entitlement when the profile has none.
    if (request_.wantsPushToken && !profile->aps)
        co_return failedWith(run_.fail(provision, engine_.noPushProfile(*profile, request_.bundleId)));
    // The profile must be in the bundle before the app is signed, because the signature covers it.
    copyFile(profile->path, app_ / "embedded.mobileprovision");
    run_.done(provision);

    BuildStep& sign = run_.begin("sign");
    const fs::path entitlements = work_ / "entitlements.plist";
    // The push entitlement's value is taken from the profile, as the two must agree. An app that
    // uses no notifications gets none, even if its profile would allow it.
    const bool push = request_.usesNotifications || request_.wantsPushToken;
    writeText(entitlements, storeEntitlementsPlist(push ? profile->aps : std::nullopt, profile->betaReports,
                                                   request_.bundleId, team));
    std::vector<fs::path> frameworks;
    std::error_code error;
    for (fs::directory_iterator it(app_ / "Frameworks", error), end; !error && it != end; it.increment(error))
        frameworks.push_back(it->path());
    std::sort(frameworks.begin(), frameworks.end());
    // Nested code is signed before the app, whose signature seals it; signing a framework
    // afterwards would break the app's signature. -f replaces the signature a framework came with,
    // and the hash names one exact certificate even if two share a name.
    for (const fs::path& framework : frameworks) {
        if (!co_await tool(engine_.tools_.codesign,
                           argv("-f", "-s", identity->hash, "--timestamp=none", framework.string())))
            co_return failedWith(run_.fail(sign, "Could not sign " + framework.filename().string() +
                                                     ". If a keychain prompt appeared, click \"Always Allow\" and "
                                                     "run it again."));
    }
    // Only the app itself gets the entitlements. They are embedded in DER form as well, which
    // newer iOS versions require.
    if (!co_await tool(engine_.tools_.codesign,
                       argv("-f", "-s", identity->hash, "--timestamp=none", "--generate-entitlement-der",
                            "--entitlements", entitlements.string(), app_.string())))
        co_return failedWith(run_.fail(sign, "Could not sign the app. If a keychain prompt appeared, click \"Always "
                                             "Allow\" and run it again."));
    run_.done(sign);

    BuildStep& verify = run_.begin("verify");
    // --deep checks the nested code too, so a framework changed after its signing shows up here
    // and not after the upload.
    if (!co_await tool(engine_.tools_.codesign, argv("--verify", "--deep", "--strict", app_.string())))
        co_return failedWith(run_.fail(verify, "The signature does not verify."));
    run_.done(verify);

    BuildStep& package = run_.begin("package");
    std::vector<std::string> swift;
    for (const fs::path& framework : frameworks)
        if (matchesPattern(R"re(^libswift.*\.dylib$)re", framework.filename().string()))
            swift.push_back(framework.filename().string());
    if (!swift.empty()) {
        // xcode-select prints the path of the active developer folder with a line feed after it,
        // which has to be trimmed before the path is extended.
        ProcessRunResult developer = co_await engine_.runner_.run(engine_.tools_.xcodeSelect, argv("-p"));
        const fs::path toolchain = fs::path(std::string(base::trimAscii(developer.standardOutput))) /
                                   "Toolchains/XcodeDefault.xctoolchain/usr/lib";
        // SwiftSupport lies beside Payload, so the archive holds both. Its libraries are copied
        // from the toolchain because the App Store expects them with Apple's signature, while
        // those in the app have been signed again above.
        const fs::path support = work_ / "ipa/SwiftSupport/iphoneos";
        makeFolder(support);
        for (const std::string& name : swift) {
            std::optional<fs::path> source;
            // The first folder that has the library wins. The search starts over for each library,
            // so two of them may come from different folders.
            for (std::string_view version : kSwiftFolders) {
                fs::path candidate = toolchain / version / "iphoneos" / name;
                if (fs::is_regular_file(candidate, error)) {
                    source = candidate;
                    break;
                }
            }
            if (!source)
                co_return failedWith(run_.fail(package, "Xcode's toolchain has no " + name + " for SwiftSupport."));
            copyFile(*source, support / name);
        }
        run_.log("SwiftSupport: " + std::to_string(swift.size()) + " libraries");
    }
    // The .ipa is written beside its place and renamed over it, so that a failed package leaves an
    // older one whole.
    const fs::path output(request_.output);
    // A bare file name such as app.ipa has no parent folder to make.
    if (output.has_parent_path()) makeFolder(output.parent_path());
    const std::string part = request_.output + ".part";
    // Clears away a partial file that an earlier run may have left.
    fs::remove(part, error);
    // ditto packs what is inside the folder and not the folder itself, so Payload is at the top of
    // the archive. --norsrc keeps resource forks and their extra files out.
    bool written = co_await tool(engine_.tools_.ditto, argv("-c", "-k", "--norsrc", (work_ / "ipa").string(), part));
    if (written) {
        fs::rename(part, output, error);
        written = !error;
    }
    // Reached when either the packing or the rename failed; the partial file is removed in both
    // cases.
    if (!written) {
        fs::remove(part, error);
        co_return failedWith(run_.fail(package, "Could not write " + request_.output + "."));
    }
    run_.log(request_.name + " " + request_.version + " (" + std::to_string(request_.buildNumber) + ") → " +
             request_.output);
    run_.done(package);
    co_return StoreBuildResult{.ok = true, .ipaPath = request_.output};
}

// The request is taken by value because the coroutine needs it until the end and `Build` only
// refers to it. Exceptions from the file helpers are not caught here, so a caller must expect them
// besides a result with ok = false.
base::Task<StoreBuildResult> StoreBuildEngine::build(StoreBuildRequest request, LogCallback onLine,
                                                     StepCallback onStep) {
    StepRunner run(runner_, stepsFor(request), std::move(onLine), std::move(onStep));
    base::Result<PrivateFolder> made = PrivateFolder::make("talvo-build-");
    if (!made) throw base::Exception(made.error().message);
    const PrivateFolder work = std::move(*made);
    Build build(*this, request, run, work);
    if (Outcome failed = co_await build.stage()) co_return std::move(*failed);
    if (Outcome failed = co_await build.configure()) co_return std::move(*failed);
    // The same condition as in `stepsFor`; without any of these the player keeps its own icon and
    // launch screen.
    if (request.icon || request.splashColor || request.splashImage || request.splashLogo)
        if (Outcome failed = co_await build.assets()) co_return std::move(*failed);
    Outcome done = co_await build.signAndPackage();
    // `signAndPackage` gives a result on success too, unlike the other steps, so there is a value
    // to take here.
    co_return std::move(*done);
}

} // namespace talvo_core
