// What floats in an overlay beside another widget (a menu, a tip, a hero's flight) lands beside it
// on screen when the overlay sits neither at the window's origin nor at its scale, as a navigator
// inside a drawn device does.

#include "toolkit/controls/hero.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/tests/placed_area.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

using testing::expectNearRect;
using testing::Placing;

// Larger than any box the tests place. The width also sets the edge a menu must stay inside: a
// panel that ends at 300 has its items ending at 299.
constexpr Size kArea{300, 400}; // the overlay's own size, in its own coordinates

// Gives the tests one overlay size, so between cases only the position and scale in `p` differ.
WidgetPtr placed(const Placing& p, WidgetPtr child) { return testing::placedArea(p, kArea, std::move(child)); }

/// A coloured box of `size` with its top-left corner at `at`, inside its parent.
WidgetPtr boxAt(const std::string& name, Offset at, Size size) {
    // Align puts the box at the top left of what the padding leaves, so `at` alone decides its
    // corner in the parent's coordinates.
    return Padding::make(
        {.padding = EdgeInsets::only(at.dx, at.dy, 0, 0),
         .child = Align::make({.alignment = Alignment::topLeft(),
                               .child = SizedBox::make({.key = makeKey(name),
                                                        .width = size.width,
                                                        .height = size.height,
                                                        .child = ColoredBox::make({.color = Color(0xFF336699)})})})});
}

/// The rectangle on screen of the last widget found under `key` or showing `text`.
Rect onScreen(const std::vector<FoundWidget>& found) {
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // An empty result records the failure and gives a zero rectangle, so the caller goes on
    // without reading `back()` of nothing.
    EXPECT_FALSE(found.empty());
    return found.empty() ? Rect{} : globalRectOf(*found.back().element);
}

class OverlayPlacement : public ::testing::TestWithParam<Placing> {
protected:
    // Takes the first Navigator in the tree and casts its element and state unchecked, so a tree
    // holding one must have been pumped before this is called.
    NavigatorState* navigator() {
        return static_cast<NavigatorState*>(
            static_cast<StatefulElement*>(find::byType<Navigator>(host).front().element)->state());
    }
    HeadlessHost host{{800, 600}};
};

// Maps a known local rectangle to the window by hand and expects globalToLocal to undo it. With
// the area at (100, 50) and a scale of 0.5, the local (40, 80, 60, 20) becomes (120, 90, 30, 10)
// on screen and must come back unchanged.
TEST_P(OverlayPlacement, AWindowRectangleComesIntoTheOverlaysOwnCoordinates) {
    const Placing& p = GetParam();
    auto key = makeGlobalKey<OverlayState>();
    host.pumpWidget(placed(p, Overlay::make({.key = key})));
    const OverlayState& overlay = *key->currentState();
    // The overlay's size is in its own units, so it stays 300 by 400 at whatever scale it is
    // drawn.
    ASSERT_EQ(overlay.size(), kArea);
    const Rect local = Rect::fromLTWH(40, 80, 60, 20);
    const Rect global = Rect::fromLTWH(p.at.dx + 40 * p.scale, p.at.dy + 80 * p.scale, 60 * p.scale, 20 * p.scale);
    expectNearRect(overlay.globalToLocal(global), local, p.name);
    const Offset point = overlay.globalToLocal(global.topLeft());
    EXPECT_NEAR(point.dx, 40, 1e-9) << p.name;
    EXPECT_NEAR(point.dy, 80, 1e-9) << p.name;
}

TEST_P(OverlayPlacement, AMenuOpensJustBelowItsAnchorOnScreen) {
    const Placing& p = GetParam();
    host.pumpWidget(placed(p, Navigator::make({.home = boxAt("button", {40, 80}, {60, 20})})));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    // The anchor is handed to showMenu in window coordinates, so the menu has to convert it into
    // the overlay's own.
    const Rect anchor = globalRectOf(button);
    showMenu(button,
             {.anchor = anchor, .items = {MenuItem{.label = "Copy", .value = "copy", .key = makeKey("first")}}});
    // Settling runs the opening to its end, so the item is measured at rest.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    const Rect item = onScreen(find::byKey(host, makeKey("first")));
    // The panel's 4-point padding and its 1-point border stand between the anchor and the item.
    EXPECT_NEAR(item.top, anchor.bottom + 5 * p.scale, 0.5) << p.name;
    // Sideways just the border counts. The offsets are in overlay units, so they grow with the
    // scale: at a scale of 2 the item starts 2 pixels right of the anchor and 10 below it.
    EXPECT_NEAR(item.left, anchor.left + p.scale, 0.5) << p.name;
}

