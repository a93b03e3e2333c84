/*
 * Builds a signed Android bundle from the prebuilt player in two steps that share one coroutine.
 * The first gathers icons, banner, app files and the player configuration in memory and hands them
 * to the repack. The second writes the result to a private folder, lets jarsigner sign it into a
 * ".part" file and renames that to the output. During the first step a single optional message
 * carries whatever went wrong, and later stages are skipped once it is set. An expected problem
 * ends as a result naming its step, while other errors leave as exceptions.
 */
#include "talvo_core/src/store/build/android_store_build.h"

#include "base/files.h"
#include "base/regex.h"
#include "talvo_core/host/java_tools.h"
#include "talvo_core/src/install/player_config.h"
#include "talvo_core/src/project/constant_pattern.h"
#include "talvo_core/src/project/folder_walk.h"
#include "talvo_core/src/project/private_folder.h"
#include "talvo_core/src/project/sync_data_key.h"
#include "talvo_core/src/store/build/artwork.h"
#include "talvo_core/src/store/proto/format_error.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace talvo_core {

// The pattern is built on the first call and kept. Its anchors make the whole text count: "my-app"
// matches, while "1app" and an empty text do not.
bool isUrlScheme(std::string_view text) {
    static const base::Regex scheme = constantPattern(R"re(^[a-zA-Z][a-zA-Z0-9+.-]*$)re");
    return scheme.matches(text);
}

// An orientation set in the request wins; appOrientationOf is called only when there is none.
AppIdentity AndroidStoreBuildRequest::identity() const {
    return AppIdentity{
        .applicationId = applicationId,
        .versionCode = versionCode,
        .versionName = versionName,
        .label = label,
        .admobAppId = admobAppId,
        .authScheme = authScheme,
        .orientation = orientation ? orientation : appOrientationOf(filesFolder),
        .needs = needs,
    };
}

// build() begins its steps by these same ids, so an id has to change in both places.
std::vector<BuildStep> AndroidStoreBuildEngine::steps() {
    return {{"configure", "Make the store player the app"}, {"sign", "Sign it with the upload key"}};
}

namespace {

AndroidStoreBuildResult failed(StepFailure failure) {
    return {.ok = false, .failedStep = std::move(failure.step), .message = std::move(failure.reason)};
}

// The bytes of a file that was there a moment ago; its going away is no expected failure.
std::string bytesOf(const std::string& path) {
    // The exception thrown here is not among those build() turns into a failed step, so callers
    // test with isPlainFile first wherever a missing file is an expected mistake.
    base::Result<std::string> bytes = base::readFile(path);
    if (bytes) return std::move(*bytes);
    throw base::Exception(bytes.error().message);
}

// The error_code form makes a missing or unreachable path answer false instead of throwing.
bool isPlainFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && !error;
}

// Everything "configure" makes before the repack.
struct Configured {
    LauncherIcons icons;
    std::optional<std::string> banner;
    AssetFiles files;
    // These lack the "assets/store/app/" prefix that the same files carry in `files`.
    std::vector<std::string> names; // the app's files, relative with "/", sorted
};

std::string playerConfigOf(const AndroidStoreBuildRequest& request, const std::vector<std::string>& names) {
    PlayerConfig config;
    config.projectName = request.label;
    config.releaseUrl = request.releaseUrl;
    config.appId = request.appId;
    // An absent key is written as an empty string, so the configuration does not tell absent from
    // empty.
    config.syncKey = request.syncKey.value_or("");
    config.dataKey = request.dataKey.value_or("");
    config.files = names;
    if (request.firebase) config.firebase = *request.firebase;
    // This must stay the path under which build() adds the icon to the bundle.
    if (request.notificationIcon) config.notificationIcon = "assets/store/notification_icon.png";
    config.splash = launchSplash(request.splashAnimation.has_value());
    return playerConfigJson(config);
}

