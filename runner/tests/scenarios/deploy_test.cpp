// Run and Ship through the real window, with a python3 adb first on PATH (a USB phone and an
// emulator) and a dummy Android player: Run shows its two cards, "1 of 2 ready" and the Apple
// Watch note; "Run it" on the phone installs the player (the fake adb receives the install and the
// start with the app's address), and 20 s later, with no request from the phone, the phone check
// speaks; Ship without a bundle id says so, and "Open Settings" opens the app's settings. There the
// app gets a bundle id, Accounts makes an upload key, and Ship with "Upload after build" off builds
// the bundle from a stand-in store player and records a draft release.

#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/services/projects/ledger.h"
#include "corvane/services/projects/store_records.h"
#include "runner/tests/scenarios/scenario.h"
#include "talvo_core/tests/tools/store_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using scenario::Environment;
using scenario::Listing;
using scenario::Scenario;

TEST(DeployRoad, RunOnThePhoneThenShipWithoutABundleIdThenBuildWithoutUpload) {
    Scenario s("deploy", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const std::filesystem::path players = s.home() / "pinned-players";
    std::filesystem::create_directories(players);
    ASSERT_TRUE(base::writeFile((players / "talvoapps-player.apk").string(), "a player").ok());
    for (const char* store : {"talvoapps-store-android.aab", "talvoapps-store-android-noads.aab"})
        talvo_core::testing::writeStorePlayer((players / store).string());
    const std::filesystem::path calls = s.home() / "adb-calls.jsonl";
    const char* path = std::getenv("PATH");
    Environment env = scenario::kOffline;
    env.emplace_back("PATH", std::string(base::testing::sourceDir()) +
                                 "/corvane/tests/fixtures/fake_adb:" + (path ? path : "/usr/bin:/bin"));
    env.emplace_back("RYX_PLAYER_DIR", players.string());
    env.emplace_back("FAKE_ADB_LOG", calls.string());
    env.emplace_back("ANDROID_HOME", "-");
    env.emplace_back("ANDROID_SDK_ROOT", "-");
    ASSERT_TRUE(s.agreeToPetBlue(env));
    ASSERT_TRUE(s.waitForStillness());

    ASSERT_TRUE(s.click("nav-run"));
    ASSERT_TRUE(s.waitUntil("both Run cards, the pill and the Apple Watch note", [](const Listing& listing) {
        return listing.has("deploy-card-androidDevice") && listing.has("deploy-card-wearOs") &&
               listing.has("deploy-ready") && listing.has("deploy-apple-watch-note");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("run_board");

    ASSERT_TRUE(s.click("deploy-androidDevice"));
    ASSERT_TRUE(s.program().waitForLog("[Deploy] ✓ Running on Pixel 8 · Android · API 34."));
    const std::string adb = s.read("adb-calls.jsonl").value_or("");
    EXPECT_NE(adb.find(R"(["-s", "R58M123", "install", "-r", "-t")"), std::string::npos) << adb;
    EXPECT_NE(adb.find(R"("am", "start")"), std::string::npos) << adb;
    EXPECT_NE(adb.find("/home.ryx"), std::string::npos) << "the start carries the app's address: " << adb;
    EXPECT_NE(s.program().log().find("[Deploy] ── Running \"petBlue\" on Pixel 8 · Android · API 34 ──"),
              std::string::npos);
    ASSERT_TRUE(s.waitForStillness());
    s.shot("run_log");

    ASSERT_TRUE(s.program().waitForLog("[Deploy] The phone hasn't loaded anything from this computer yet.", 40s));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("run_phone_check");

    ASSERT_TRUE(s.click("nav-ship"));
    ASSERT_TRUE(s.waitForKey("ship-source-settings"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("ship_board");
    ASSERT_TRUE(s.click("ship-source-settings"));
    ASSERT_TRUE(s.waitForKey("screen-appSettings"));

    ASSERT_TRUE(s.click("settings-bundle"));
    s.type("dev.ann.petblue");
    s.press("Return");
    ASSERT_TRUE(s.click("nav-footer-accounts"));
    // The environment doctor's rows arrive after the pane and push the key's card down.
    ASSERT_TRUE(s.waitForKey("env-tool-git"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("upload-key-make"));
    ASSERT_TRUE(s.waitForKey("upload-key-backup", 60s));
    ASSERT_TRUE(s.click("nav-ship"));
    // With the bundle id and the upload key, Google Play's connection is the one blocker left.
    ASSERT_TRUE(s.waitUntil("the one blocker of an upload", [](const Listing& listing) {
        return listing.has("blocker-playStore-0") && !listing.has("blocker-playStore-1");
    }));
    // Without Google Play connected only an upload is blocked: with uploading off the card is ready.
    ASSERT_TRUE(s.click("ship-upload"));
    ASSERT_TRUE(s.waitForNoKey("blocker-playStore-0"));
    ASSERT_TRUE(s.waitForStillness());
    // The build number the no-store-key stop asks for is given beside the upload switch.
    ASSERT_TRUE(s.click("ship-build-number"));
    s.type("3");
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("deploy-playStore"));
    ASSERT_TRUE(s.program().waitForLog("[Deploy] ✓ Built ", 120s));
    EXPECT_NE(s.program().log().find("-3.aab"), std::string::npos) << "built with the number given";
    EXPECT_NE(s.program().log().find("[Deploy] ── Building for Google Play ──"), std::string::npos);
    ASSERT_TRUE(s.waitForStillness());
    s.shot("ship_built");

    // The Ship options at the default window, in the light appearance and then the dark one.
    ASSERT_TRUE(s.resize({1280, 720}));
    ASSERT_TRUE(s.waitForKey("ship-build-number"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("ship_1280_light");
    s.stop();
    {
        const std::filesystem::path stored = s.home() / ".local/share/dev.corvane.Corvane/preferences.json";
        auto preferences = base::parseJson(base::readFile(stored).valueOr("{}"));
        ASSERT_TRUE(preferences.ok());
        preferences->set("appearance", "dark");
        ASSERT_TRUE(base::writeFile(stored, base::dumpJson(*preferences)).ok());
    }
    s.start();
    ASSERT_TRUE(s.click("nav-ship"));
    ASSERT_TRUE(s.waitForKey("ship-build-number"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("ship_1920_dark");
    ASSERT_TRUE(s.resize({1280, 720}));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("ship_1280_dark");

    std::filesystem::path ledgerFile;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(s.home()))
        if (entry.path().filename() == "corvane.db") ledgerFile = entry.path();
    ASSERT_FALSE(ledgerFile.empty());
    const auto ledger = base::runTask(corvane::Ledger::open(ledgerFile.string()));
    const std::vector<corvane::Release> releases = base::runTask(ledger->allReleases());
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].status, corvane::ReleaseStatus::draft);
    EXPECT_EQ(releases[0].buildNumber, 3) << "the number given, not the store's";
    EXPECT_EQ(releases[0].track, "internal");
}

} // namespace
