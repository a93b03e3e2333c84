// The quick run over fake services: where the player starts and on what, the texts of each
// outcome, and on this computer (no Mac, no Android device) the first blocker of the iOS targets.

#include "corvane/services/run/quick_run.h"

#include "base/tests/scoped_env.h"
#include "talvo_core/host/adb_locator.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/fake_adb.h"
#include "talvo_core/tests/tools/fake_process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using talvo_core::DeployTarget;
using talvo_core::Destination;
using talvo_core::TargetReadiness;

// Fills in no blockers, so a target built here can be chosen as long as one of its destinations is
// usable.
TargetReadiness ready(DeployTarget target, std::vector<Destination> destinations) {
    return {.target = target, .destinations = std::move(destinations)};
}

// The `id` is what ends up as the serial in an install request, and the `label` is what the user
// reads in the messages.
Destination phone(std::string id, std::string label, bool usable = true) {
    return {.id = std::move(id), .label = std::move(label), .usable = usable};
}

/// A run whose mirror, targets, player and installer are the test's.
struct RunRig {
    talvo_core::testing::TempFolder folder;
    // The default is the simplest case that succeeds: one Android target with one usable phone.
    // Together with the player, entry and install result below, it lets a test change just the one
    // thing it is about.
    std::vector<TargetReadiness> targets = {ready(DeployTarget::androidDevice, {phone("P", "Pixel 8")})};
    std::optional<std::string> player = std::string("/players/talvoapps-player.apk");
    // These two lists are handed back by the fake mirror as they are; nothing is really measured
    // or copied.
    std::vector<std::string> leftOut;
    std::vector<std::string> notCopied;
    std::optional<std::string> entry = std::string("home.ryx");
    talvo_core::InstallResult installed{.ok = true};
    // One entry for each mirror call, in step with `mirroredFolders`, so index 0 of both describes
    // the first run.
    std::vector<std::map<std::string, std::string>> mirrored;
    std::vector<std::optional<std::string>> mirroredFolders;
    std::vector<talvo_core::InstallRequest> installs;

    // The functions hold a pointer to the rig and read its fields when called. A test can
    // therefore change a field between two runs, but the rig must outlive the services made from
    // it.
    QuickRun::Services services() {
        return {.mirror = [this](std::map<std::string, std::string> files, std::optional<std::string>,
                                 std::optional<std::string> appFolder) -> base::Task<MirrorOutcome> {
                    mirrored.push_back(files);
                    mirroredFolders.push_back(appFolder);
                    co_return MirrorOutcome{folder / "mirror", leftOut, notCopied};
                },
                .entryRyx = [this](const std::string&, const std::optional<std::string>&) { return entry; },
                .probe = [this]() -> base::Task<std::vector<TargetReadiness>> { co_return targets; },
                .findPlayer = [this](talvo_core::PlayerFlavor) { return player; },
                .install = [this](talvo_core::InstallRequest request) -> base::Task<talvo_core::InstallResult> {
                    installs.push_back(request);
                    co_return installed;
                },
                .runSync = {}};
    }
    // The name has a capital, a space and a mark so that the tests can tell it apart from the
    // application id derived from it. Without `developUrl` the run puts the app's files on the
    // device.
    QuickRunResult run(std::optional<std::string> developUrl = {}) {
        QuickRunRequest request{.appId = "shop",
                                .appName = "My Shop!",
                                .appFolder = folder / "app",
                                .entry = "home.ryx",
                                .files = {{"home.ryx", "<app></app>"}},
                                .developUrl = std::move(developUrl)};
        // The fakes are coroutine lambdas, whose captures live in the function object and not in
        // the coroutine. The temporary `QuickRun` lasts until the end of this expression, and
        // `runTask` finishes the run within it.
        return base::runTask(QuickRun(services()).run(std::move(request)));
    }
};

// On Android the app runs inside the shared player, so the id is the player's own and the start
// address points to the folder where that player keeps the files put into it. The name is passed
// on unchanged, with its exclamation mark.
TEST(QuickRun, InstallsThePlayerWithTheMirrorOnAnAndroidPhone) {
    RunRig rig;
    QuickRunResult result = rig.run();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Running on Pixel 8.");
    EXPECT_EQ(result.detail, "Pixel 8");
    ASSERT_EQ(rig.installs.size(), 1u);
    const talvo_core::InstallRequest& request = rig.installs[0];
    EXPECT_EQ(request.bundleId, QuickRun::kPlayerApplicationId);
    EXPECT_EQ(request.developUrl,
              "file://" + talvo_core::InstallRequest::androidBakedDir(QuickRun::kPlayerApplicationId) + "/home.ryx");
    EXPECT_EQ(request.files, rig.folder / "mirror");
    EXPECT_EQ(request.name, "My Shop!");
    EXPECT_EQ(request.env, "develop");
    EXPECT_EQ(request.player.path, "/players/talvoapps-player.apk");
    const auto* target = std::get_if<talvo_core::AndroidTarget>(&request.target);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->serial, "P");
    EXPECT_FALSE(target->watch);
    EXPECT_EQ(rig.mirroredFolders[0], rig.folder / "app");
}

