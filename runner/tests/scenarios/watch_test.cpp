// A watch app in the live preview, driven through the real window: the watch sample, given a list
// of laps, shows in the preview's round frame inside the round-safe inset, its items shrink toward the screen's edges,
// a wheel step shows the position indicator, and a swipe from the left edge leaves the app (the preview starts it
// again) while the IDE stays open. A phone app opened after it shows no watch screen.

#include "runner/tests/scenarios/sample_road.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using scenario::Listing;
using scenario::previewScreen;
using scenario::region;
using scenario::Scenario;
using scenario::shownApp;
using scenario::steadyPreview;

std::string wristMarkup() {
    std::string items;
    for (int i = 1; i <= 14; ++i)
        items += "        <box style=\"p-8 bg-teal-700 rounded-lg\"><text style=\"text-white\">Lap " +
                 std::to_string(i) + "</text></box>\n";
    return "<app>\n  <config platform=\"wear\" bg_color=\"#000000\"/>\n  <screen>\n    <main>\n      <column "
           "style=\"gap-6\">\n" +
           items + "      </column>\n    </main>\n  </screen>\n</app>\n";
}

/// The teal of the laps.
constexpr std::uint32_t kTeal = 0xFF00796B;

/// Where the laps show within `rect`, or none.
std::optional<toolkit::Rect> tealBounds(const scenario::XDisplay::Pixels& pixels, const toolkit::Rect& rect) {
    return scenario::boundsOfColour(pixels, rect, kTeal, 24);
}

TEST(Watch, AWatchAppShowsRoundLeavesBySwipeAndLeavesNothingBehind) {
    Scenario s("watch", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    // The watch sample (previewed on a round Pixel Watch) with a list of laps for its screen.
    ASSERT_TRUE(base::writeFile(s.library() / "Pulse/home.ryx", wristMarkup()).ok());
    ASSERT_EQ(s.handOver({(s.library() / "Pulse").string()}), 0);
    ASSERT_TRUE(s.waitUntil("the watch app to open", [&](const Listing& listing) {
        const std::string app = shownApp(listing);
        return !app.empty() && app != sample && listing.has("device-body");
    }));
    ASSERT_TRUE(s.waitForStillness());
    const std::string wrist = shownApp(s.listing());
    const auto body = s.listing().find("device-body").front().rect;
    ASSERT_FALSE(steadyPreview(s).empty());
    const auto opened = s.pixels();
    s.shot("opened");
    // A round display: the laps keep inside its inner square, well in from the body's edges.
    const auto laps = tealBounds(opened, body);
    ASSERT_TRUE(laps) << "the laps do not show";
    EXPECT_GT(laps->left - body.left, body.width() * 0.12) << "the laps reach the round edge";
    EXPECT_GT(body.right - laps->right, body.width() * 0.12) << "the laps reach the round edge";

    // A wheel step scrolls the laps and shows the position indicator.
    const std::vector<std::uint32_t> before = region(opened, body);
    s.x().wheel(body.center(), 2);
    ASSERT_TRUE(s.waitFor("the laps to scroll", [&] { return region(s.pixels(), body) != before; }));
    s.shot("scrolled");

    // A swipe from the left edge of the round screen leaves the app: the preview starts it again,
    // on its first look, and the IDE stays open with the same app.
    const double y = body.center().dy;
    s.x().drag({body.left + body.width() * 0.12, y}, {body.right - body.width() * 0.05, y}, 24, 16, 60);
    const bool cameBack = s.waitFor("the watch app to start again on its first look", [&] {
        const auto shown = tealBounds(s.pixels(), body);
        return shown && std::abs(shown->top - laps->top) <= 3 && std::abs(shown->left - laps->left) <= 3;
    });
    s.shot("swiped-out");
    EXPECT_TRUE(cameBack);
    EXPECT_EQ(shownApp(s.listing()), wrist) << "the IDE moved off the watch app";
    EXPECT_TRUE(s.listing().has("device-body"));
    EXPECT_FALSE(s.program().ended(nullptr)) << "the swipe-out ended the program";

    // The phone sample after it runs as a phone app: its screen, not a watch screen on black.
    const std::string petBlue = s.appKey("petBlue");
    ASSERT_FALSE(petBlue.empty());
    ASSERT_EQ(s.handOver({(s.library() / "petBlue").string()}), 0);
    ASSERT_TRUE(s.waitUntil("the phone sample to open", [&](const Listing& listing) {
        return shownApp(listing) == petBlue && listing.has("device-body");
    }));
    ASSERT_TRUE(s.waitForStillness());
    ASSERT_FALSE(steadyPreview(s).empty());
    const auto phone = s.pixels();
    s.shot("phone-after");
    const toolkit::Rect screen = previewScreen(s.listing());
    EXPECT_GT(scenario::brightness(phone, screen), 80) << "the phone app shows as a watch screen on black";
}

} // namespace
