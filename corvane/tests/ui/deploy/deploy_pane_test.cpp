/*
 * Drives DeployPane from probe to final log line over a real CorvaneController, with the app
 * library in a temporary folder and the outside work scripted. SetUp builds the controller and the
 * DeployServices; a test adjusts the fixture's fields, calls show(), taps widgets by key and uses
 * settle() to let tasks and frames run until the log, a button or a recorder reaches the expected
 * state. The scripted services read those fields when called, so a test can change an answer after
 * SetUp. The later tests check the static rules for logs, names, targets and choices directly,
 * with no host.
 */
#include "corvane/ui/deploy/deploy_pane.h"

#include "base/preferences.h"
#include "base/task.h"
#include "corvane/models/corvane_controller.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/run/quick_run.h"
#include "corvane/services/run/ryx_server.h"
#include "corvane/services/store/store_setup.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/tools/test_controller.h"
#include "corvane/tests/ui/deploy/deploy_fixtures.h"
#include "corvane/ui/deploy/deploy_board.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "corvane/ui/shell/cockpit_shell.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using talvo_core::DeployTarget;
using talvo_core::Destination;
using talvo_core::StoreTarget;
using talvo_core::TargetReadiness;

using testing::destinationOf;

// Has no blockers, so whether the target is ready depends on its destinations alone.
TargetReadiness androidWith(std::vector<Destination> destinations) {
    return {.target = DeployTarget::androidDevice, .destinations = std::move(destinations)};
}

// A blocker with a command to run; tests use it to make a target not ready.
talvo_core::Blocker noWatch() {
    return {.title = "No Wear OS watch or emulator running",
            .detail = "A watch has to be reachable over adb.",
            .fix = "Start a Wear OS emulator.",
            .command = "emulator -list-avds"};
}