// The run still counts as a success. Each reason gets its own sentence after the device, first the
// size limit and then the failed copies, and a reason with an empty list is left out, as the last
// case shows after clearing `leftOut`.
TEST(QuickRun, AMirrorThatLeftAssetsOutSaysSoBesideRunningOn) {
    RunRig rig;
    rig.leftOut = {"video/intro.mp4", "big.psd"};
    QuickRunResult result = rig.run();
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "Running on Pixel 8. Not on the phone (over the size limit): video/intro.mp4, big.psd.");

    // A picture the mirror could not copy is named too, not only logged.
    rig.notCopied = {"pics/cat.png"};
    EXPECT_EQ(rig.run().message, "Running on Pixel 8. Not on the phone (over the size limit): video/intro.mp4, "
                                 "big.psd. Not on the phone (could not be copied): pics/cat.png.");
    rig.leftOut.clear();
    EXPECT_EQ(rig.run().message, "Running on Pixel 8. Not on the phone (could not be copied): pics/cat.png.");
}

// Here the application id is the app's own: `My Shop!` becomes `myshop` behind the prefix. The
// `{bundle}` in the address is expected literally, so the run passes the placeholder on without
// filling it in.
TEST(QuickRun, AnIPhoneStartsFromTheBundleUnderItsOwnApplicationId) {
    RunRig rig;
    rig.targets = {ready(DeployTarget::iosDevice, {phone("U1", "Ada's iPhone")})};
    QuickRunResult result = rig.run();
    EXPECT_EQ(result.message, "Running on Ada's iPhone — trust the developer on the device if asked.");
    ASSERT_EQ(rig.installs.size(), 1u);
    EXPECT_EQ(rig.installs[0].developUrl, "file://{bundle}/app/home.ryx");
    EXPECT_EQ(rig.installs[0].bundleId, std::string(QuickRun::kInstalledPrefix) + "myshop");
    EXPECT_TRUE(std::holds_alternative<talvo_core::DeviceTarget>(rig.installs[0].target));
}

// Every row ends before the installer is called. `missing` is set only where getting a player
// would help, so that the caller can offer it.
TEST(QuickRun, OutcomesThatInstallNothing) {
    struct Row {
        const char* name;
        std::function<void(RunRig&)> setUp;
        std::optional<std::string> developUrl;
        std::string message;
        std::optional<talvo_core::PlayerFlavor> missing;
    };
    const std::vector<Row> rows = {
        {"no screen", [](RunRig& rig) { rig.entry.reset(); }, {}, QuickRun::kNoEntry, {}},
        {"no target", [](RunRig& rig) { rig.targets.clear(); }, {}, QuickRun::kNothing, {}},
        {"a blocked target",
         [](RunRig& rig) {
             // The store's blocker comes first in the list but is passed over, as the store is not
             // something to run on. The answer joins title and fix as two sentences.
             rig.targets = {
                 TargetReadiness{.target = DeployTarget::playStore, .blockers = {{.title = "Store", .fix = "No"}}},
                 TargetReadiness{.target = DeployTarget::androidDevice,
                                 .blockers = {{.title = "adb not found", .fix = "Install it."}}}};
         },
         {},
         "adb not found. Install it.",
         {}},
        {"no player",
         [](RunRig& rig) { rig.player.reset(); },
         {},
         QuickRun::kNoPlayer,
         talvo_core::PlayerFlavor::android},
        {"a develop URL only this computer knows, to a phone",
         [](RunRig&) {},
         "http://localhost:3000/",
         talvo_core::devUrlFor("http://localhost:3000/", talvo_core::DevUrlReach::device).blocker.value_or("?"),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps the changes of one `setUp` away from the next.
        RunRig rig;
        row.setUp(rig);
        QuickRunResult result = rig.run(row.developUrl);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, row.message);
        EXPECT_EQ(result.missingPlayer, row.missing);
        EXPECT_TRUE(rig.installs.empty());
    }
}

