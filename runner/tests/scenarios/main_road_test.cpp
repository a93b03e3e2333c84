// The main road through the real window after the first start: each sample in Build with its
// preview and no finding, an edit typed into the code that reaches the disk and the preview, the
// window made smaller, and an app without a `<config>` after the dark samples.

#include "runner/tests/scenarios/sample_road.h"
#include "runner/tests/scenarios/scenario.h"

#include "talvo_core/src/format/ryx_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using scenario::idOf;
using scenario::Listing;
using scenario::region;
using scenario::Scenario;
using scenario::shownApp;
using scenario::startToPetBlue;
namespace fs = std::filesystem;

/// Waits until the window stands still and the preview's device shows a picture that has stopped
/// changing (the editor's caret blinks beside it, so only the device's pixels are compared).
bool waitForSteadyPreview(Scenario& s) {
    if (!s.waitForStillness()) return false;
    std::vector<std::uint32_t> before;
    return s.waitFor("the preview to settle", [&] {
        auto device = s.listing().find("device-body");
        if (device.empty()) return false;
        std::vector<std::uint32_t> now = region(s.pixels(), device.front().rect);
        const bool same = !before.empty() && now == before;
        before = std::move(now);
        return same;
    });
}

/// Opens an app through the rail's app switcher and waits for it in Build, its key `key`.
void switchTo(Scenario& s, const std::string& app, const std::string& key) {
    ASSERT_TRUE(s.click("nav-switcher"));
    ASSERT_TRUE(s.click("switcher-app-" + app));
    ASSERT_TRUE(s.waitForKey(key));
    ASSERT_TRUE(s.waitForKey("device-body"));
}

/// The average brightness of the preview's screen, inside the device's frame.
double previewBrightness(Scenario& s) {
    const auto device = s.listing().find("device-body");
    if (device.empty()) return -1;
    return scenario::brightness(s.pixels(), device.front().rect.deflate(40));
}

// Each sample opens with no finding and its preview shows it (the screenshots show every part).
// An app without a `<config>` opened after a dark sample previews in the light default, not in the
// appearance the app before it set.
TEST(MainRoad, EverySampleChecksCleanAndAnAppWithoutConfigPreviewsLight) {
    Scenario s("samples", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue());
    ASSERT_TRUE(waitForSteadyPreview(s));
    s.shot("petBlue");
    for (const std::string app : {"Atlas", "Pulse", "Console"}) {
        switchTo(s, app, s.appKey(app));
        ASSERT_TRUE(s.waitForKey("editor-problems-clean")) << app;
        ASSERT_TRUE(waitForSteadyPreview(s));
        s.shot(app);
        // The dark samples paint their page dark.
        EXPECT_LT(previewBrightness(s), 90) << app;
    }
    s.stop();

    // A folder of the user's own, opened from the command line of the next start, after the
    // last-open dark sample.
    const fs::path plain = s.home() / "Plain";
    fs::create_directories(plain);
    std::ofstream(plain / "home.ryx") << "<app>\n  <screen>\n    <main>\n      <box style=\"p-20\">\n"
                                         "        <h1>Plain</h1>\n        <p>No config here.</p>\n"
                                         "      </box>\n    </main>\n  </screen>\n</app>\n";
    const std::string console = s.appKey("Console");
    s.start({plain.string()});
    std::string plainKey;
    ASSERT_TRUE(s.waitUntil("the plain app to open", [&](const Listing& listing) {
        plainKey = shownApp(listing);
        return !plainKey.empty() && plainKey != console && listing.has("device-body");
    }));
    ASSERT_TRUE(waitForSteadyPreview(s));
    EXPECT_GT(previewBrightness(s), 160);

    // Dark Console, then the plain app again in the same run.
    switchTo(s, "Console", console);
    ASSERT_TRUE(waitForSteadyPreview(s));
    EXPECT_LT(previewBrightness(s), 90);
    switchTo(s, "Plain", plainKey);
    ASSERT_TRUE(waitForSteadyPreview(s));
    s.shot("plain-after-dark");
    EXPECT_GT(previewBrightness(s), 160) << "the app without <config> previews in the appearance of the app before it";
}

// A word typed into the code (through the input method, as a person types) is saved to disk and
// shown by the preview; the window made smaller keeps the editor and the preview.
TEST(MainRoad, TypingReachesTheDiskAndThePreviewAndTheWindowShrinks) {
    Scenario s("typing", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_TRUE(s.agreeToPetBlue());
    ASSERT_TRUE(waitForSteadyPreview(s));
    const auto device = s.listing().find("device-body");
    ASSERT_FALSE(device.empty());
    const scenario::XDisplay::Pixels before = s.pixels();

    // The line of the greeting, found on disk; the caret goes there from the top with the keys.
    const fs::path home = fs::path("Documents/Talvo Apps/petBlue/home.ryx");
    // The editor shows the text tidied, so the lines are counted in the tidied text.
    const std::string text = talvo_core::formatRyxAt(s.read(home).value_or(""), 0).first;
    const std::size_t greeting = text.find("Good morning, Biscuit</p>");
    ASSERT_NE(greeting, std::string::npos);
    const auto line = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(greeting), '\n');
    ASSERT_TRUE(s.click("editor-code"));
    s.press("ctrl+Home");
    for (int i = 0; i < line; ++i) s.press("Down");
    s.press("End");
    for (int i = 0; i < 4; ++i) s.press("Left"); // before "</p>"
    s.type(" and Rex");
    ASSERT_TRUE(s.waitFor("the typed words to be saved", [&] {
        return s.read(home).value_or("").find("Good morning, Biscuit and Rex</p>") != std::string::npos;
    }));
    const std::vector<std::uint32_t> shown = region(before, device.front().rect);
    ASSERT_TRUE(s.waitFor("the preview to show the typed words",
                          [&] { return region(s.pixels(), device.front().rect) != shown; }));
    ASSERT_TRUE(waitForSteadyPreview(s));
    ASSERT_TRUE(s.waitForKey("editor-problems-clean"));
    s.shot("typed");

    ASSERT_TRUE(s.resize({1280, 720}));
    ASSERT_TRUE(waitForSteadyPreview(s));
    s.shot("smaller-window");
    // The code (as tall as its text, under a scroll view) starts inside the window and fits its
    // width; the device fits whole.
    const Listing listing = s.listing();
    for (const std::string key : {"editor-code", "device-body"}) {
        const auto found = listing.find(key);
        ASSERT_FALSE(found.empty()) << key;
        const toolkit::Rect r = found.front().rect;
        const bool whole = key == "device-body" ? r.bottom <= 720 : r.top < 720;
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 1280 && r.width() > 100 && whole)
            << key << " at " << r.left << "," << r.top << " " << r.width() << "x" << r.height();
    }
}

} // namespace