/// The deploy pane over a controller whose app "Pawprint" is open, with scripted services: the
/// probe answers `readiness`, the install records its request and plays `steps`, the server
/// serves on the loopback interface.
class DeployPaneTest : public ::testing::Test {
protected:
    // The scripted ship pipeline has to be set on parts before they are moved into the controller,
    // and the app has to exist before refresh() and openApp() can pick it up.
    void SetUp() override {
        CorvaneController::Parts parts = testing::ledgerParts(temp.path(), &preferences, git);
        parts.shipPipeline = [this](talvo_core::StoreBuildPlan plan, const talvo_core::ShipDeps&,
                                    talvo_core::ShipEvents events, bool) -> base::Task<talvo_core::ShipResult> {
            // Recorded before the possible throw, so a failing ship still leaves its build number
            // here.
            shipped.push_back(plan.buildNumber);
            // Thrown before the first event, so the pane gets an error with no steps and no
            // result.
            if (shipError) throw base::Exception(*shipError);
            talvo_core::BuildStep step{"build", "Build the bundle"};
            // The step is still pending at this point; the pane is expected to leave this event
            // out of a ship's log.
            events(talvo_core::ShipStep{step});
            step.state = talvo_core::StepState::running;
            events(talvo_core::ShipStep{step});
            events(talvo_core::ShipLog{talvo_core::ProcessLine{"$ jarsigner -verify"}});
            step.state = talvo_core::StepState::success;
            events(talvo_core::ShipStep{step});
            events(talvo_core::ShipDone{});
            talvo_core::ShipResult result;
            result.version = plan.version;
            result.buildNumber = plan.buildNumber;
            // A fixed path, whatever the plan's build number. The log therefore names "-1.aab"
            // even in the test that builds number 7.
            result.artifact = "/apps/build/Pawprint-1.0.0-1.aab";
            co_return result;
        };
        // Taken before the move below, which hands the library over to the controller; the fixture
        // keeps a plain pointer so that giveBundleId() can save the manifest.
        library = parts.library.get();
        pawprint = base::runTask(library->create({{"home.ryx", "<screen><text>Paws</text></screen>\n"}}, "Pawprint"));
        controller = std::make_unique<CorvaneController>(std::move(parts));
        base::runTask(controller->refresh());
        base::runTask(controller->openApp(pawprint));

        auto made = std::make_shared<DeployServices>();
        // Answers with the fixture's readiness and records which targets were asked for. With
        // askNeeds on, it also calls back into the pane for the problems of an Android build and
        // stores their codes, so a test sees what the pane thinks is lacking and not only the
        // scripted cards.
        made->probe = [this](talvo_core::StoreNeeds needs,
                             std::set<DeployTarget> only) -> base::Task<std::vector<TargetReadiness>> {
            probes.push_back(only);
            if (askNeeds) {
                std::vector<std::string> codes;
                const std::vector<talvo_core::PlanProblem> found = co_await needs(StoreTarget::android);
                for (const talvo_core::PlanProblem& problem : found) codes.push_back(problem.code);
                needed.push_back(std::move(codes));
            }
            co_return readiness;
        };
        made->findPlayer = [this](talvo_core::PlayerFlavor) { return player; };
        // Plays pending, running, one line of output, then success. That order is what the run
        // test checks line by line.
        made->install = [this](talvo_core::InstallRequest request, talvo_core::LogCallback onLine,
                               talvo_core::StepCallback onStep) -> base::Task<talvo_core::InstallResult> {
            installs.push_back(request);
            talvo_core::BuildStep step{"install", "Install APK"};
            onStep(step);
            step.state = talvo_core::StepState::running;
            onStep(step);
            onLine(talvo_core::ProcessLine{"Performing Streamed Install"});
            step.state = talvo_core::StepState::success;
            onStep(step);
            // Comes after the steps, so the error reaches the pane when the log already has lines;
            // a failed step, by contrast, is returned through installResult.
            if (installError) throw base::Exception(*installError);
            co_return installResult;
        };
        // Ignores the app's files and returns a real but empty folder inside temp.
        made->mirror = [this](std::map<std::string, std::string>, std::optional<std::string>,
                              std::optional<std::string>) -> base::Task<MirrorOutcome> {
            std::filesystem::create_directories(temp / "mirror");
            co_return MirrorOutcome{.folder = (temp / "mirror").string()};
        };
        made->entryRyx = [this](const std::string&, const std::optional<std::string>&) { return entry; };
        // The fixture owns the server and the pane only borrows it, so the pane must be gone
        // before the server is.
        made->server = &server;
        made->loopbackServer = true;
        made->lanAddress = [this] { return lan; };
        // Puts the port in the text, so a test can check that the pane asked about the port really
        // served.
        made->firewallHint = [](int port) -> base::Task<std::string> {
            co_return "Let port " + std::to_string(port) + " through ufw.";
        };
        made->runSync = [](std::optional<std::string>, talvo_core::DataKeyFunction, talvo_core::SyncKeyFunction,
                           bool) -> base::Task<talvo_core::RunSync> {
            talvo_core::RunSync sync;
            // This note is expected in the run's log between the URL and the install steps.
            sync.notes.push_back("No RYX Sync for this run.");
            co_return sync;
        };
        made->getPlayer = [this](toolkit::BuildContext&, talvo_core::PlayerFlavor flavor) -> base::Task<bool> {
            playersAsked.push_back(flavor);
            co_return true;
        };
        // Filled through a mutable pointer first, then kept as const: the table of services stays
        // fixed, while the fields its lambdas read may still change.
        services = made;
    }
    // The order matters: the pane is unmounted first because it uses both the server and the
    // controller, then the server stops, then the app closes.
    void TearDown() override {
        host.pumpWidget(toolkit::SizedBox::make({}));
        base::runTask(server.stop());
        base::runTask(controller->closeApp());
    }

