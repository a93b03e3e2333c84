/*
 * Drives scaffolds, drawers and snack bars in a headless 800 by 600 window and checks where they
 * land and how they close. Each test pumps a widget tree, changes it through a state object or a
 * tap, moves time on, then looks widgets up by key or text. The states are reached through global
 * keys, so the tree must be pumped before they are used. A plain pump stops at a chosen moment of
 * an animation, while pumpAndSettle runs it to its end. The messenger tests share a fixture that
 * records each closed bar with its reason, in order.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/scaffold.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// A side left out is for the scaffold to decide: a bar given just a height of 56 comes out 800
// wide, and a body given neither fills its slot.
WidgetPtr scaffoldBox(const std::string& name, std::optional<double> w = std::nullopt,
                      std::optional<double> h = std::nullopt) {
    return SizedBox::make(
        {.key = makeKey(name), .width = w, .height = h, .child = ColoredBox::make({.color = Color(0xFF336699)})});
}

// A missing widget gives a zero rectangle, so a comparison with a real slot fails instead of
// reading an empty result.
Rect rectOf(HeadlessHost& host, const std::string& name) {
    auto found = find::byKey(host, makeKey(name));
    return found.empty() ? Rect{} : found.back().rect;
}

TEST(ScaffoldTest, LaysOutItsSlots) {
    HeadlessHost host{{800, 600}};
    host.pumpWidget(Scaffold::make({.appBar = scaffoldBox("bar", std::nullopt, 56),
                                    .body = scaffoldBox("body"),
                                    .floatingActionButton = scaffoldBox("fab", 56, 56),
                                    .bottomNavigationBar = scaffoldBox("bottom", std::nullopt, 48)}));
    EXPECT_EQ(rectOf(host, "bar"), Rect::fromLTWH(0, 0, 800, 56));
    // The body gets what the bars leave: 600 - 56 - 48 = 496, starting under the top bar.
    EXPECT_EQ(rectOf(host, "body"), Rect::fromLTWH(0, 56, 800, 496));
    EXPECT_EQ(rectOf(host, "bottom"), Rect::fromLTWH(0, 552, 800, 48));
    // The button keeps 16 from the right edge and from the bottom bar: 800 - 56 - 16 = 728 across
    // and 552 - 56 - 16 = 480 down.
    EXPECT_EQ(rectOf(host, "fab"), Rect::fromLTWH(728, 480, 56, 56));

    host.pumpWidget(Scaffold::make(
        {.appBar = scaffoldBox("bar", std::nullopt, 56), .body = scaffoldBox("body"), .extendBodyBehindAppBar = true}));
    EXPECT_EQ(rectOf(host, "bar"), Rect::fromLTWH(0, 0, 800, 56));
    // The app bar keeps its place while the body starts at the top, behind it, and takes the full
    // height.
    EXPECT_EQ(rectOf(host, "body"), Rect::fromLTWH(0, 0, 800, 600));

    // A body extended under the bottom bar reaches the bottom edge; the button stands above the bar.
    host.pumpWidget(Scaffold::make({.body = scaffoldBox("body"),
                                    .floatingActionButton = scaffoldBox("fab", 56, 56),
                                    .extendBody = true,
                                    .bottomNavigationBar = scaffoldBox("bottom", std::nullopt, 48)}));
    EXPECT_EQ(rectOf(host, "body"), Rect::fromLTWH(0, 0, 800, 600));
    EXPECT_EQ(rectOf(host, "bottom"), Rect::fromLTWH(0, 552, 800, 48));
    EXPECT_EQ(rectOf(host, "fab"), Rect::fromLTWH(728, 480, 56, 56));
}

struct DrawerCase {
    bool end;
    // The panel is 300 wide. The start drawer slides from -300 to 0 and is at -150 halfway; the
    // end drawer slides from 800 to 500 and is at 650.
    double halfwayLeft; // the panel's left edge halfway through the slide
    double openLeft;
};

class DrawerTest : public ::testing::TestWithParam<DrawerCase> {};

TEST_P(DrawerTest, OpensThroughItsKeyAndClosesOnAScrimTap) {
    const DrawerCase c = GetParam();
    HeadlessHost host{{800, 600}};
    auto key = makeGlobalKey<ScaffoldState>();
    // Both drawers are present in each case, so opening one also shows that the calls address the
    // right side.
    host.pumpWidget(Scaffold::make({.key = key,
                                    .body = scaffoldBox("body"),
                                    .drawer = scaffoldBox("drawer"),
                                    .endDrawer = scaffoldBox("end"),
                                    .drawerWidth = 300,
                                    .drawerDuration = 200ms}));
    const std::string name = c.end ? "end" : "drawer";
    // A closed drawer is absent from the tree, not merely moved out of view.
    EXPECT_TRUE(find::byKey(host, makeKey(name)).empty());
    c.end ? key->currentState()->openEndDrawer() : key->currentState()->openDrawer();
    // The state reports open at once, before a frame has drawn the panel.
    EXPECT_TRUE(c.end ? key->currentState()->isEndDrawerOpen() : key->currentState()->isDrawerOpen());
    // This frame starts the slide, so the 100 ms after it are half of the 200 ms duration. The
    // tolerance of 12 allows for frame timing.
    host.pumpFrame();
    host.pump(100ms);
    EXPECT_NEAR(rectOf(host, name).left, c.halfwayLeft, 12);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(rectOf(host, name), Rect::fromLTWH(c.openLeft, 0, 300, 600));

    host.tapAt({c.openLeft + 150, 300}); // on the drawer: stays open
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(find::byKey(host, makeKey(name)).empty());
    // The point must miss the open panel: 100 is left of the end drawer at 500, and 700 is right
    // of the start drawer, which ends at 300.
    host.tapAt({c.end ? 100.0 : 700.0, 300}); // on the scrim
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(find::byKey(host, makeKey(name)).empty());
    EXPECT_FALSE(key->currentState()->isDrawerOpen() || key->currentState()->isEndDrawerOpen());
}

INSTANTIATE_TEST_SUITE_P(Sides, DrawerTest, ::testing::Values(DrawerCase{false, -150, 0}, DrawerCase{true, 650, 500}));

struct MessengerFixture : ::testing::Test {
    // SetUp runs after the members below are constructed, so `host` and `key` are ready here, and
    // messenger() has a state to return once it is done.
    void SetUp() override { host.pumpWidget(ScaffoldMessenger::make({.key = key, .child = scaffoldBox("page")})); }
    ScaffoldMessengerState& messenger() { return *key->currentState(); }
    void show(const std::string& text, Duration duration = 1s) {
        // The callback copies `text`, because it runs long after show() has returned.
        messenger().showSnackBar(SnackBar::make({.content = Text::plain(text), .duration = duration}),
                                 [this, text](SnackBarClosedReason r) { closed.emplace_back(text, r); });
    }
    bool showing(const std::string& text) { return !find::text(host, text).empty(); }

    HeadlessHost host{{800, 600}};
    std::shared_ptr<GlobalKey<ScaffoldMessengerState>> key = makeGlobalKey<ScaffoldMessengerState>();
    std::vector<std::pair<std::string, SnackBarClosedReason>> closed;
};

TEST_F(MessengerFixture, TheNextBarReplacesTheCurrentOneAfterItTimesOut) {
    show("first");
    show("second");
    host.pumpFrame();
    EXPECT_TRUE(showing("first"));
    EXPECT_FALSE(showing("second"));
    // The count includes the bar on show, not just those waiting.
    EXPECT_EQ(messenger().queuedSnackBars(), 2u);
    host.pump(250ms + 900ms); // slid in, most of its second gone
    EXPECT_TRUE(showing("first"));
    host.pump(100ms + 300ms); // timed out and slid out
    host.pumpFrame();
    EXPECT_FALSE(showing("first"));
    EXPECT_TRUE(showing("second"));
    // Checked before indexing. The second bar is still up, so one entry is expected.
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], std::make_pair(std::string("first"), SnackBarClosedReason::timeout));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // Outlasts the second bar's one second; the settling after it lets the bar slide out.
    host.pump(2s);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(showing("second"));
    EXPECT_EQ(messenger().currentSnackBar(), nullptr);
}

TEST_F(MessengerFixture, HideRemoveAndClear) {
    // Ten seconds keeps timeouts out of this test, so each bar closes because of a call.
    show("a", 10s);
    show("b", 10s);
    show("c", 10s);
    // Settling ends with the slide and doesn't wait for the bar's own time to run out, so "a" is
    // still up.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    messenger().hideCurrentSnackBar();
    host.pump(100ms);
    EXPECT_TRUE(showing("a")); // sliding out
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(showing("b"));
    // Unlike hiding, removing skips the exit, so a single frame is enough to bring in "c".
    messenger().removeCurrentSnackBar();
    host.pumpFrame();
    EXPECT_TRUE(showing("c"));
    ASSERT_TRUE(host.pumpAndSettle().ok());
    show("d", 10s);
    messenger().clearSnackBars(); // the queued bar goes at once, the shown one with its exit
    host.pumpFrame();
    EXPECT_TRUE(showing("c"));
    // Just "c", still leaving, is counted; "d" has already gone.
    EXPECT_EQ(messenger().queuedSnackBars(), 1u);
    show("e", 10s); // follows once the cleared bar has gone
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(showing("c"));
    EXPECT_FALSE(showing("d"));
    EXPECT_TRUE(showing("e"));
    // The order is that of closing, not of showing: "d" is dropped from the queue at once, while
    // "c" reports later. "e" is still up and has no entry.
    std::vector<std::pair<std::string, SnackBarClosedReason>> expected{{"a", SnackBarClosedReason::hide},
                                                                       {"b", SnackBarClosedReason::remove},
                                                                       {"d", SnackBarClosedReason::remove},
                                                                       {"c", SnackBarClosedReason::remove}};
    EXPECT_EQ(closed, expected);
}

struct BarButtonCase {
    std::string button;
    SnackBarClosedReason reason;
    int actions;
};

// Adds the parameter through WithParamInterface because MessengerFixture is already a Test;
// TestWithParam would bring in a second Test base.
class SnackBarButtonTest : public MessengerFixture, public ::testing::WithParamInterface<BarButtonCase> {};

TEST_P(SnackBarButtonTest, ButtonsHideTheBar) {
    int actions = 0;
    // Stays empty if the bar never reports closing, which then fails the comparison instead of
    // passing for a real reason.
    std::optional<SnackBarClosedReason> reason;
    messenger().showSnackBar(SnackBar::make({.content = Text::plain("Saved"),
                                             .actionLabel = "Undo",
                                             .onAction = [&] { ++actions; },
                                             .showCloseIcon = true}),
                             [&](SnackBarClosedReason r) { reason = r; });
    ASSERT_TRUE(host.pumpAndSettle().ok());
    Rect bar = find::text(host, "Saved").back().rect;
    EXPECT_LE(bar.bottom, 600 - 8 - 14 + 1); // floats above the bottom edge
    // Both buttons are found by the text they show, the close icon by its glyph, so one body
    // serves both cases.
    host.tapAt(find::text(host, GetParam().button).back().rect.center());
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(showing("Saved"));
    EXPECT_EQ(reason, GetParam().reason);
    // The action runs once for "Undo" and not at all for the close icon, though both hide the bar.
    EXPECT_EQ(actions, GetParam().actions);
}

INSTANTIATE_TEST_SUITE_P(Buttons, SnackBarButtonTest,
                         ::testing::Values(BarButtonCase{"Undo", SnackBarClosedReason::action, 1},
                                           BarButtonCase{"✕", SnackBarClosedReason::dismiss, 0}));

} // namespace
} // namespace toolkit