// With a develop URL the app is loaded from the server, so the mirror is given no files and no app
// folder, and the install request carries none. The `leftOut` entry does not show up in the
// message, because a failed install reports only its own cause.
TEST(QuickRun, AFailedInstallNamesItsStepAndADevelopUrlBakesNoFiles) {
    RunRig rig;
    rig.installed = {.ok = false, .failedStep = "install", .detail = "adb install failed."};
    rig.targets = {ready(DeployTarget::androidDevice, {phone("emulator-5554", "Emulator")})};
    rig.leftOut = {"big.mp4"};
    QuickRunResult result = rig.run("http://localhost:3000/");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "adb install failed. (at \"install\")");
    ASSERT_EQ(rig.installs.size(), 1u);
    // Inside the Android emulator `localhost` is the emulator itself, so the host is replaced by
    // the emulator's alias for this computer; port and path stay. A real phone has no such alias,
    // which is why the same URL is a blocker in the table above.
    EXPECT_EQ(rig.installs[0].developUrl, "http://10.0.2.2:3000/");
    EXPECT_FALSE(rig.installs[0].files);
    EXPECT_TRUE(rig.mirrored[0].empty());
    EXPECT_FALSE(rig.mirroredFolders[0]);

    // Without a detail the message falls back to a general text, still followed by the step.
    rig.installed = {.ok = false, .failedStep = "launch"};
    EXPECT_EQ(rig.run().message, "Install failed (at \"launch\")");
}

/// A quick run over this computer's own readiness probes, with the Android SDK, PATH, HOME and the
/// players' folder in `folder` (an adb there only when the test put one).
QuickRunResult runOnThisComputer(const talvo_core::testing::TempFolder& folder, talvo_core::ProcessRunner& runner) {
    base::testing::ScopedEnv path("PATH", (folder / "bin").c_str());
    base::testing::ScopedEnv sdk("ANDROID_HOME", (folder / "sdk").c_str());
    base::testing::ScopedEnv root("ANDROID_SDK_ROOT", nullptr);
    base::testing::ScopedEnv home("HOME", (folder / "home").c_str());
    base::testing::ScopedEnv players("RYX_PLAYER_DIR", (folder / "players").c_str());
    // The locator remembers the adb it found. It has to forget after the environment is set, or a
    // path from an earlier test would be used, and again at the end, or this folder's adb would
    // reach later tests.
    talvo_core::AdbLocator::forget();
    RunRig rig;
    // Probing, finding the player and installing stay real here, working through `runner`. Only
    // the mirror and the entry are borrowed from the rig, which therefore has to live until the
    // run is over.
    QuickRun::Services services = QuickRun::systemServices(runner);
    services.mirror = rig.services().mirror;
    services.entryRyx = rig.services().entryRyx;
    QuickRunRequest request{.appName = "RYX Preview", .files = {{"home.ryx", "<app></app>"}}};
    QuickRunResult result = base::runTask(QuickRun(services).run(request));
    talvo_core::AdbLocator::forget();
    return result;
}

// The folder is empty, so neither an adb nor a player is found and several targets are blocked.
// None of them has a usable phone, so the first blocker in the list wins, and that is the one of
// the iOS targets. The expected text holds only on a computer that is not a Mac.
TEST(QuickRun, OnThisComputerWithoutAnAndroidDeviceTheAnswerIsTheMacBlocker) {
    talvo_core::testing::TempFolder folder;
    talvo_core::testing::FakeProcessRunner runner;
    QuickRunResult result = runOnThisComputer(folder, runner);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              "iOS needs a Mac. Build for Android here; do the iOS side on a Mac (Corvane or the talvo CLI there).");
}

// One authorised phone over adb and no Android player: the answer is the player's blocker, with
// the player to offer, not the Mac blocker of the iOS targets that come first in the list.
TEST(QuickRun, AnAuthorisedPhoneWithoutThePlayerAsksForThePlayer) {
    talvo_core::testing::TempFolder folder;
    // This path is where the SDK keeps adb below `ANDROID_HOME`, which `runOnThisComputer` points
    // at `sdk` in the same folder.
    talvo_core::testing::FakeTool adb(folder, "sdk/platform-tools/adb");
    // In adb's device list the word `device` marks a phone that is connected and authorised. The
    // properties below then supply its model name and system level.
    adb.answer({"devices", "-l"}, "P device\n");
    adb.answer({"-s", "P", "shell", "getprop"}, "[ro.product.model]: [Pixel 8]\n[ro.build.version.sdk]: [34]\n");
    // The real runner, because the fake adb is a program on disk that has to be started.
    talvo_core::SystemProcessRunner runner;
    QuickRunResult result = runOnThisComputer(folder, runner);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "The Talvo Apps player for Android isn't on this computer yet. Get it once: it is "
                              "kept in ~/.talvo/players for every app and for the talvo CLI.");
    EXPECT_EQ(result.missingPlayer, talvo_core::PlayerFlavor::android);
}

