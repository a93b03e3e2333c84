// The apps grid through the real window: the grid with the samples (one with an icon picture) and
// the new-app slots, a new watch app from the blank template that opens in Build, a name changed in
// Settings, an icon and a splash chosen through the desktop's file dialog, the opening played, and
// the app deleted. Beside it the faults of that road: a library folder opened as a folder, a new
// file in the files list, and the start after "All apps".

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/json.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using scenario::filled;
using scenario::idOf;
using scenario::jsonAt;
using scenario::Listing;
using scenario::Scenario;
using scenario::startToPetBlue;
namespace fs = std::filesystem;

TEST(AppsRoad, ANewWatchAppOpensTakesANameAndIsDeleted) {
    Scenario s("apps", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    startToPetBlue(s);

    // petBlue given an icon of its own while the program runs: the grid shows it, decoded.
    {
        ASSERT_TRUE(filled(256, 256, 0xFFE04040).writePng((s.library() / "petBlue" / "red.png").string()).ok());
        auto record = jsonAt(s.library() / "petBlue" / "app.json");
        ASSERT_TRUE(record);
        record->set("icon", "red.png");
        ASSERT_TRUE(base::writeFile(s.library() / "petBlue" / "app.json", base::dumpJson(*record)).ok());
    }

    // All apps: the four samples and the four new-app slots.
    s.press("ctrl+shift+a");
    ASSERT_TRUE(s.waitForKey("screen-apps"));
    ASSERT_TRUE(s.waitUntil("four tiles and four slots", [](const Listing& listing) {
        return listing.find("app-tile-*").size() == 4 && listing.has("apps-new-phone") &&
               listing.has("apps-new-tablet") && listing.has("apps-new-watch") && listing.has("apps-new-desktop");
    }));
    ASSERT_TRUE(s.waitForKey("app-picture"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("apps_grid");

    // A new watch app from the blank template, made with Enter.
    ASSERT_TRUE(s.click("apps-new"));
    ASSERT_TRUE(s.waitForKey("new-app-name"));
    ASSERT_TRUE(s.waitForStillness());
    s.type("Trailhead");
    ASSERT_TRUE(s.click("new-app-kind-watch"));
    ASSERT_TRUE(s.click("new-app-template-blank"));
    ASSERT_TRUE(s.click("new-app-name"));
    s.press("Return");
    ASSERT_TRUE(s.waitFor("Trailhead's record", [&] { return !idOf(s, "Trailhead").empty(); }));
    const std::string trailhead = idOf(s, "Trailhead");
    ASSERT_TRUE(s.waitForKey("app-" + trailhead));
    ASSERT_TRUE(s.waitForKey("screen-build"));
    ASSERT_TRUE(s.waitForKey("device-body"));
    ASSERT_TRUE(s.waitForKey("editor-problems-clean"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("new_app_watch");
    const auto record = jsonAt(s.library() / "Trailhead" / "app.json");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->get("previewDevice").asString(), "Apple Watch 45mm");
    EXPECT_EQ(base::dumpJson(record->get("targets")), R"(["watch"])");
    EXPECT_NE(s.read("Documents/Talvo Apps/Trailhead/home.ryx").value_or("").find("<h1>Hello</h1>"), std::string::npos);

    // Settings: " Trail " and Enter saves "Trail".
    ASSERT_TRUE(s.click("nav-settings"));
    ASSERT_TRUE(s.waitForKey("settings-name"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("settings-name"));
    s.press("ctrl+a");
    s.type(" Trail ");
    s.press("Return");
    ASSERT_TRUE(s.waitFor("the name to be saved", [&] {
        auto saved = jsonAt(s.library() / "Trailhead" / "app.json");
        return saved && saved->get("name").asString() == "Trail";
    }));
    // The record is written before the window hears of it; once the header shows the name, the
    // switcher, which lists the apps as they are when it opens, shows it too.
    ASSERT_TRUE(s.waitForKey("nav-app-name-Trail"));
    ASSERT_TRUE(s.click("nav-switcher"));
    ASSERT_TRUE(s.waitForKey("switcher-app-Trail"));
    s.press("Escape");
    ASSERT_TRUE(s.waitForNoKey("switcher-app-Trail"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("settings_name");

    // The Launch tool beside the preview: an icon and a splash chosen through the desktop's file
    // dialog are copied under .corvane/brand/, and the mock-up shows the icon.
    const fs::path folder = s.library() / "Trailhead";
    const fs::path pictures = s.home() / "Pictures";
    fs::create_directories(pictures);
    ASSERT_TRUE(filled(96, 96, 0xFFE0A020).writePng((pictures / "trail-icon.png").string()).ok());
    ASSERT_TRUE(filled(90, 180, 0xFF2050C0).writePng((pictures / "trail-splash.png").string()).ok());
    ASSERT_TRUE(s.click("nav-build"));
    ASSERT_TRUE(s.waitForKey("tool-launch"));
    ASSERT_TRUE(s.click("tool-launch"));
    ASSERT_TRUE(s.waitForKey("launch-home-screen"));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_TRUE(s.click("opening-choose-icon"));
    ASSERT_TRUE(s.chooseInFileDialog(pictures / "trail-icon.png"));
    ASSERT_TRUE(s.waitFor("the icon in the record", [&] {
        auto saved = jsonAt(folder / "app.json");
        return saved && saved->get("icon").asString().starts_with(".corvane/brand/icon-");
    }));
    ASSERT_TRUE(s.waitForKey("opening-remove-icon"));
    ASSERT_TRUE(s.click("opening-choose-splash"));
    ASSERT_TRUE(s.chooseInFileDialog(pictures / "trail-splash.png"));
    ASSERT_TRUE(s.waitFor("the splash in the record", [&] {
        auto saved = jsonAt(folder / "app.json");
        return saved && saved->get("splashImage").asString().starts_with(".corvane/brand/splash-");
    }));
    const auto branded = jsonAt(folder / "app.json");
    ASSERT_TRUE(branded);
    for (const char* field : {"icon", "splashImage"}) {
        const fs::path copy = folder / branded->get(field).asString();
        EXPECT_TRUE(fs::is_regular_file(copy)) << copy;
        EXPECT_EQ(copy.extension(), ".png");
    }
    // The mock-up's icon is the chosen picture, decoded; the opening phone shows the splash.
    ASSERT_TRUE(s.waitUntil("the icon and the splash in the mock-ups", [](const Listing& listing) {
        return listing.has("app-picture") && listing.has("launch-splash");
    }));
    ASSERT_TRUE(s.waitForKey("opening-remove-splash"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("launch_panel");
    {
        const auto home = s.waitForKey("launch-home-screen");
        ASSERT_TRUE(home);
        EXPECT_GT(scenario::shareOfColour(s.pixels(), *home, 0xFFE0A020, 12), 0.03);
    }

    // The opening over the device: the splash covers the screen, and the app shows about 1.9 s
    // (1600 ms of splash and the 320-ms fade) later.
    ASSERT_TRUE(s.click("launch-play"));
    const auto played = scenario::Clock::now();
    const auto splash = s.waitForKey("opening-splash");
    ASSERT_TRUE(splash);
    // The splash is looked at while it shows: on a loaded machine the shot, which waits for the
    // window to stand still, can come after it has gone.
    EXPECT_TRUE(s.waitFor("the splash over the device",
                          [&] { return scenario::shareOfColour(s.pixels(), *splash, 0xFF2050C0, 12) > 0.5; }));
    s.shot("app_opening");
    ASSERT_TRUE(s.waitForNoKey("app-opening"));
    // The splash holds for its time; how late the end is seen depends on the machine's load.
    const auto shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(scenario::Clock::now() - played);
    EXPECT_GT(shownAfter.count(), 1500);
    EXPECT_LT(shownAfter.count(), 15000);
    ASSERT_TRUE(s.waitForStillness());
    s.shot("app_after_opening");

    // Delete: the folder goes, the grid shows.
    ASSERT_TRUE(s.click("nav-settings"));
    ASSERT_TRUE(s.waitForKey("app-delete"));
    ASSERT_TRUE(s.click("app-delete"));
    ASSERT_TRUE(s.waitForKey("delete-confirm"));
    ASSERT_TRUE(s.click("delete-confirm"));
    ASSERT_TRUE(s.waitFor("the folder to be gone", [&] { return !fs::exists(folder); }));
    ASSERT_TRUE(s.waitForKey("screen-apps"));
    ASSERT_TRUE(s.waitUntil("the grid without Trail",
                            [](const Listing& listing) { return listing.find("app-tile-*").size() == 4; }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("apps_after_delete");
}

// A folder of the library opened as a folder opens that app (the switcher lists it once); a new file
// shows in the files list at once; the start after "All apps" shows the grid, not an empty page.
TEST(AppsRoad, TheLibrarysFoldersNewFilesAndTheStartAfterAllApps) {
    Scenario s("apps-faults", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    startToPetBlue(s);
    const std::string atlas = idOf(s, "Atlas");

    // The library's own folder named on the command line, as a file manager opens it: the same
    // road as Open Folder.
    s.stop();
    s.start({(s.library() / "Atlas").string()});
    ASSERT_TRUE(s.waitForKey("app-" + atlas));
    ASSERT_TRUE(s.click("nav-switcher"));
    ASSERT_TRUE(s.waitForKey("switcher-app-Atlas"));
    EXPECT_EQ(s.listing().find("switcher-app-Atlas").size(), 1u);
    ASSERT_TRUE(s.waitForStillness());
    s.shot("switcher-after-open-folder");
    s.press("Escape");

    // A new file in the files list at once.
    ASSERT_TRUE(s.waitForNoKey("switcher-app-Atlas"));
    ASSERT_TRUE(s.click("tool-files"));
    ASSERT_TRUE(s.waitForKey("file-add"));
    ASSERT_TRUE(s.click("file-add"));
    ASSERT_TRUE(s.waitForKey("new-file-name"));
    ASSERT_TRUE(s.waitForStillness());
    s.type("profile");
    s.press("Return");
    ASSERT_TRUE(s.waitForKey("file-row-profile.ryx"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("new-file-listed");

    // "All apps", then the next start: the grid.
    s.press("ctrl+shift+a");
    ASSERT_TRUE(s.waitForKey("screen-apps"));
    s.stop();
    s.start();
    ASSERT_TRUE(s.waitForKey("screen-apps"));
    ASSERT_TRUE(s.waitUntil("the grid's tiles", [](const Listing& listing) {
        return listing.find("app-tile-*").size() == 4 && listing.has("apps-new-phone");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("start-after-all-apps");
}

} // namespace
