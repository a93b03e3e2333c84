// The panel strip, the fold hint, screen marks and the platform words.

#include "corvane/ui/kit/panel_strip.h"

#include "corvane/ui/kit/platform_words.h"
#include "corvane/ui/kit/screen_mark.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A collapsed panel offers "Show" and an open one "Hide". The shortcut follows after two spaces,
// and without one nothing trails the label.
TEST(PanelStrip, TooltipSaysWhatATapDoesAndTheShortcut) {
    EXPECT_EQ(PanelStrip::tooltipFor({.label = "Preview", .collapsed = true, .shortcut = keys("⌥⌘P")}),
              "Show Preview  Ctrl+Alt+P");
    EXPECT_EQ(PanelStrip::tooltipFor({.label = "Sidebar", .collapsed = false}), "Hide Sidebar");
}

TEST(PanelStrip, ATapAnywhereTogglesAndTheHintShowsUnderThePointer) {
    toolkit::HeadlessHost host({200, 400});
    int toggles = 0;
    host.pumpWidget(toolkit::Row::make({
        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
        .children = {PanelStrip::make({.label = "Sidebar",
                                       .icon = "view_sidebar_outlined",
                                       .onToggle = [&] { ++toggles; },
                                       .hintPointsLeft = true,
                                       .width = 39})},
    }));
    auto strip = toolkit::find::byKey(host, toolkit::makeKey("panel-strip-Sidebar"));
    ASSERT_EQ(strip.size(), 1u);
    // The width is the 39 asked for, while the height of 400 comes from the row stretching its
    // children to the window.
    EXPECT_EQ(strip[0].rect.width(), 39);
    EXPECT_EQ(strip[0].rect.height(), 400);
    ASSERT_EQ(toolkit::find::byKey(host, toolkit::makeKey("panel-toggle-Sidebar")).size(), 1u);

    // Reads the opacity the widget is heading for, not the value on its way there. It takes the
    // first AnimatedOpacity in the window, so the strip must remain the only source of one; at()
    // throws if there is none.
    auto hintOpacity = [&] {
        auto found = toolkit::find::byType<toolkit::AnimatedOpacity>(host);
        return static_cast<const toolkit::AnimatedOpacity&>(found.at(0).widget()).args.opacity;
    };
    EXPECT_EQ(hintOpacity(), 0.0);
    // The point is inside the 39 wide strip but well down its height, so the whole strip has to
    // react and not just a button.
    host.hoverAt({20, 300});
    host.pump(200ms);
    EXPECT_EQ(hintOpacity(), 0.5);
    host.tapAt({20, 300});
    // One tap must count once, even though the strip and its toggle are both keyed widgets at the
    // same place.
    EXPECT_EQ(toggles, 1);
    // At x = 150 the pointer is beyond the strip, so the hint fades out again.
    host.hoverAt({150, 300});
    host.pump(200ms);
    EXPECT_EQ(hintOpacity(), 0.0);
}

TEST(ScreenMark, EveryScreenHasItsOwnKey) {
    EXPECT_TRUE(ScreenMark::keyOf(Screen::run)->equals(*toolkit::makeKey("screen-run")));
    std::set<std::string> names;
    // Names go into a set, where a duplicate would vanish and leave fewer than 26. A new screen
    // therefore needs its own name and a new count here.
    for (int i = 0; i < kScreenCount; ++i) names.insert(std::string(screenName(static_cast<Screen>(i))));
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(screenName(Screen::pairing), "pairing");
    EXPECT_EQ(screenName(Screen::appSettings), "appSettings");

    toolkit::HeadlessHost host({100, 100});
    // Marking a widget adds the screen's key around it and leaves the child's own key in place, so
    // both are found.
    host.pumpWidget(ScreenMark::mark(Screen::wentLive, toolkit::SizedBox::make({.key = toolkit::makeKey("inner")})));
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("screen-wentLive")).size(), 1u);
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("inner")).size(), 1u);
}

TEST(PlatformWords, NameThisSystem) {
    EXPECT_EQ(osName(), "Linux");
    EXPECT_EQ(thisMachineTitle(), "This computer");
    EXPECT_EQ(keys("⌘O"), "Ctrl+O");
    // Ctrl is written first although the ⌥ sign precedes ⌘ in the input: the order is that of the
    // platform, not of the signs.
    EXPECT_EQ(keys("⌥⌘P"), "Ctrl+Alt+P");
}

} // namespace
} // namespace corvane