// `dropped` has to come from a finished repack, so the summary is made after it. The sync and data
// keys are left out of these lines.
std::vector<std::string> summaryOf(const AndroidStoreBuildRequest& request, const std::vector<std::string>& dropped) {
    std::vector<std::string> lines;
    lines.push_back("applicationId " + request.applicationId + ", " + request.versionName + " (" +
                    std::to_string(request.versionCode) + "), \"" + request.label + "\"");
    lines.push_back(request.authScheme ? "Web sign-in returns on " + *request.authScheme + "://"
                                       : "No web sign-in callback (no auth_callback_scheme)");
    lines.push_back(request.admobAppId ? "Ads: AdMob app id " + *request.admobAppId
                                       : "No ads: no ad SDK, no AdMob app id");
    if (request.firebase) {
        auto project = request.firebase->find("projectId");
        // A Firebase map without "projectId" leaves the name blank rather than failing.
        std::string line = "Push: Firebase project " + (project == request.firebase->end() ? "" : project->second);
        if (request.notificationIcon) line += ", the app's notification icon";
        lines.push_back(line);
    } else {
        lines.push_back("No push: no [android.firebase] in talvo.toml");
    }
    // Without `needs` nothing is known about use, so `dropped` is not consulted; with it, an empty
    // `dropped` means that no permission was taken away.
    if (!request.needs) {
        lines.push_back("Permissions: the player's all (no RYX here to tell what the app uses)");
    } else if (!dropped.empty()) {
        std::string joined;
        for (const std::string& name : dropped) joined += (joined.empty() ? "" : ", ") + name;
        lines.push_back("Left out, the RYX never uses them: " + joined);
    } else {
        lines.push_back("Permissions: the RYX uses every one the player declares");
    }
    return lines;
}

} // namespace

