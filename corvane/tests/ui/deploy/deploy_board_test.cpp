/*
 * Mounts DeployBoard alone in a headless host and checks what it draws and which callbacks it
 * fires. Each widget test hands show() plain data (readiness, choices, busy target, setup
 * progress); show() adds recording callbacks, and the test then looks widgets up by key or text,
 * taps them and reads the recorders. No device, store or network takes part, since the readiness
 * is written by hand. The last test calls the board's static text helpers without a host.
 */
#include "corvane/ui/deploy/deploy_board.h"

#include "base/task.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/tests/ui/deploy/deploy_fixtures.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using talvo_core::Blocker;
using talvo_core::DeployTarget;
using talvo_core::Destination;
using talvo_core::TargetReadiness;

using testing::destinationOf;

// Fills the three texts; a test then sets section, url, command or player to get the matching
// action on the tile.
Blocker blockerTitled(std::string title) { return {.title = std::move(title), .detail = "Why.", .fix = "Do this."}; }

/// The board in a host, its callbacks recorded.
class DeployBoardTest : public ::testing::Test {
protected:
    // Unmounts the board while the recorders still exist. Members are destroyed in reverse order,
    // so without this the host, declared first, would outlive the vectors and maps that the
    // board's callbacks write to.
    void TearDown() override { host.pumpWidget(toolkit::SizedBox::make({})); }

    // Callbacks are assigned here, so any that a test put in args would be overwritten; tests pass
    // data only.
    void show(DeployBoardArgs args) {
        args.onChoose = [this](DeployTarget target, const std::string& id) { choices[target] = id; };
        args.onDeploy = [this](const TargetReadiness& readiness, const std::optional<Destination>& to) {
            // An empty id stands for a deploy that came without a destination.
            deployed.emplace_back(readiness.target, to ? to->id : "");
        };
        args.onNavigate = [this](const std::string& place) { places.push_back(place); };
        args.onProbe = [this] { ++probes; };
        args.getPlayer = [this](toolkit::BuildContext&, talvo_core::PlayerFlavor flavor) -> base::Task<bool> {
            players.push_back(flavor);
            // Reports the player as fetched at once, which is what makes the board go on to
            // onProbe.
            co_return true;
        };
        args.openUrl = [this](const std::string& url) { opened.push_back(url); };
        // Anew each time: a navigator keeps the page it started with.
        host.pumpWidget(toolkit::SizedBox::make({}));
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = DeployBoard::make(std::move(args))})));
        host.pump(50ms);
    }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    // Null when the key matches no widget, matches several, or belongs to something other than a
    // FilledButton.
    const toolkit::FilledButton* button(const std::string& key) {
        auto found = toolkit::find::byKey(host, toolkit::makeKey(key));
        return found.size() == 1 ? dynamic_cast<const toolkit::FilledButton*>(&found[0].widget()) : nullptr;
    }
    // False means disabled or not found. A test that must tell these apart asserts button(key)
    // first.
    bool enabled(const std::string& key) {
        const toolkit::FilledButton* found = button(key);
        return found && found->args.onPressed != nullptr;
    }

    toolkit::HeadlessHost host{{900, 1400}};
    std::map<DeployTarget, std::string> choices;
    std::vector<std::pair<DeployTarget, std::string>> deployed;
    std::vector<std::string> places;
    std::vector<talvo_core::PlayerFlavor> players;
    std::vector<std::string> opened;
    int probes = 0;
};

TEST_F(DeployBoardTest, ATargetWithTwoBlockersShowsADangerPillADisabledButtonAndBothTiles) {
    Blocker accounts = blockerTitled("Google Play is not connected");
    accounts.section = "Accounts";
    Blocker help = blockerTitled("adb not found");
    help.url = "https://developer.android.com/tools/releases/platform-tools";
    help.command = "sudo apt install adb";
    show({.readiness = {{.target = DeployTarget::playStore, .blockers = {accounts, help}}}});
    // Either case passes, so the test does not depend on whether the pill capitalises its text.
    EXPECT_TRUE(shows("2 BLOCKERS") || shows("2 blockers"));
    EXPECT_TRUE(testing::hasKey(host, "blocker-playStore-0"));
    EXPECT_TRUE(testing::hasKey(host, "blocker-playStore-1"));
    ASSERT_NE(button("deploy-playStore"), nullptr);
    EXPECT_FALSE(enabled("deploy-playStore"));
    EXPECT_TRUE(shows("Build & upload"));
    // Two tiles but one CommandLine, because only the adb blocker carries a command.
    EXPECT_EQ(toolkit::find::byType<CommandLine>(host).size(), 1u);
    testing::tapKey(host, "blocker-playStore-0-open-Accounts");
    EXPECT_EQ(places, (std::vector<std::string>{"Accounts"}));
    // The label shows just the host of the URL, while the tap below must pass on the whole URL.
    EXPECT_TRUE(shows("Open developer.android.com"));
    testing::tapKey(host, "blocker-playStore-1-web");
    EXPECT_EQ(opened, (std::vector<std::string>{*help.url}));
}