    // Must come after the fixture's fields are set, because mounting starts the first probe. It
    // does not clear an earlier pane; a test that shows twice has to pump an empty box in between.
    void show(DeployMode mode, std::string name = "Pawprint") {
        host.pumpWidget(Talvo::themed(toolkit::ScaffoldMessenger::make(
            {.child = toolkit::Navigator::make(
                 {.home = DeployPane::make({
                      .controller = controller.get(),
                      .mode = mode,
                      .appName = std::move(name),
                      .onNavigate = [this](const std::string& place) { places.push_back(place); },
                      .services = services,
                  })})})));
        // The condition is never true, so this simply runs three rounds to let the first probe
        // answer and the cards appear.
        settle([] { return false; }, 3);
    }
    // Alternates between the event loop, where tasks advance, and the host, which draws their
    // results; a test needs both to see the outcome of a tap. It stops once done() holds or the
    // rounds run out: the default 300 rounds of 16 ms pump 4.8 s of host time. It returns the
    // final done() and fails nothing itself, so callers wrap it in EXPECT or ASSERT when the
    // result matters.
    bool settle(const std::function<bool()>& done, int frames = 300) {
        for (int i = 0; i < frames && !done(); ++i) {
            base::Loop::runUntil(done, 16);
            host.pump(16ms);
        }
        return done();
    }
    // A copy, so later frames do not change what a test holds. Empty when there is no log panel or
    // more than one, which looks the same as an empty log.
    std::vector<std::string> logLines() {
        auto found = toolkit::find::byType<LogPanel>(host);
        if (found.size() != 1) return {};
        return static_cast<const LogPanel&>(found[0].widget()).args.lines;
    }
    // Compares whole lines, so a prefix or a fragment does not match.
    bool logHas(const std::string& line) {
        const auto lines = logLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The ASSERT leaves only this helper, not the calling test: a missing key marks the test as
    // failed, but its next lines still run.
    void tap(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        ASSERT_EQ(found.size(), 1u) << key;
        host.tapAt(found[0].rect.center());
        host.pump(50ms);
    }
    // A missing or duplicated key also gives false, so a true result proves that the button exists
    // and can be pressed.
    bool enabled(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        if (found.size() != 1) return false;
        const auto* button = dynamic_cast<const toolkit::FilledButton*>(&found[0].widget());
        return button && button->args.onPressed != nullptr;
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    /// Pawprint, open again with the bundle id "dev.ann.pawprint".
    void giveBundleId() {
        // The app is closed before its manifest is saved, then refresh() reads the new manifest
        // and openApp() opens it with the id. Tests call this before show(), so the pane starts
        // with the id in place.
        base::runTask(controller->closeApp());
        pawprint.bundleId = "dev.ann.pawprint";
        base::runTask(library->saveManifest(pawprint));
        base::runTask(controller->refresh());
        base::runTask(controller->openApp(pawprint));
    }

    // Declared before preferences, whose file path is built from it, and so also destroyed after
    // it.
    testing::TempFolder temp;
    base::Preferences preferences{(temp / "preferences.json").string()};
    toolkit::HeadlessHost host{{1600, 1000}};
    std::shared_ptr<testing::QuietGit> git = std::make_shared<testing::QuietGit>();
    std::unique_ptr<CorvaneController> controller;
    AppLibrary* library = nullptr;
    RyxApp pawprint;
    RyxServer server;
    std::shared_ptr<const DeployServices> services;

    // The default is one ready target and one blocked, which gives the "1 of 2 ready" pill.
    std::vector<TargetReadiness> readiness = {androidWith({destinationOf("R58M", "Pixel 8 (USB)")}),
                                              {.target = DeployTarget::wearOs, .blockers = {noWatch()}}};
    std::optional<std::string> player = std::string("/players/talvoapps-player.apk");
    // Resetting this plays an app without screens.
    std::optional<std::string> entry = std::string("home.ryx");
    std::optional<std::string> lan = std::string("127.0.0.1");
    // Set, it makes the install throw; to play an install that ends normally but failed, change
    // installResult instead.
    std::optional<std::string> installError;
    talvo_core::InstallResult installResult{.ok = true};
    // One entry for each probe, so its size also tells how often the pane looked.
    std::vector<std::set<DeployTarget>> probes;
    bool askNeeds = false;
    // One list of problem codes for each probe made while askNeeds is on.
    std::vector<std::vector<std::string>> needed;
    std::vector<talvo_core::InstallRequest> installs;
    std::vector<talvo_core::PlayerFlavor> playersAsked;
    std::vector<std::string> places;
    std::vector<std::int64_t> shipped;
    std::optional<std::string> shipError;
};

TEST_F(DeployPaneTest, RunProbesTheAndroidTargetsAndShowsTheirCardsAndTheAppleWatchNote) {
    show(DeployMode::run);
    ASSERT_EQ(probes.size(), 1u);
    // Both targets are asked for in a single probe, not one probe per card.
    EXPECT_EQ(probes[0], (std::set<DeployTarget>{DeployTarget::androidDevice, DeployTarget::wearOs}));
    EXPECT_TRUE(shows("Run"));
    EXPECT_TRUE(shows("1 OF 2 READY") || shows("1 of 2 ready"));
    EXPECT_TRUE(testing::hasKey(host, "deploy-card-androidDevice"));
    EXPECT_TRUE(testing::hasKey(host, "deploy-card-wearOs"));
    EXPECT_TRUE(testing::hasKey(host, "deploy-apple-watch-note"));
    EXPECT_TRUE(shows("The install streams here when you run."));
    EXPECT_TRUE(enabled("deploy-androidDevice"));
    EXPECT_FALSE(enabled("deploy-wearOs"));
    EXPECT_TRUE(shows("1 BLOCKER") || shows("1 blocker"));
}

TEST_F(DeployPaneTest, RunItOnAUsbPhoneLogsEachStepAndLooksForThePhoneTwentySecondsLater) {
    // A name of spaces only, to reach the fallback name.
    show(DeployMode::run, "   ");
    tap("deploy-androidDevice");
    ASSERT_TRUE(settle([&] { return logHas("✓ Running on Pixel 8 (USB)."); }));
    const std::vector<std::string> lines = logLines();
    // Guards the fixed indexes read below.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "── Running \"RYX Player\" on Pixel 8 (USB) ──") << "an empty name installs as RYX Player";
    EXPECT_TRUE(lines[1].starts_with("RYX: http://127.0.0.1:")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with("/home.ryx")) << lines[1];
    EXPECT_EQ(lines[2], "No RYX Sync for this run.");
    EXPECT_EQ(lines[3], "   • Install APK: pending") << "the install's pending steps are logged";
    EXPECT_EQ(lines[4], "   • Install APK: running");
    EXPECT_EQ(lines[5], "Performing Streamed Install");
    ASSERT_EQ(installs.size(), 1u);
    EXPECT_EQ(installs[0].name, "RYX Player");
    EXPECT_EQ(installs[0].bundleId, QuickRun::kPlayerApplicationId);
    EXPECT_EQ(installs[0].env, "develop");
    // Dropping the five characters of "RYX: " leaves the bare URL, so the device is given exactly
    // the address that was logged.
    EXPECT_EQ(installs[0].developUrl, lines[1].substr(5));
    EXPECT_TRUE(enabled("deploy-androidDevice")) << "the deploy is over";

    // Taken after the run has ended, so a line beyond this count can only come from the later
    // phone check.
    const std::size_t before = logLines().size();
    // Moves the host's clock to the moment of the check instead of waiting for it. Nothing has
    // fetched a page from the server, so the check has something to report.
    host.clock().advance(DeployPane::kPhoneCheck);
    ASSERT_TRUE(settle([&] { return logLines().size() > before; }));
    EXPECT_EQ(logLines().back(),
              "The phone hasn't loaded anything from this computer yet. If it shows a connection error: it must be on "
              "the same Wi-Fi as this computer. Let port " +
                  std::to_string(*server.port()) + " through ufw.");
}

TEST_F(DeployPaneTest, AnEmulatorGetsNoPhoneCheck) {
    readiness = {androidWith({destinationOf("emulator-5554", "Pixel 7 emulator")})};
    show(DeployMode::run);
    tap("deploy-androidDevice");
    ASSERT_TRUE(settle([&] { return logHas("✓ Running on Pixel 7 emulator."); }));
    const std::size_t lines = logLines().size();
    // Goes past the moment a phone would be checked, so a check that was wrongly scheduled would
    // have shown up.
    host.clock().advance(DeployPane::kPhoneCheck + 5s);
    // There is nothing to wait for when no line is expected, so a fixed twenty frames pass before
    // the count is compared.
    settle([] { return false; }, 20);
    EXPECT_EQ(logLines().size(), lines);
}

TEST_F(DeployPaneTest, RunFailuresEndInOneLineAndFreeThePane) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string last;
    };
    // Each arrange runs inside the loop, after the reset, and breaks one thing only. The first two
    // leave nothing to install; the last two fail in the install, once by its result and once by
    // an exception. The pane adds the closing full stop itself: "adb vanished" is logged as "adb
    // vanished."
    const Case cases[] = {
        {"no screens", [this] { entry.reset(); },
         "✗ Pawprint has no screens yet — add one in Build, or load a RYX URL instead."},
        {"no address", [this] { lan.reset(); },
         "✗ No Wi-Fi/Ethernet address on this computer — a phone cannot reach the workspace. Join a network or load "
         "a RYX URL instead."},
        {"a failed step",
         [this] { installResult = {.ok = false, .failedStep = "Install APK", .detail = "adb install failed."}; },
         "✗ Failed at \"Install APK\": adb install failed."},
        {"an error instead of a result", [this] { installError = "adb vanished"; }, "✗ The run stopped: adb vanished."},
    };
    for (const Case& test : cases) {
        // Puts back all four fields a case may have changed, so one failure cannot leak into the
        // next.
        entry = "home.ryx";
        lan = "127.0.0.1";
        installError.reset();
        installResult = {.ok = true};
        test.arrange();
        show(DeployMode::run);
        tap("deploy-androidDevice");
        EXPECT_TRUE(settle([&] { return !logLines().empty() && logLines().back() == test.last; })) << test.what;
        // The last log line may appear before the pane is free again, so the button gets a wait of
        // its own.
        EXPECT_TRUE(settle([&] { return enabled("deploy-androidDevice"); })) << test.what << ": deploying is cleared";
        // Drops the pane so that the next case mounts a new one, with its own probe and an empty
        // log.
        host.pumpWidget(toolkit::SizedBox::make({}));
    }
}

