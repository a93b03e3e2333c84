#include "talvo_core/src/install/deploy_readiness.h"

#include "talvo_core/host/adb_locator.h"
#include "talvo_core/host/install_command.h"

#include <memory>

namespace talvo_core {

namespace {

constexpr const char* kPlatformToolsPage = "https://developer.android.com/tools/releases/platform-tools";

Blocker probeFailed(DeployTarget target, const std::string& reason) {
    return {.title = "The check for " + std::string(deployTargetLabel(target)) + " failed",
            .detail = reason,
            .fix = "Refresh to check again; if it fails again, the log says more."};
}

} // namespace

std::string_view storeLabel(StoreTarget target) {
    switch (target) {
    case StoreTarget::ios: return "App Store";
    case StoreTarget::android: return "Google Play";
    case StoreTarget::wear: return "Google Play (watch)";
    }
    return {};
}

std::string_view storeName(StoreTarget target) {
    return target == StoreTarget::ios ? "App Store Connect" : "Google Play";
}

std::string_view storeBundleExtension(StoreTarget target) { return target == StoreTarget::ios ? "ipa" : "aab"; }

std::string_view deployTargetLabel(DeployTarget target) {
    switch (target) {
    case DeployTarget::iosSimulator: return "iOS Simulator";
    case DeployTarget::iosDevice: return "iPhone / iPad";
    case DeployTarget::androidDevice: return "Android";
    case DeployTarget::wearOs: return "Watch";
    case DeployTarget::appStore: return "App Store";
    case DeployTarget::playStore: return "Google Play";
    case DeployTarget::playWatch: return "Google Play (watch)";
    }
    return {};
}

std::string_view deployTargetDescription(DeployTarget target) {
    switch (target) {
    case DeployTarget::iosSimulator: return "Run it on a simulator on this Mac";
    case DeployTarget::iosDevice: return "Install it on a device plugged in or on Wi-Fi";
    case DeployTarget::androidDevice: return "Install it on a phone, tablet or emulator";
    case DeployTarget::wearOs: return "Install it on a Wear OS watch or emulator";
    case DeployTarget::appStore: return "Upload a build to TestFlight / App Store Connect";
    case DeployTarget::playStore: return "Upload a bundle to the Play internal track";
    case DeployTarget::playWatch: return "Upload a watch bundle to the Play internal track";
    }
    return {};
}

std::optional<StoreTarget> storeTargetOf(DeployTarget target) {
    switch (target) {
    case DeployTarget::appStore: return StoreTarget::ios;
    case DeployTarget::playStore: return StoreTarget::android;
    case DeployTarget::playWatch: return StoreTarget::wear;
    default: return std::nullopt;
    }
}

bool TargetReadiness::ready() const {
    if (!supported || !blockers.empty()) return false;
    if (isStore(target)) return true;
    for (const Destination& destination : destinations)
        if (destination.usable) return true;
    return false;
}

TargetReadiness DeployReadiness::needsAMac(DeployTarget target) {
    return {.target = target,
            .blockers = {{.title = "iOS needs a Mac",
                          .detail = "iOS simulators, iPhones and App Store uploads all go through Xcode, which runs "
                                    "only on macOS.",
                          .fix = "Build for Android here; do the iOS side on a Mac (Corvane or the talvo CLI there)."}},
            .supported = false};
}

base::Task<TargetReadiness> DeployReadiness::probeAndroid(bool watch) {
    TargetReadiness readiness{.target = watch ? DeployTarget::wearOs : DeployTarget::androidDevice};
    std::optional<std::string> adb = AdbLocator::find();
    if (!adb) {
        readiness.blockers.push_back(
            {.title = "adb not found",
             .detail = "Android devices and watches are reached through adb; without it none can be reached.",
             .fix = AdbLocator::installHint(),
             .command = installCommand("adb", "android-tools"),
             .url = kPlatformToolsPage});
    }
    if (!PlayerBinary::find(PlayerFlavor::android)) {
        readiness.blockers.push_back(
            {.title = "The Talvo Apps player for Android isn't on this computer yet",
             .detail = "Running a RYX app installs the Talvo Apps player and points it at your markup, with no build "
                       "per app. That player has to be here first.",
             .fix = "Get it once: it is kept in ~/.talvo/players for every app and for the talvo CLI.",
             .player = PlayerFlavor::android});
    }
    std::vector<AndroidDevice> kept;
    if (adb) {
        for (AndroidDevice& device : co_await scanner_.list())
            if ((device.formFactor == AndroidFormFactor::watch) == watch) kept.push_back(std::move(device));
        if (kept.empty()) {
            if (watch) {
                readiness.blockers.push_back(
                    {.title = "No Wear OS watch or emulator running",
                     .detail = "A watch has to be reachable over adb before anything can be installed on it.",
                     .fix = "Start a Wear OS emulator from Android Studio → Device Manager, or pair a watch and enable "
                            "ADB debugging on it (Settings → Developer options).",
                     .command = "emulator -list-avds"});
            } else {
                readiness.blockers.push_back(
                    {.title = "No Android device or emulator",
                     .detail = "Nothing is attached over adb.",
                     .fix = "Plug a phone in with USB debugging enabled (Settings → Developer options → USB debugging) "
                            "and accept the prompt, or start an emulator from Android Studio → Device Manager.",
                     .command = "emulator -list-avds"});
            }
        }
    }
    if (watch && !kept.empty())
        readiness.note = "RYX renders natively on Wear OS — the watch loads the same markup as the phone.";
    for (const AndroidDevice& device : kept) {
        readiness.destinations.push_back(
            {.id = device.serial,
             .label = device.label(),
             .usable = !device.unauthorized && !device.noPermissions && device.api >= kPlayerMinimumApi,
             .blocker = device.blocker()});
    }
    co_return readiness;
}

base::Task<TargetReadiness> DeployReadiness::probePlayStore(StoreNeeds needs, bool watch) {
    StoreTarget store = watch ? StoreTarget::wear : StoreTarget::android;
    TargetReadiness readiness{.target = watch ? DeployTarget::playWatch : DeployTarget::playStore};
    if (needs)
        for (const PlanProblem& problem : co_await needs(store))
            readiness.blockers.push_back(storeBlocker(problem, store));
    if (readiness.blockers.empty()) {
        readiness.note =
            watch ? "The watch bundle uploads to the Wear OS internal test track (wear:qa). Play Console needs Wear OS "
                    "added to the app first (Advanced settings → Form factors), with a closed testing release and "
                    "Wear screenshots."
                  : "The bundle uploads to the internal test track. A brand-new app must have its first bundle "
                    "uploaded by hand in the Play Console before the API is allowed to publish to it.";
    }
    co_return readiness;
}

Blocker DeployReadiness::storeBlocker(const PlanProblem& problem, StoreTarget target) {
    Blocker blocker{.fix = problem.message};
    const std::string& code = problem.code;
    std::string name(storeName(target));
    if (code == "no-apple-key") {
        blocker.title = "App Store Connect is not connected";
        blocker.detail = "Uploading a build, and its build number, go through your App Store Connect API key.";
        blocker.section = "Accounts";
    } else if (code == "no-google-key") {
        blocker.title = "Google Play is not connected";
        blocker.detail = "Uploading a bundle goes through your Google Play account.";
        blocker.section = "Accounts";
    } else if (code == "no-upload-key") {
        blocker.title = "No Android upload key yet";
        blocker.detail = "Google Play accepts only bundles signed with the app's own upload key.";
        blocker.section = "Accounts";
    } else if (code == "invalid-store-key" || code == "invalid-upload-key") {
        blocker.title = "Accounts found the key invalid";
        blocker.detail = code == "invalid-upload-key" ? "A Play build is signed with the upload key Accounts checked."
                                                      : "The store takes uploads only through a key it accepts.";
        blocker.section = "Accounts";
    } else if (code == "no-app-record" || code == "no-play-app") {
        blocker.title = name + " has no record of this app yet";
        blocker.detail = "A store takes uploads only for an app made there first.";
    } else if (code == "store" || code == "store-number") {
        blocker.title = name + " did not answer";
        blocker.detail = "The store said no to the key, or could not be reached.";
        blocker.section = "Accounts";
    } else if (code == "no-project" || code == "placeholder-id") {
        blocker.title = "The app has no store identity yet";
        blocker.detail = "A store knows an app for good by its name and bundle ID.";
        blocker.section = "Settings";
    } else {
        blocker.title = "Not ready for " + std::string(storeLabel(target));
        blocker.detail = "The build would stop here.";
    }
    return blocker;
}

base::Task<TargetReadiness> DeployReadiness::probe(DeployTarget target, StoreNeeds needs) {
    try {
        switch (target) {
        case DeployTarget::iosSimulator:
        case DeployTarget::iosDevice:
        case DeployTarget::appStore: co_return needsAMac(target);
        case DeployTarget::androidDevice: co_return co_await probeAndroid(false);
        case DeployTarget::wearOs: co_return co_await probeAndroid(true);
        case DeployTarget::playStore: co_return co_await probePlayStore(needs, false);
        case DeployTarget::playWatch: co_return co_await probePlayStore(needs, true);
        }
        co_return needsAMac(target);
    } catch (const std::exception& error) {
        co_return TargetReadiness{.target = target, .blockers = {probeFailed(target, error.what())}};
    }
}

base::Task<std::vector<TargetReadiness>> DeployReadiness::probeAll(StoreNeeds needs,
                                                                   std::optional<std::set<DeployTarget>> only) {
    // Every probe starts at once; the answers are collected in the table order.
    std::vector<base::Completer<TargetReadiness>> answers;
    for (DeployTarget target : kDeployTargets) {
        if (only && !only->contains(target)) continue;
        base::Completer<TargetReadiness> answer;
        answers.push_back(answer);
        // Each probe has its own checker over the same runner, so one that outlives this call (its
        // caller gone) touches nothing of this object.
        base::spawn(
            [](ProcessRunner* runner, DeployTarget target, StoreNeeds needs,
               base::Completer<TargetReadiness> answer) -> base::Task<void> {
                DeployReadiness own(*runner);
                answer.complete(co_await own.probe(target, std::move(needs)));
            }(&runner_, target, needs, answer),
            "DeployReadiness.probe");
    }
    std::vector<TargetReadiness> results;
    for (auto& answer : answers) results.push_back(co_await answer.task());
    co_return results;
}

} // namespace talvo_core
