// The Accounts screen, the feedback drawer, the marketplace and the phone dialogs through the real
// window, against a loopback fake of the family's web service: the doctor's rows above the keystore
// and Play cards, and "Make one for me" making the upload key with its backup box; feedback kept
// while the service is away and sent on "Try now"; the marketplace's page and its Get button
// opening the new app in Build; "Publish to Talvo Apps" with its code and QR, cancelled with no
// failure line; ticked again, the fake's phone claims the code, Allow links it, and the linked
// dialog lists that phone; Run with a phone on adb and no player opens the get-player dialog.

#include "base/files.h"
#include "corvane/tests/tools/registry_fake.h"
#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using scenario::Environment;
using scenario::Listing;
using scenario::Scenario;

TEST(AccountsRoad, TheDoctorAndTwoCards) {
    Scenario s("accounts", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("nav-footer-accounts"));
    ASSERT_TRUE(s.waitUntil("the doctor's rows and both cards", [](const Listing& listing) {
        return listing.has("env-tool-java") && listing.has("env-tool-git") &&
               listing.has("credential-card-androidKeystore") && listing.has("credential-card-playServiceAccount");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("accounts");

    ASSERT_TRUE(s.click("upload-key-make"));
    ASSERT_TRUE(s.waitForKey("upload-key-backup"));
    // The new key is validated with keytool: its pill goes from "Checking…" to "Valid", the
    // shortest of the pills, well under the Play card's "Not validated".
    ASSERT_TRUE(s.waitUntil("the new key's pill to read Valid", [](const Listing& listing) {
        const auto key = listing.find("credential-status-androidKeystore");
        const auto play = listing.find("credential-status-playServiceAccount");
        return !key.empty() && !play.empty() && key[0].rect.width() < 0.6 * play[0].rect.width();
    }));
    ASSERT_TRUE(s.waitForStillness());
    struct stat made {};
    ASSERT_EQ(::stat((s.home() / ".talvo/keys/upload.jks").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    s.shot("accounts_key");
}

TEST(ServiceRoad, FeedbackWaitsForTheServiceAndTheMarketplaceInstallsAnApp) {
    corvane::testing::PythonFake fake("service_fake.py");
    ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
    Scenario s("service", {.width = 1920, .height = 1080, .serviceBase = fake.base()});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue(scenario::kOffline));
    ASSERT_TRUE(s.waitForStillness());

    // The fake refuses the first message (503): it is kept, and goes on "Try now".
    ASSERT_TRUE(s.click("nav-feedback"));
    ASSERT_TRUE(s.waitForKey("feedback-text"));
    ASSERT_TRUE(s.waitForStillness()); // slid in: a click during the slide may land on the scrim
    ASSERT_TRUE(s.click("feedback-text"));
    s.type("The preview is lovely.");
    ASSERT_TRUE(s.waitForStillness()); // the drawer has started and Send has taken the text
    ASSERT_TRUE(s.click("feedback-send"));
    ASSERT_TRUE(s.waitForKey("feedback-waiting"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("feedback_waiting");
    ASSERT_TRUE(s.click("feedback-retry"));
    ASSERT_TRUE(s.waitForNoKey("feedback-waiting"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("feedback_sent");
    ASSERT_TRUE(s.click("feedback-close"));
    ASSERT_TRUE(s.waitForNoKey("feedback-drawer"));

    // Straight on from Build: the closing editor puts back the engine's settings it found while
    // the marketplace opens, and the page must not care.
    ASSERT_TRUE(s.click("nav-all-apps"));
    ASSERT_TRUE(s.click("apps-market"));
    const std::optional<toolkit::Rect> page = s.waitForKey("market-page-*");
    ASSERT_TRUE(page.has_value());
    ASSERT_TRUE(s.waitForStillness());
    s.shot("market");
    // The fake's Get button, 400 × 120, stands 32 in from the page's side under its two headings.
    s.clickAt({page->left + 180, page->top + 185});
    ASSERT_TRUE(s.waitForKey("tab-index.ryx"));
    ASSERT_TRUE(s.waitForKey("editor-problems-clean"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("market_installed");
}

TEST(PhoneRoad, PairCancelPairAgainAllowAndListTheLinkedPhone) {
    corvane::testing::PythonFake fake("service_fake.py");
    ASSERT_FALSE(fake.base().empty()) << "python3 and the fake start";
    Scenario s("phones", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const Environment env = {{"TALVO_SITE", fake.base()}, {"TALVO_UPDATE_BASE", "http://127.0.0.1:9/downloads/linux"}};
    ASSERT_TRUE(s.agreeToPetBlue(env));
    ASSERT_TRUE(s.waitForStillness());

    // While the phone is awaited the run strip's progress circle turns: the window never stands still.
    ASSERT_TRUE(s.click("publish-preview-toggle"));
    ASSERT_TRUE(s.waitForKey("pairing-qr"));
    s.shotMoving("pairing", "pairing-dialog");
    ASSERT_TRUE(s.click("pairing-cancel"));
    ASSERT_TRUE(s.waitForNoKey("pairing-dialog"));
    ASSERT_TRUE(s.waitForStillness());
    EXPECT_FALSE(s.listing().has("publish-error")) << "a cancelled pairing is no failure";

    ASSERT_TRUE(s.click("publish-preview-toggle"));
    ASSERT_TRUE(s.waitForKey("pairing-allow"));
    s.shotMoving("pairing_claimed", "pairing-dialog");
    ASSERT_TRUE(s.click("pairing-allow"));
    ASSERT_TRUE(s.waitForNoKey("pairing-dialog"));
    // The publish the allowed pairing starts may begin after the window first stands still, and
    // the linked phones' button takes no click while it runs: its end is waited for.
    ASSERT_TRUE(s.waitForKey("publish-published"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("publish-linked"));
    ASSERT_TRUE(s.waitForKey("linked-device-p1"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("linked");
}

TEST(PhoneRoad, RunWithAPhoneAndNoPlayerOpensTheGetPlayerDialog) {
    Scenario s("get-player", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    // A python3 adb first on PATH: one authorised phone.
    const fs::path tools = s.home() / "tools";
    fs::create_directories(tools);
    ASSERT_TRUE(base::writeFile(tools / "adb", R"(#!/usr/bin/env python3
import sys
args = sys.argv[1:]
if args[:2] == ["devices", "-l"]:
    print("List of devices attached")
    print("P1 device product:shiba model:Pixel_8 device:shiba transport_id:1")
elif "getprop" in args:
    print("[ro.product.model]: [Pixel 8]")
    print("[ro.build.version.sdk]: [34]")
)")
                    .ok());
    fs::permissions(tools / "adb", fs::perms::owner_all);
    Environment env = scenario::kOffline;
    env.emplace_back("PATH",
                     tools.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"));
    ASSERT_TRUE(s.agreeToPetBlue(env));
    ASSERT_TRUE(s.waitUntil("the phone in the run strip", [](const Listing& listing) {
        return listing.has("editor-run") && !listing.has("run-unplugged");
    }));
    ASSERT_TRUE(s.click("editor-run"));
    ASSERT_TRUE(s.waitForKey("get-player-go"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("get_player");
}

} // namespace