// The request and callbacks are taken by value because the coroutine suspends while jarsigner runs
// and must own them until it resumes. The engine, its runner and its codec are only referred to
// and must outlive the task.
base::Task<AndroidStoreBuildResult> AndroidStoreBuildEngine::build(AndroidStoreBuildRequest request, LogCallback onLine,
                                                                   StepCallback onStep) {
    StepRunner run(runner_, steps(), std::move(onLine), std::move(onStep));
    base::Result<PrivateFolder> made = PrivateFolder::make("talvo-build-android-");
    if (!made) throw base::Exception(made.error().message);
    // Held for the rest of the coroutine, since jarsigner reads the unsigned bundle from this
    // folder.
    const PrivateFolder work = std::move(*made);

    BuildStep& configure = run.begin("configure");
    // Checked before any artwork is read, so a wrong path is reported as a failed step; bytesOf
    // would throw for it later.
    if (!isPlainFile(request.player))
        co_return failed(run.fail(configure, "The store player " + request.player + " is not there."));
    if (!isPlainFile(request.uploadKey.path))
        co_return failed(run.fail(configure, "The upload keystore " + request.uploadKey.path + " is not there."));

    std::vector<std::string> dropped;
    std::string unsigned_;
    std::optional<std::string> problem;
    try {
        Configured made;
        if (request.icon) {
            // The icon is read once; every density is resized from the same pixels.
            std::optional<RgbaImage> read = readArtwork(codec_, *request.icon);
            std::optional<ResizeSource> icon;
            if (read) icon.emplace(*read);
            // An icon that could not be read is reported at the first density, so the message
            // names "mdpi", and the loop stops there.
            for (const IconDensity& density : kLauncherIconDensities) {
                if (!icon) {
                    problem =
                        "Could not size the icon (" + *request.icon + ") for " + std::string(density.density) + ".";
                    break;
                }
                made.icons.emplace_back(density.density, pngBytesOf(codec_, *icon, density.side, density.side));
            }
        }
        if (!problem && request.tvBanner) {
            // No canvas is given, so an image of another shape is stretched to 320×180.
            made.banner = pngBytes(codec_, *request.tvBanner, 320, 180);
            if (!made.banner) problem = "Could not size the TV banner (" + *request.tvBanner + ") to 320×180.";
        } else if (!problem && request.icon) {
            // The icon is scaled to 144×144 and centred on the dark canvas, with (320 − 144) / 2 =
            // 88 pixels on either side and (180 − 144) / 2 = 18 above and below.
            made.banner = pngBytes(codec_, *request.icon, 144, 144, ArtworkCanvas{320, 180, 0x111111});
            if (!made.banner) problem = "Could not make the TV banner from the icon (" + *request.icon + ").";
            else
                run.log("TV banner: made from the icon. Play's Android TV review wants the app's name on it: "
                        "talvo.toml [android] tv_banner = \"<a 320×180 PNG>\"");
        }
        if (!problem && request.filesFolder) {
            for (const std::string& relative : filesBelow(*request.filesFolder)) {
                // The app's data key never goes into a build, whatever the staged copy holds.
                if (isSyncDataKeyFile(relative)) {
                    run.log("Left out " + relative + ": the app's data key never goes into a build.");
                    continue;
                }
                made.files.emplace_back("assets/store/app/" + relative, bytesOf(*request.filesFolder + "/" + relative));
                made.names.push_back(relative);
            }
            // The configuration lists the names in sorted order whatever order the folder walk
            // gave; `files` keeps the order of the walk.
            std::sort(made.names.begin(), made.names.end());
        }
        if (!problem && request.notificationIcon) {
            if (!isPlainFile(*request.notificationIcon))
                problem = "The notification icon " + *request.notificationIcon +
                          " is not there (talvo.toml [android] notification_icon).";
            else made.files.emplace_back("assets/store/notification_icon.png", bytesOf(*request.notificationIcon));
        }
        if (!problem && request.splashAnimation) {
            if (!isPlainFile(*request.splashAnimation))
                problem = "The splash animation " + *request.splashAnimation +
                          " is not there (talvo.toml [app] splash_animation).";
            else made.files.emplace_back("assets/store/splash/animation.json", bytesOf(*request.splashAnimation));
        }
        if (!problem) {
            // Made last, because it lists the names collected above.
            made.files.emplace_back("assets/store/player_config.json", playerConfigOf(request, made.names));
            // Also fills `dropped`, which the summary below reads.
            unsigned_ =
                repackBundle(bytesOf(request.player), request.identity(), made.files, made.icons, dropped, made.banner);
        }
    } catch (const RepackException& error) {
        // These handlers turn errors about the given inputs into a failed "configure" step.
        problem = error.what();
    } catch (const ProtoFormatException& error) {
        problem = "The store player's manifest could not be read (" + error.message() + ").";
    } catch (const std::invalid_argument& error) {
        problem = error.what();
    } catch (const std::out_of_range& error) {
        problem = error.what();
    }
    // Nothing has been written at the output path yet, so a failure here leaves an earlier bundle
    // there as it was.
    if (problem) co_return failed(run.fail(configure, *problem));
    for (const std::string& line : summaryOf(request, dropped)) run.log(line);
    run.done(configure);

    BuildStep& sign = run.begin("sign");
    const std::string unsignedPath = work / "unsigned.aab";
    if (base::Status written = base::writeFile(unsignedPath, unsigned_); !written)
        throw base::Exception(written.error().message);
    unsigned_.clear();
    const fs::path output(request.output);
    // A bare file name such as "app.aab" has an empty parent path and needs no folder.
    if (output.has_parent_path()) fs::create_directories(output.parent_path());
    // Beside the output, so the final rename stays within one folder and no half-written bundle
    // appears under the final name.
    const std::string part = request.output + ".part";
    std::error_code ignored;
    // A leftover from an earlier run could otherwise pass the check for a signed file below.
    fs::remove(part, ignored);

    std::optional<std::string> startError;
    bool signedOk = false;
    const std::string password(kUploadPasswordVariable);
    // The ":env" options take the name of a variable, so the command line shows that name and not
    // the password. The same password opens the keystore and the key. The bundle and then the
    // alias come last, as jarsigner expects.
    std::vector<std::string> arguments{
        "-keystore", request.uploadKey.path, "-storepass:env",       password, "-keypass:env", password, "-signedjar",
        part,        unsignedPath,           request.uploadKey.alias};
    std::map<std::string, std::string> environment;
    environment[password] = request.uploadKey.password;
    try {
        // An exception means that jarsigner could not be run, while false means that it ran and
        // failed; the two get different messages.
        signedOk = co_await run.run(findJarsigner(), std::move(arguments), std::move(environment));
    } catch (const base::Exception& error) {
        startError = error.what();
    }
    if (startError) {
        fs::remove(part, ignored);
        co_return failed(run.fail(sign, "Java's jarsigner did not run (" + *startError + "). It comes with Java. " +
                                            javaInstallHint()));
    }
    // A reported success is not enough: the signed file must also exist before it can be moved.
    if (!signedOk || !isPlainFile(part)) {
        fs::remove(part, ignored);
        co_return failed(run.fail(sign, "Signing with the upload key failed; the log above says why."));
    }
    std::error_code moved;
    // Replaces a bundle already at the output path. A failure here is thrown and not returned as a
    // failed step.
    fs::rename(part, output, moved);
    if (moved) {
        fs::remove(part, ignored);
        throw base::Exception("Could not move the signed bundle to " + request.output + ": " + moved.message() + ".");
    }
    run.log(request.label + " " + request.versionName + " (" + std::to_string(request.versionCode) + ") → " +
            request.output);
    run.done(sign);
    co_return AndroidStoreBuildResult{.ok = true, .artifact = request.output};
}

} // namespace talvo_core