TEST_F(DeployPaneTest, AUrlThatADeviceCannotUseIsLoggedAndNothingIsInstalled) {
    show(DeployMode::run);
    tap("deploy-source-a url");
    // The address field appears only after the source has been switched.
    host.pump(50ms);
    ASSERT_TRUE(testing::hasKey(host, "deploy-url"));
    // Focuses the field so that the typed text goes into it.
    tap("deploy-url");
    // On a phone, localhost means the phone itself, so such an address cannot lead back to this
    // computer.
    testing::typeText(host, "http://localhost:8765/home.ryx");
    tap("deploy-androidDevice");
    // Waits for the heading and the refusal; the ASSERT below reports it if they never come.
    settle([&] { return logLines().size() >= 2; });
    ASSERT_GE(logLines().size(), 2u);
    EXPECT_TRUE(logLines().back().starts_with("✗ ")) << logLines().back();
    EXPECT_TRUE(installs.empty());
}

TEST_F(DeployPaneTest, ShipWithoutABundleIdSaysSoAndOpensSettings) {
    // giveBundleId() is deliberately not called in this test: the app has no id, and the pane has
    // to say so even though the probe reports the store target as ready.
    readiness = {{.target = DeployTarget::playStore}};
    show(DeployMode::ship);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0], (std::set<DeployTarget>{DeployTarget::playStore}));
    EXPECT_TRUE(shows("Pawprint needs a bundle ID before it can go to the stores: the name the stores know it by, for "
                      "good."));
    tap("ship-source-settings");
    EXPECT_EQ(places, (std::vector<std::string>{"Settings"}));
    EXPECT_TRUE(shows("The build streams here when you ship."));
}