// The same in the readiness lists: a phone that only lacks its player answers before the targets
// that have nothing attached or that need a Mac; a phone that is not usable does not.
TEST(QuickRun, APlayerBlockerOfAUsablePhoneHoldsOverTheOtherBlockers) {
    const talvo_core::Blocker mac{.title = "iOS needs a Mac", .fix = "Use a Mac."};
    const talvo_core::Blocker player{
        .title = "No player", .fix = "Get it.", .player = talvo_core::PlayerFlavor::android};
    // The same three targets both times, differing only in whether the phone is usable. The watch
    // target has the player blocker too but no destination, so it must not count as a phone that
    // only lacks its player.
    auto targets = [&](bool usable) {
        return std::vector<TargetReadiness>{
            {.target = DeployTarget::iosSimulator, .blockers = {mac}, .supported = false},
            {.target = DeployTarget::androidDevice,
             .blockers = {player},
             .destinations = {phone("P", "Pixel", usable)}},
            {.target = DeployTarget::wearOs, .blockers = {player}}};
    };
    RunRig rig;
    rig.targets = targets(true);
    QuickRunResult result = rig.run();
    EXPECT_EQ(result.message, "No player. Get it.");
    EXPECT_EQ(result.missingPlayer, talvo_core::PlayerFlavor::android);
    // With the phone unusable the special case no longer applies and the first blocker in the list
    // is the answer, even though its target is marked as not supported. No player is offered then.
    rig.targets = targets(false);
    result = rig.run();
    EXPECT_EQ(result.message, "iOS needs a Mac. Use a Mac.");
    EXPECT_FALSE(result.missingPlayer);
    EXPECT_TRUE(rig.installs.empty());
}

// The simulator is first in the list, yet without a preference `A2` wins, so the order is the
// chooser's own and not that of the list. A preference holds only if that destination can be used:
// `A1` is unusable and `store` is no place to run, so both fall back to `A2`.
TEST(RunTargets, ThePreferredPhoneFirstThenTheFixedOrder) {
    std::vector<TargetReadiness> targets = {
        ready(DeployTarget::iosSimulator, {phone("S", "Sim")}),
        ready(DeployTarget::androidDevice, {phone("A1", "Old", false), phone("A2", "Pixel")}),
        ready(DeployTarget::wearOs, {phone("W", "Watch")}),
        ready(DeployTarget::playStore, {phone("store", "Store")}),
    };
    struct Row {
        std::optional<std::string> preferred;
        std::string expected;
    };
    const std::vector<Row> rows = {{std::nullopt, "A2"}, {"W", "W"}, {"S", "S"}, {"A1", "A2"}, {"store", "A2"}};
    for (const Row& row : rows) {
        auto chosen = RunTargets::choose(targets, row.preferred);
        ASSERT_TRUE(chosen) << row.preferred.value_or("none");
        EXPECT_EQ(chosen->second.id, row.expected) << row.preferred.value_or("none");
    }
    // With the Android phone blocked the watch is next, although the simulator is ready too and
    // stands earlier in the list.
    targets[1].blockers = {{.title = "adb not found"}};
    EXPECT_EQ(RunTargets::choose(targets, std::nullopt)->second.id, "W");
    // The store is refused even when it is the only target and also the preferred one. The result
    // is then empty, so callers must check it before use.
    EXPECT_FALSE(RunTargets::choose({targets[3]}, "store"));
}

// Letters are put in lower case and the rest is dropped, so `My Shop 2!` gives `myshop2`. A name
// with nothing left would give a bare prefix, hence the fallback `app`. With `true` the name plays
// no part and the shared player's id is returned.
TEST(QuickRun, ApplicationIdsKeepOnlyLettersAndDigits) {
    EXPECT_EQ(QuickRun::applicationIdFor(false, "My Shop 2!"), std::string(QuickRun::kInstalledPrefix) + "myshop2");
    EXPECT_EQ(QuickRun::applicationIdFor(false, "★ — !"), std::string(QuickRun::kInstalledPrefix) + "app");
    EXPECT_EQ(QuickRun::applicationIdFor(true, "My Shop"), QuickRun::kPlayerApplicationId);
}

} // namespace
} // namespace corvane