TEST_P(OverlayPlacement, AMenuNearTheOverlaysRightEdgeStaysInsideIt) {
    const Placing& p = GetParam();
    // Opened at 260, a menu 120 wide would reach 380 in an overlay 300 wide, so it has to move
    // left until its right edge is at 300.
    host.pumpWidget(placed(p, Navigator::make({.home = boxAt("button", {260, 80}, {30, 20})})));
    BuildContext& button = *find::byKey(host, makeKey("button")).front().element;
    showMenu(button, {.anchor = globalRectOf(button),
                      .items = {MenuItem{.label = "Copy", .value = "copy", .key = makeKey("first")}},
                      .width = 120});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    const Rect item = onScreen(find::byKey(host, makeKey("first")));
    // The item ends one unit short of the overlay's edge because the panel's border lies between
    // them.
    EXPECT_NEAR(item.right, p.at.dx + (kArea.width - 1) * p.scale, 0.5) << p.name;
}

TEST_P(OverlayPlacement, ATipShowsJustBelowItsChildOnScreen) {
    const Placing& p = GetParam();
    host.pumpWidget(placed(
        p, Navigator::make(
               {.home = Padding::make(
                    {.padding = EdgeInsets::only(40, 80, 0, 0),
                     .child = Align::make(
                         {.alignment = Alignment::topLeft(),
                          .child = Tooltip::make(
                              {.message = "Save file",
                               .waitDuration = 100ms,
                               .child = SizedBox::make({.key = makeKey("target"), .width = 40, .height = 40})})})})})));
    const Rect target = onScreen(find::byKey(host, makeKey("target")));
    host.hoverAt(target.center());
    // 150 ms is past the tip's 100 ms wait. One more frame follows before the tip is measured.
    host.pump(150ms);
    host.pumpFrame();
    const Rect tip = onScreen(find::byKey(host, makeKey("tooltip")));
    // The target's bottom is at 120 in the overlay, so the tip starts at 124 there, which is 4
    // times the scale below it on screen.
    EXPECT_NEAR(tip.top, target.bottom + 4 * p.scale, 0.5) << p.name;
    EXPECT_NEAR(tip.left, target.left, 0.5) << p.name;
}

TEST_P(OverlayPlacement, AHerosFlightIsDrawnWhereItFliesOnScreen) {
    const Placing& p = GetParam();
    auto heroes = std::make_shared<HeroController>();
    // Both pages build their hero here with the same tag, which is what pairs them into one flight
    // when the second page is pushed.
    auto heroAt = [](Offset at, double side) {
        return Padding::make(
            {.padding = EdgeInsets::only(at.dx, at.dy, 0, 0),
             .child = Align::make(
                 {.alignment = Alignment::topLeft(),
                  .child = Hero::make(
                      {.tag = "photo",
                       .child = SizedBox::make({.key = makeKey("photo"), .width = side, .height = side})})})});
    };
    // The controller is also the navigator's observer, which lets it learn of the push and start
    // the flight.
    host.pumpWidget(placed(p, Navigator::make({.observers = {heroes}, .home = heroAt({10, 20}, 40)})));
    const Rect source = onScreen(find::byKey(host, makeKey("photo")));
    navigator()->push(PageRoute::make({.builder = [heroAt](BuildContext&) { return heroAt({150, 250}, 120); }}));
    host.pump();
    // Stops the test if no flight has begun, since the optional is dereferenced next.
    ASSERT_TRUE(heroes->flightRect("photo"));
    expectNearRect(*heroes->flightRect("photo"), source, "the flight starts on the source");
    host.pump();
    // Compares what is drawn with what the controller reports. The pages and the shuttle can share
    // the key, and onScreen takes the last match.
    expectNearRect(onScreen(find::byKey(host, makeKey("photo"))), source, "the shuttle is drawn there");
    host.pump(150ms);
    const Rect middle = *heroes->flightRect("photo");
    // The target page's hero lies further right, at 150 against 10, so partway through the flight
    // the left edge must have moved right.
    EXPECT_GT(middle.left, source.left) << p.name;
    expectNearRect(onScreen(find::byKey(host, makeKey("photo"))), middle, p.name);
}

// Runs each test above once for each entry of kPlacings, named by placingName.
INSTANTIATE_TEST_SUITE_P(Placings, OverlayPlacement, ::testing::ValuesIn(testing::kPlacings), testing::placingName);

} // namespace
} // namespace toolkit