TEST_F(DeployPaneTest, ABuildWithoutUploadLogsItsHeadingStepsAndTheArtifactAndRecordsADraft) {
    giveBundleId();
    readiness = {{.target = DeployTarget::playStore}};
    show(DeployMode::ship);
    EXPECT_TRUE(shows("Ships as Pawprint (dev.ann.pawprint), built from its RYX."));
    // Upload starts on, so this tap turns it off.
    tap("ship-upload");
    tap("deploy-playStore");
    ASSERT_TRUE(settle([&] { return logHas("✓ Built /apps/build/Pawprint-1.0.0-1.aab"); }));
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(lines.front(), "── Building for Google Play ──");
    // Unlike an install, whose pending steps are logged.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   • Build the bundle: pending"), 0)
        << "pending steps are silent";
    EXPECT_TRUE(logHas("   • Build the bundle: running"));
    EXPECT_TRUE(logHas("$ jarsigner -verify"));
    EXPECT_EQ(shipped, (std::vector<std::int64_t>{1}));
    // Waited for separately, since the release may be recorded after the line that names the
    // artifact.
    ASSERT_TRUE(settle([&] { return !controller->releases().empty(); }));
    EXPECT_EQ(controller->releases().front().status, ReleaseStatus::draft);
    // Three in all: one on opening, one for the toggle and one after the deploy.
    EXPECT_TRUE(settle([&] { return probes.size() == 3; }))
        << "the toggle probes again, and the deploy ends with a new probe";
}

// The build number the no-store-key stop asks for is given in the Ship options: built as it is,
// with or without upload, and no store account is asked for it.
TEST_F(DeployPaneTest, ABuildNumberGivenInTheShipOptionsIsBuiltAsItIs) {
    giveBundleId();
    readiness = {{.target = DeployTarget::playStore}};
    show(DeployMode::ship);
    auto field = toolkit::find::byKey(host, toolkit::makeKey("ship-build-number"));
    ASSERT_EQ(field.size(), 1u) << "the place to give a build number";
    // Sets the text through the field's own controller rather than by typing, so the spaces around
    // the number are sure to arrive.
    toolkit::TextEditingController* number =
        static_cast<const toolkit::TextField&>(field[0].widget()).args.field.controller;
    ASSERT_NE(number, nullptr);
    number->setText(" 7 ");
    // Lets the pane take in the new text before the deploy is tapped.
    host.pump();
    tap("deploy-playStore");
    ASSERT_TRUE(settle([&] { return !shipped.empty() && !controller->releases().empty(); }));
    EXPECT_EQ(shipped, (std::vector<std::int64_t>{7})) << "upload on, no Google Play key: no no-store-key stop";
    ASSERT_TRUE(settle([&] { return logHas("✓ Built /apps/build/Pawprint-1.0.0-1.aab"); }));
}