TEST_F(DeployBoardTest, AChosenDeviceThatBecameUnusableStaysChosenWithItsReasonInDanger) {
    // The target has no blockers and "b" is usable, so it counts as ready although the chosen "a"
    // is not usable.
    show({.readiness = {{.target = DeployTarget::androidDevice,
                         .destinations = {destinationOf("a", "Pixel 8", false,
                                                        "Unlock the phone and allow USB debugging."),
                                          destinationOf("b", "Pixel 7")}}},
          .chosen = {{DeployTarget::androidDevice, "a"}}});
    EXPECT_TRUE(shows("Pixel 8 — unavailable"));
    EXPECT_TRUE(shows("Unlock the phone and allow USB debugging."));
    EXPECT_TRUE(enabled("deploy-androidDevice")) << "the button follows the target's readiness";
    testing::tapKey(host, "deploy-androidDevice");
    ASSERT_EQ(deployed.size(), 1u);
    EXPECT_EQ(deployed[0].second, "a") << "the effective destination is the chosen one";
}

TEST_F(DeployBoardTest, WithoutAChoiceTheFirstUsableDeviceIsShownAndWithoutAnyTheHint) {
    // The first card skips unusable "a" and falls back to "b". The second has no usable
    // destination, so it shows the hint and its button is off even without a blocker.
    show(
        {.readiness = {{.target = DeployTarget::androidDevice,
                        .destinations = {destinationOf("a", "Tablet", false), destinationOf("b", "Pixel 7")}},
                       {.target = DeployTarget::wearOs, .destinations = {destinationOf("w", "Galaxy Watch", false)}}}});
    EXPECT_TRUE(shows("Pixel 7"));
    EXPECT_TRUE(shows("Choose…"));
    EXPECT_TRUE(enabled("deploy-androidDevice"));
    EXPECT_FALSE(enabled("deploy-wearOs"));
}

TEST_F(DeployBoardTest, WhileOneTargetIsBusyEveryOtherButtonIsDisabledAndItSaysWorking) {
    show({.readiness = {{.target = DeployTarget::androidDevice, .destinations = {destinationOf("a", "Pixel 8")}},
                        {.target = DeployTarget::wearOs, .destinations = {destinationOf("w", "Watch")}}},
          .busy = DeployTarget::androidDevice});
    EXPECT_TRUE(shows("Working…"));
    EXPECT_FALSE(enabled("deploy-androidDevice"));
    EXPECT_FALSE(enabled("deploy-wearOs"));
    // One match, not two: the busy card has swapped this label for "Working…".
    EXPECT_EQ(toolkit::find::text(host, "Run it").size(), 1u) << "the other card keeps its label";
}

TEST_F(DeployBoardTest, AMissingPlayerOffersItsDownloadAndProbesAgainOnceFetched) {
    Blocker missing = blockerTitled("The Talvo Apps player for Android isn't on this computer yet");
    missing.player = talvo_core::PlayerFlavor::android;
    show({.readiness = {{.target = DeployTarget::androidDevice,
                         .blockers = {missing},
                         .destinations = {destinationOf("a", "Pixel 8")}}}});
    EXPECT_TRUE(shows("Get the Android player"));
    testing::tapKey(host, "get-player-android");
    // Gives the fetch a frame to finish so that the probe after it can run.
    host.pump(16ms);
    EXPECT_EQ(players, (std::vector<talvo_core::PlayerFlavor>{talvo_core::PlayerFlavor::android}));
    // Showing the board does not probe by itself, so the one probe counted comes from the fetched
    // player.
    EXPECT_EQ(probes, 1);
}

TEST_F(DeployBoardTest, ThePlayWatchShowsTheGoogleGuidesProgressUntilItIsDone) {
    const TargetReadiness watch = {.target = DeployTarget::playWatch};
    show({.readiness = {watch},
          .setup = {{DeployTarget::playWatch, {.done = 2, .next = "Make the app in Play Console", .total = 5}}}});
    EXPECT_TRUE(shows("Store setup 2 of 5 · next: Make the app in Play Console"));
    testing::tapKey(host, "deploy-open-guide-playWatch");
    EXPECT_EQ(places, (std::vector<std::string>{"Stores"}));
    // Setup with done equal to total changes the text and takes the guide link away.
    show({.readiness = {watch}, .setup = {{DeployTarget::playWatch, {.done = 5, .total = 5}}}});
    EXPECT_TRUE(shows("Store setup done (5 of 5)"));
    EXPECT_FALSE(testing::hasKey(host, "deploy-open-guide-playWatch"));
    // A target with neither blockers nor destinations is still ready here.
    EXPECT_TRUE(shows("READY") || shows("Ready"));
}

TEST(DeployBoardWords, StatusSetupAndHosts) {
    EXPECT_EQ(DeployBoard::statusText({.target = DeployTarget::playStore}), "Ready");
    // One blocker is worded in the singular; the two-blocker test above covers the plural.
    EXPECT_EQ(DeployBoard::statusText({.target = DeployTarget::playStore, .blockers = {blockerTitled("a")}}),
              "1 blocker");
    EXPECT_EQ(DeployBoard::getPlayerLabel(talvo_core::PlayerFlavor::device), "Get the iOS player");
    EXPECT_EQ(DeployBoard::hostOf("https://developer.android.com/studio"), "developer.android.com");
    // Text without a host comes back unchanged, so a link label is not left blank.
    EXPECT_EQ(DeployBoard::hostOf("not a url"), "not a url");
}

} // namespace
} // namespace corvane
