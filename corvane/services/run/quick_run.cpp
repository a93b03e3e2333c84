/*
 * Takes the open app to a device in one pass: it mirrors the texts and assets, probes the targets,
 * picks one destination, finds the player for it, works out the start address and installs. Each
 * step feeds the next, and an early stop comes back as a result with a message. The mirroring,
 * probing, player search, sync and install all go through the Services functions, which
 * systemServices() fills with the real ones. A develop URL takes a shorter path: no app files are
 * mirrored or installed, and the player starts from the URL.
 */
#include "corvane/services/run/quick_run.h"

#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/build/system_signing.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace corvane {

namespace {

using talvo_core::DeployTarget;

// Watches share the player, the application id and the start path with Android phones; in run()
// only a flag of AndroidTarget sets them apart.
bool isAndroidKind(DeployTarget target) {
    return target == DeployTarget::androidDevice || target == DeployTarget::wearOs;
}

/// The editor's texts and the app's assets mirrored into the app's private preview folder.
base::Task<MirrorOutcome> previewMirror(std::map<std::string, std::string> files, std::optional<std::string> appId,
                                        std::optional<std::string> appFolder) {
    // The arguments are held by value in this coroutine's frame, so nothing here depends on the
    // caller's objects while the mirroring waits.
    MirrorTexts texts(files.begin(), files.end());
    base::Task<MirrorOutcome> mirroring =
        PreviewMirror::mirrorForRun(std::move(texts), std::move(appId), std::move(appFolder));
    co_return co_await std::move(mirroring);
}

/// The player blocker of the first supported, non-store target whose only blocker is its missing
/// player and that has a usable destination; none when there is no such target.
const talvo_core::Blocker* playerBlockerOfAReachableDevice(const std::vector<talvo_core::TargetReadiness>& targets) {
    for (const auto& target : targets) {
        // The test for no blockers matters: all_of holds for an empty list, and front() below
        // would then read an element that is not there.
        if (!target.supported || talvo_core::isStore(target.target) || target.blockers.empty()) continue;
        const bool onlyPlayer = std::all_of(target.blockers.begin(), target.blockers.end(),
                                            [](const talvo_core::Blocker& blocker) { return blocker.player; });
        const bool reachable = std::any_of(target.destinations.begin(), target.destinations.end(),
                                           [](const talvo_core::Destination& d) { return d.usable; });
        // Points into `targets`, so it is good only while that vector stands unchanged.
        if (onlyPlayer && reachable) return &target.blockers.front();
    }
    return nullptr;
}

/// " Not on the phone (" + why + "): " and the paths, or nothing without paths.
std::string missingNote(const std::vector<std::string>& paths, std::string_view why) {
    // The leading blank lets notes be appended straight to a sentence: a.png and b.mp4 with "over
    // the size limit" give " Not on the phone (over the size limit): a.png, b.mp4."
    if (paths.empty()) return "";
    std::string names;
    for (const std::string& path : paths) names += (names.empty() ? "" : ", ") + path;
    return " Not on the phone (" + std::string(why) + "): " + names + ".";
}

} // namespace

// Looks for the preferred destination across all usable targets first, then falls back to a fixed
// order of kinds. The result holds copies, so it does not depend on the list it came from.
std::optional<std::pair<talvo_core::TargetReadiness, talvo_core::Destination>>
RunTargets::choose(const std::vector<talvo_core::TargetReadiness>& targets,
                   const std::optional<std::string>& preferred) {
    auto usableTarget = [](const talvo_core::TargetReadiness& t) {
        return t.supported && t.blockers.empty() && !talvo_core::isStore(t.target);
    };
    // A preferred id that is gone or not usable is no error: the search simply goes on below, so
    // the run may land on another device than the one asked for.
    if (preferred)
        for (const auto& target : targets) {
            if (!usableTarget(target)) continue;
            for (const auto& destination : target.destinations)
                if (destination.usable && destination.id == *preferred) return std::pair(target, destination);
        }
    // Physical devices come before the iOS simulator, and the order of kinds outweighs the order
    // of the list: with an Android phone listed before an iPhone, the iPhone is chosen. Within one
    // kind the first usable destination wins.
    for (DeployTarget kind :
         {DeployTarget::iosDevice, DeployTarget::androidDevice, DeployTarget::wearOs, DeployTarget::iosSimulator})
        for (const auto& target : targets) {
            if (target.target != kind || !usableTarget(target)) continue;
            for (const auto& destination : target.destinations)
                if (destination.usable) return std::pair(target, destination);
        }
    return std::nullopt;
}