TEST_F(DeployPaneTest, WithUploadOffOnlyWhatTheBuildNeedsBlocksAndTheToggleLooksAgain) {
    giveBundleId();
    // Has to be on before show(), or the first probe would not ask for the needs.
    askNeeds = true;
    readiness = {{.target = DeployTarget::playStore}};
    show(DeployMode::ship);
    ASSERT_TRUE(settle([&] { return needed.size() == 1; }));
    EXPECT_EQ(needed[0], (std::vector<std::string>{"no-upload-key", "no-google-key"}));
    // Turns upload off. The Google key is needed only for sending, so it leaves the list, while
    // the upload key stays because the bundle is still signed.
    tap("ship-upload");
    ASSERT_TRUE(settle([&] { return needed.size() == 2; })) << "the toggle probes again";
    EXPECT_EQ(needed[1], (std::vector<std::string>{"no-upload-key"})) << "a build is signed but never sent";
    tap("ship-upload");
    ASSERT_TRUE(settle([&] { return needed.size() == 3; }));
    // Turning upload on again brings back the full list in the same order.
    EXPECT_EQ(needed[2], needed[0]);
}

// What Accounts and Settings change reaches the store cards without Re-check, and a key Accounts
// found invalid is a blocker of its own.
TEST_F(DeployPaneTest, TheBlockersFollowAccountsAndSettingsWithoutRecheck) {
    giveBundleId();
    askNeeds = true;
    readiness = {{.target = DeployTarget::playStore}};
    show(DeployMode::ship);
    ASSERT_TRUE(settle([&] { return needed.size() == 1; }));
    EXPECT_EQ(needed[0], (std::vector<std::string>{"no-upload-key", "no-google-key"}));

    // An empty optional is the answer of a save that went well; otherwise it would hold the error.
    ASSERT_EQ(base::runTask(
                  controller->saveCredential({{"keystorePath", (temp / "upload.jks").string()}, {"alias", "upload"}},
                                             CredentialKind::androidKeystore, "pw")),
              std::nullopt);
    ASSERT_TRUE(settle([&] {
        // At least two rather than exactly two, because one change may set off more than one
        // probe; only the latest answer counts.
        return needed.size() >= 2 && needed.back() == std::vector<std::string>{"no-google-key"};
    })) << "saved in Accounts";

    std::optional<Credential> keystore = controller->credentialOfKind(CredentialKind::androidKeystore);
    ASSERT_TRUE(keystore);
    keystore->status = ValidationStatus::invalid;
    keystore->statusDetail = "The password was wrong.";
    // Written straight to the ledger, so the controller learns of it only through the refresh()
    // that follows.
    base::runTask(controller->ledger().upsertCredential(*keystore));
    base::runTask(controller->refresh());
    ASSERT_TRUE(settle([&] {
        // The saved key is no longer reported as lacking but as invalid, and its problem now comes
        // after the Google one.
        return needed.back() == std::vector<std::string>{"no-google-key", "invalid-upload-key"};
    })) << "found invalid in Accounts";

    // A new bundle id changes no problem code, so the only thing to look for is a further probe.
    const std::size_t before = needed.size();
    RyxApp::Changes renamed;
    renamed.bundleId = "dev.ann.pawprint2";
    base::runTask(controller->session()->updateApp(controller->session()->app().copyWith(renamed)));
    EXPECT_TRUE(settle([&] { return needed.size() > before; })) << "changed in Settings";
    // Each answered probe added one entry to needed, so equal counts show that they all asked for
    // playStore alone.
    EXPECT_EQ(std::count(probes.begin(), probes.end(), std::set<DeployTarget>{DeployTarget::playStore}),
              static_cast<std::ptrdiff_t>(needed.size()));
}

TEST_F(DeployPaneTest, AShipThatFailsWithAnErrorSaysSoAndFreesThePane) {
    giveBundleId();
    readiness = {{.target = DeployTarget::playStore}};
    shipError = "No room left on the disk";
    show(DeployMode::ship);
    // Without upload no Google key is needed, so the deploy gets as far as the pipeline that
    // throws.
    tap("ship-upload");
    tap("deploy-playStore");
    ASSERT_TRUE(settle([&] { return logHas("✗ The build stopped: No room left on the disk."); }));
    EXPECT_TRUE(settle([&] { return enabled("deploy-playStore"); })) << "busy and deploying are cleared";
    // A ship that broke off still leaves a release behind, marked as failed.
    ASSERT_FALSE(controller->releases().empty());
    EXPECT_EQ(controller->releases().front().status, ReleaseStatus::failed);
}

// Exactly 2000 lines are kept. The next one makes 2001, the oldest 500 go, and 1501 remain, from
// "501" to "2001". Cutting in blocks means that a long log is not shifted for every new line.
TEST(DeployPaneRules, TheLogDropsItsOldestFiveHundredLinesAtTheLineThatMakesTwoThousandAndOne) {
    std::vector<std::string> log;
    for (int i = 1; i <= 2000; ++i) DeployPane::appendTo(log, std::to_string(i));
    EXPECT_EQ(log.size(), 2000u);
    DeployPane::appendTo(log, "2001");
    ASSERT_EQ(log.size(), 1501u);
    EXPECT_EQ(log.front(), "501");
    EXPECT_EQ(log.back(), "2001");
}

TEST(DeployPaneRules, NamesSlugsPillsAndWantedTargets) {
    // A blank field means that no number was given, which differs from 0: text that is not a whole
    // number becomes 0, just like a typed "0". A negative number comes back as it is, so range
    // checks are left to the caller.
    const std::pair<const char*, std::optional<std::int64_t>> numbers[] = {
        {"", std::nullopt}, {"  ", std::nullopt}, {"12", 12}, {" 3 ", 3}, {"0", 0}, {"1.5", 0}, {"x1", 0}, {"-4", -4}};
    for (const auto& [field, number] : numbers) EXPECT_EQ(DeployPane::givenBuildNumber(field), number) << field;
    EXPECT_EQ(DeployPane::displayNameOf("  "), "RYX Player");
    EXPECT_EQ(DeployPane::displayNameOf(" Pawprint "), "Pawprint");
    // The name is lowercased and its space dropped. When nothing usable is left, "app" takes its
    // place, so the id never ends at the bare prefix.
    EXPECT_EQ(QuickRun::applicationIdFor(false, "RYX Player"), std::string(QuickRun::kInstalledPrefix) + "ryxplayer");
    EXPECT_EQ(QuickRun::applicationIdFor(false, "¡¿!@#"), std::string(QuickRun::kInstalledPrefix) + "app");
    // Accented letters are dropped, not replaced by plain ones: "Café" leaves "caf" and "Ünïcode"
    // leaves "ncode".
    EXPECT_EQ(QuickRun::applicationIdFor(false, "Café \"Ünïcode\""),
              std::string(QuickRun::kInstalledPrefix) + "cafncode");
    // The name is not shortened: all 500 letters stay in the id.
    const std::string longName(500, 'a');
    EXPECT_EQ(QuickRun::applicationIdFor(false, longName), std::string(QuickRun::kInstalledPrefix) + longName);

    const TargetReadiness none = {.target = DeployTarget::wearOs, .blockers = {noWatch()}};
    const TargetReadiness ready = androidWith({destinationOf("R58M", "Pixel")});
    // The colour depends on the share that is ready: none is danger, some is warn, all is ok.
    EXPECT_EQ(DeployPane::readyPill({none, none}), std::make_pair(std::string("0 of 2 ready"), PillKind::danger));
    EXPECT_EQ(DeployPane::readyPill({ready, none}), std::make_pair(std::string("1 of 2 ready"), PillKind::warn));
    EXPECT_EQ(DeployPane::readyPill({ready}), std::make_pair(std::string("1 of 1 ready"), PillKind::ok));

    // Running needs no store targets: the list is empty and both Android kinds are still wanted.
    EXPECT_EQ(DeployPane::wanted(DeployMode::run, {}),
              (std::vector<DeployTarget>{DeployTarget::androidDevice, DeployTarget::wearOs}));
    // The iOS store adds no card here; android maps to playStore and, below, wear maps to
    // playWatch.
    EXPECT_EQ(DeployPane::wanted(DeployMode::ship, {StoreTarget::ios, StoreTarget::android}),
              (std::vector<DeployTarget>{DeployTarget::playStore}));
    EXPECT_EQ(DeployPane::wanted(DeployMode::ship, {StoreTarget::wear}),
              (std::vector<DeployTarget>{DeployTarget::playWatch}));
}