// The probe and install functions keep a reference to `runner`, so it must outlive the returned
// services. The signing service is shared by pointer and lives as long as the install function
// does.
QuickRun::Services QuickRun::systemServices(talvo_core::ProcessRunner& runner) {
    auto signing = std::make_shared<talvo_core::SystemSigningService>(runner);
    return {
        .mirror = previewMirror,
        .entryRyx = [](const std::string& mirror,
                       const std::optional<std::string>& entry) { return PreviewMirror::entryRyx(mirror, entry); },
        .probe = [&runner]() -> base::Task<std::vector<talvo_core::TargetReadiness>> {
            // Stands in this coroutine's frame so that it outlives the probe it starts; handing
            // back the inner task directly would destroy it first. The install engine below is
            // kept the same way.
            talvo_core::DeployReadiness readiness(runner);
            auto probing = readiness.probeAll({}, std::nullopt);
            co_return co_await std::move(probing);
        },
        .findPlayer = [](talvo_core::PlayerFlavor flavor) { return talvo_core::PlayerBinary::find(flavor); },
        .install = [&runner, signing](talvo_core::InstallRequest request) -> base::Task<talvo_core::InstallResult> {
            // The quick run reports only its result: the steps and the log lines are dropped.
            talvo_core::InstallEngine engine(runner, *signing);
            talvo_core::LogCallback log = [](const talvo_core::ProcessLine&) {};
            talvo_core::StepCallback step = [](const talvo_core::BuildStep&) {};
            auto installing = engine.install(std::move(request), std::move(log), std::move(step));
            co_return co_await std::move(installing);
        },
        .runSync = talvo_core::runSyncFor,
    };
}

// The same Android target covers both cases, and only the id tells them apart: "emulator-5554"
// counts as an emulator, any other Android id as a device. An iOS device keeps the starting value.
talvo_core::DevUrlVerdict QuickRun::devUrl(std::string_view url, DeployTarget target,
                                           const talvo_core::Destination& destination) {
    talvo_core::DevUrlReach reach = talvo_core::DevUrlReach::device;
    if (target == DeployTarget::iosSimulator) reach = talvo_core::DevUrlReach::simulator;
    else if (isAndroidKind(target) && destination.id.starts_with("emulator-"))
        reach = talvo_core::DevUrlReach::emulator;
    return talvo_core::devUrlFor(url, reach);
}

// On Android every app gets the one player id. Elsewhere only ASCII letters and digits of the name
// are kept: "My App 2!" gives the suffix "myapp2", and a name with none of them gives "app". Names
// that differ only in dropped characters or case, such as "My App" and "my-app", share an id.
std::string QuickRun::applicationIdFor(bool android, std::string_view appName) {
    if (android) return std::string(kPlayerApplicationId);
    std::string suffix;
    for (char c : appName) {
        char lower = g_ascii_tolower(c);
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) suffix += lower;
    }
    return std::string(kInstalledPrefix) + (suffix.empty() ? "app" : suffix);
}