TEST(DeployPaneRules, AProbeKeepsAChosenDestinationEvenWhenItIsNoLongerUsable) {
    using Chosen = std::map<DeployTarget, std::string>;
    const std::vector<TargetReadiness> probed = {
        androidWith({destinationOf("a", "A", false, "Unauthorized"), destinationOf("b", "B")}),
        {.target = DeployTarget::wearOs,
         .destinations = {destinationOf("w1", "W1", false), destinationOf("w2", "W2", false)}},
        {.target = DeployTarget::playStore},
    };
    struct Case {
        Chosen before;
        Chosen after;
    };
    // With nothing chosen, the first usable destination wins ("b"), or the first of all when none
    // is usable ("w1"). A choice still in the list is kept even if unusable ("a", "w2"); an id
    // that has vanished ("gone") counts as no choice. The store target has no destinations and so
    // gets no entry.
    const Case cases[] = {
        {{}, {{DeployTarget::androidDevice, "b"}, {DeployTarget::wearOs, "w1"}}},
        {{{DeployTarget::androidDevice, "a"}}, {{DeployTarget::androidDevice, "a"}, {DeployTarget::wearOs, "w1"}}},
        {{{DeployTarget::androidDevice, "gone"}, {DeployTarget::wearOs, "w2"}},
         {{DeployTarget::androidDevice, "b"}, {DeployTarget::wearOs, "w2"}}},
    };
    for (const Case& test : cases) EXPECT_EQ(DeployPane::keptChoices(test.before, probed), test.after);
}

TEST(DeployPaneRules, ShipEventsBecomeTheirLogLines) {
    talvo_core::BuildStep step{"sign", "Sign"};
    // No line for a pending step, while the skipped state below does get one.
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipStep{step}), std::nullopt);
    step.state = talvo_core::StepState::skipped;
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipStep{step}), "   • Sign: skipped");
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipLog{{"adb: done"}}), "adb: done");
    // The flag in the note decides the "! " mark; the same kind of event without it is logged as
    // plain text.
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipNote{{"sync", "Tell them first.", true}}),
              "! Tell them first.");
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipNote{{"made", "Key made.", false}}), "Key made.");
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipProblem{{"build", "It broke."}}), "✗ It broke.");
    // The end of a ship adds no line of its own through this function.
    EXPECT_EQ(DeployPane::shipEventLine(talvo_core::ShipDone{}), std::nullopt);
}

TEST(RunTargetsChoose, APreferredDeviceFirstElseIosDeviceAndroidWatchSimulator) {
    const TargetReadiness simulator = {.target = DeployTarget::iosSimulator,
                                       .destinations = {destinationOf("sim", "Sim")}};
    const TargetReadiness watch = {.target = DeployTarget::wearOs, .destinations = {destinationOf("w", "Watch")}};
    const TargetReadiness phone = androidWith({destinationOf("off", "Off", false), destinationOf("p", "Phone")});
    const TargetReadiness iphone = {.target = DeployTarget::iosDevice, .destinations = {destinationOf("i", "iPhone")}};
    // The device itself is usable, so only the blocker added below can rule it out.
    TargetReadiness blocked = androidWith({destinationOf("x", "X")});
    blocked.blockers.push_back(noWatch());
    const TargetReadiness store = {.target = DeployTarget::playStore};
    struct Case {
        std::vector<TargetReadiness> list;
        std::optional<std::string> preferred;
        std::optional<std::string> chosen;
    };
    // The lists run opposite to the expected priority, so the result cannot come from list order.
    // A preferred "w" beats the iPhone, but a preferred "off" is unusable and gives way to "p". In
    // the blocked case even the preferred "x" is refused, and the store target has no device to
    // offer, so nothing is chosen.
    const Case cases[] = {
        {{simulator, watch, phone, iphone}, std::nullopt, "i"},
        {{simulator, watch, phone}, std::nullopt, "p"},
        {{simulator, watch}, std::nullopt, "w"},
        {{simulator}, std::nullopt, "sim"},
        {{simulator, watch, phone, iphone}, std::string("w"), "w"},
        {{simulator, phone}, std::string("off"), "p"},
        {{blocked, store}, std::string("x"), std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        auto chosen = RunTargets::choose(test.list, test.preferred);
        // Only the id is compared; an empty result stands for no device to run on.
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->second.id) : std::nullopt, test.chosen);
    }
}

// These are the names the board and pane pass to onNavigate, such as "Accounts" from a blocker,
// "Settings" from the bundle id notice and "Stores" from the guide link. Two names may lead to one
// section, and an unknown name gives no section instead of a default.
TEST(CockpitShellPlaces, BoardPlacesNameTheirSections) {
    EXPECT_EQ(CockpitShell::sectionForPlace("Accounts"), "accounts");
    EXPECT_EQ(CockpitShell::sectionForPlace("Credentials"), "accounts");
    EXPECT_EQ(CockpitShell::sectionForPlace("Settings"), "settings");
    EXPECT_EQ(CockpitShell::sectionForPlace("Projects"), "settings");
    EXPECT_EQ(CockpitShell::sectionForPlace("Stores"), "stores");
    EXPECT_EQ(CockpitShell::sectionForPlace("Elsewhere"), std::nullopt);
}

} // namespace
} // namespace corvane