base::Task<QuickRunResult> QuickRun::run(QuickRunRequest request) {
    // 1. The mirror: emptied of files for a develop URL, else the editor's texts and the assets.
    const bool develop = request.developUrl.has_value();
    // The texts are copied, not moved, because the sync step reads request.files again.
    std::map<std::string, std::string> files = develop ? std::map<std::string, std::string>() : request.files;
    std::optional<std::string> folder = develop ? std::nullopt : request.appFolder;
    auto mirroring = services_.mirror(std::move(files), request.appId, folder);
    MirrorOutcome mirror = co_await std::move(mirroring);
    // The empty entry only carries a develop URL past the check below, since its start address
    // never uses an entry. Without a URL, a mirror holding no markup ends the run here, before any
    // device is probed.
    std::optional<std::string> entry =
        develop ? std::optional<std::string>("") : services_.entryRyx(mirror.folder, request.entry);
    if (!entry) co_return QuickRunResult{false, kNoEntry};

    // 2–4. The target.
    auto probing = services_.probe();
    std::vector<talvo_core::TargetReadiness> targets = co_await std::move(probing);
    auto chosen = RunTargets::choose(targets, request.deviceId);
    if (!chosen) {
        // A device that is attached and usable but lacks its player is what the developer meant
        // to run on: its player blocker is the answer (with the player to offer), before the
        // blockers of targets that have no device or that this computer cannot serve.
        if (const talvo_core::Blocker* player = playerBlockerOfAReachableDevice(targets))
            co_return QuickRunResult{false, player->title + ". " + player->fix, "", player->player};
        // The first blocker in list order is reported, title and fix joined: "No device" and "Plug
        // one in" read "No device. Plug one in".
        for (const auto& target : targets)
            if (!talvo_core::isStore(target.target) && !target.blockers.empty())
                co_return QuickRunResult{false, target.blockers[0].title + ". " + target.blockers[0].fix};
        co_return QuickRunResult{false, kNothing};
    }
    // Both names refer into `chosen`, which therefore has to stay in place until the end of the
    // run.
    const auto& [readiness, destination] = *chosen;
    const DeployTarget kind = readiness.target;

    // 5. A develop URL as the destination reaches it.
    if (develop) {
        talvo_core::DevUrlVerdict verdict = devUrl(*request.developUrl, kind, destination);
        // A blocker ends the run before a player is looked for. Otherwise a URL in the verdict
        // replaces the given one, and without either the given one stands.
        if (verdict.blocker) co_return QuickRunResult{false, *verdict.blocker};
        if (verdict.url) request.developUrl = verdict.url;
    }

    // 6. The player.
    talvo_core::PlayerFlavor flavor = kind == DeployTarget::iosSimulator ? talvo_core::PlayerFlavor::simulator
                                      : kind == DeployTarget::iosDevice  ? talvo_core::PlayerFlavor::device
                                                                         : talvo_core::PlayerFlavor::android;
    std::optional<std::string> player = services_.findPlayer(flavor);
    // The flavor goes back with the failure, so the caller knows which player to offer.
    if (!player) co_return QuickRunResult{false, kNoPlayer, "", flavor};

    // 7–8. Where the player starts, and on what.
    const bool android = isAndroidKind(kind);
    const std::string applicationId = applicationIdFor(android, request.appName);
    std::string startUrl;
    if (develop) startUrl = *request.developUrl;
    else if (android) startUrl = "file://" + talvo_core::InstallRequest::androidBakedDir(applicationId) + "/" + *entry;
    else startUrl = "file://{bundle}/app/" + *entry;
    talvo_core::InstallTarget target;
    if (kind == DeployTarget::iosSimulator) target = talvo_core::SimulatorTarget{destination.id, destination.label};
    else if (kind == DeployTarget::iosDevice) target = talvo_core::DeviceTarget{destination.id, "", destination.label};
    else target = talvo_core::AndroidTarget{destination.id, destination.label, kind == DeployTarget::wearOs};

    // 9. Sync.
    talvo_core::RunSync sync;
    // Without a sync app id `sync` stays empty, and the install request below gets empty strings
    // for its id and both keys.
    if (request.syncAppId) {
        // Judged by the editor's texts even when a develop URL is run, although those texts are
        // not mirrored then.
        bool usesSync = std::any_of(request.files.begin(), request.files.end(),
                                    [](const auto& file) { return talvo_core::ryxTextUsesSync(file.second); });
        auto deciding = services_.runSync(request.syncAppId, request.dataKey, request.syncKey, usesSync);
        sync = co_await std::move(deciding);
    }

    // 10–11. The install.
    talvo_core::InstallRequest install;
    install.appId = sync.appId.value_or("");
    install.syncKey = sync.syncKey.value_or("");
    install.dataKey = sync.dataKey.value_or("");
    install.player = talvo_core::PlayerSource{*player, false};
    // With none, the player is installed without app files, as a develop URL supplies them.
    install.files = develop ? std::nullopt : std::optional<std::string>(mirror.folder);
    install.name = request.appName;
    install.bundleId = applicationId;
    install.developUrl = startUrl;
    install.env = "develop";
    install.target = std::move(target);
    auto installing = services_.install(std::move(install));
    talvo_core::InstallResult installed = co_await std::move(installing);

    // 12. The result.
    const std::string& name = destination.label;
    if (installed.ok) {
        std::string message =
            "Running on " + name +
            (kind == DeployTarget::iosDevice ? " — trust the developer on the device if asked." : ".");
        // A develop run mirrors no assets, so there is nothing to report as missing. Otherwise the
        // run still counts as successful and the message names what the phone lacks.
        if (!develop)
            message += missingNote(mirror.leftOut, "over the size limit") +
                       missingNote(mirror.notCopied, "could not be copied");
        co_return QuickRunResult{true, std::move(message), name};
    }
    // The failed step is always appended: without a detail, a stop at "Sign" reads: Install failed
    // (at "Sign"). The device name is returned here too, unlike in the early stops above.
    std::string message = installed.detail && !installed.detail->empty() ? *installed.detail : "Install failed";
    message += " (at \"" + installed.failedStep.value_or("") + "\")";
    co_return QuickRunResult{false, std::move(message), name};
}

} // namespace corvane
