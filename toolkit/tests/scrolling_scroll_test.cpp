/*
 * Drives scroll views in a headless host with touch drags, wheel signals and controller calls,
 * then checks offsets, activities, notifications, pixels, taps and the scrollbar thumb. Time comes
 * from the host's fake clock, so flings and animations advance only while a test pumps frames. A
 * controller reports a new offset at once, whereas reads of laid-out boxes usually follow a pumped
 * frame. Many expected numbers come from one geometry: 2000 of content in a view 400 high, which
 * leaves offsets from 0 to 1600.
 */
#include "scrolling_test_support.h"
#include "toolkit/scrolling/scrolling.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using testing::Finger;
using namespace std::chrono_literals;

/// 40 rows of 50 in a 200×400 view: content 2000, max offset 1600.
WidgetPtr tallContent() {
    WidgetList rows;
    for (int i = 0; i < 40; ++i) rows.push_back(SizedBox::make({.height = 50}));
    return Column::make({.mainAxisSize = MainAxisSize::min, .children = rows});
}

/// Notification kinds in order, consecutive updates folded into one.
struct NotificationLog {
    // Tests compare this list as a whole, so order counts. They clear it when only later
    // notifications matter.
    std::vector<std::string> kinds;
    // Returns false on every path so that the notification keeps bubbling; a listener that returns
    // true would stop it.
    bool record(const ScrollNotification& n) {
        // The dynamic type picks the name. Any other scroll notification gives an empty string and
        // is left out of the log.
        std::string kind = dynamic_cast<const ScrollStartNotification*>(&n)    ? "start"
                           : dynamic_cast<const ScrollUpdateNotification*>(&n) ? "update"
                           : dynamic_cast<const ScrollEndNotification*>(&n)    ? "end"
                           : dynamic_cast<const OverscrollNotification*>(&n)   ? "overscroll"
                                                                               : "";
        // Only neighbouring updates fold: start, update, update, end is logged as start, update,
        // end. A repeated start or end is still logged, so a doubled activity shows up in the
        // comparison.
        if (kind.empty() || (!kinds.empty() && kinds.back() == kind && kind == "update")) return false;
        kinds.push_back(kind);
        return false;
    }
};

// Hosts one scroll view under a logging listener. The callbacks capture `this`, so a fixture has
// to stay where it was built and must not be copied or moved.
struct ScrollFixture {
    explicit ScrollFixture(ScrollPhysicsPtr physics = nullptr, double initial = 0, Axis axis = Axis::vertical)
        : controller(ScrollController::make({.initialScrollOffset = initial})) {
        WidgetPtr content = tallContent();
        // The horizontal content is 40 columns of 50, 2000 wide in a view 200 wide, so its offset
        // can reach 1800 rather than 1600.
        if (axis == Axis::horizontal) {
            WidgetList cols;
            for (int i = 0; i < 40; ++i) cols.push_back(SizedBox::make({.width = 50}));
            content = Row::make({.mainAxisSize = MainAxisSize::min, .children = cols});
        }
        // The listener wraps the scroll view because notifications travel upwards from the view
        // that scrolls.
        host.setRoot(NotificationListener<ScrollNotification>::make({
            .onNotification = [this](const ScrollNotification& n) { return log.record(n); },
            .child = SingleChildScrollView::make(
                {.scrollDirection = axis, .controller = controller, .physics = std::move(physics), .child = content}),
        }));
        // The first frame builds and lays out the view. Tests use the controller's position and
        // extents straight after construction, so this has to come first.
        host.pumpFrame();
        // Registered after the first frame, so the initial offset is not counted: with an initial
        // 1500, `highest` stays 0 until the offset first changes.
        controller->addListener([this] { highest = std::max(highest, controller->offset()); });
    }
    double offset() const { return controller->offset(); }

    HeadlessHost host{{200, 400}};
    std::shared_ptr<ScrollController> controller;
    NotificationLog log;
    // Keeps the peak of a run, which lets a test see an overshoot past 1600 after the view has
    // already settled back.
    double highest = 0;
};

struct FlingCase {
    const char* name;
    ScrollPhysicsPtr physics;
    double initial;
    double dragUp; // finger movement upwards (content scrolls forward)
    double restAt; // where it settles (negative: anywhere past initial + dragUp)
    bool overshoots;
    bool flies; // still moving after the release
};

// Each case flings once and checks three moments: the activity right after the release, the
// resting place, and the highest offset passed on the way.
TEST(Scrolling, AFlingGoesFurtherThanTheDragAndSettlesWithinTheExtents) {
    const FlingCase cases[] = {
        {"clamping, open space", nullptr, 0, 100, -1, false, true},
        {"clamping, into the end", nullptr, 1500, 100, 1600, false, false},
        {"bouncing, into the end", BouncingScrollPhysics::make(), 1500, 100, 1600, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollFixture f(c.physics, c.initial);
        // The later bounds are measured from the initial offset, so the case stops here if the
        // first layout did not keep it.
        ASSERT_EQ(f.offset(), c.initial);
        Finger finger(f.host);
        // An upward finger has a negative dy and raises the offset. A fling is five moves of 8 ms
        // without a rest, so 100 units in 40 ms is about 2500 units per second at the release.
        finger.drag({100, 300}, {0, -c.dragUp}, /*fling=*/true);
        // No frame is pumped between the release and this check, so it sees the activity that the
        // release itself started.
        EXPECT_EQ(f.controller->position().activity(),
                  c.flies ? ScrollActivityKind::ballistic : ScrollActivityKind::idle);
        ASSERT_TRUE(f.host.pumpAndSettle().ok());
        EXPECT_EQ(f.controller->position().activity(), ScrollActivityKind::idle);
        // A negative `restAt` asks only for a range. For the open-space case the view must rest
        // beyond 0 + 100 + 20 = 120, which the drag alone cannot reach, and no further than 1600.
        if (c.restAt < 0) {
            EXPECT_GT(f.offset(), c.initial + c.dragUp + 20);
            EXPECT_LE(f.offset(), 1600);
        } else {
            EXPECT_NEAR(f.offset(), c.restAt, 0.5);
        }
        // The extra 1 above the extent keeps a rounding error at the end from passing as an
        // overshoot.
        if (c.overshoots) {
            EXPECT_GT(f.highest, 1601);
        } else {
            EXPECT_LE(f.highest, 1600);
        }
        // Calling front() or back() on an empty vector is undefined, so an empty log has to end
        // the test here.
        ASSERT_FALSE(f.log.kinds.empty());
        EXPECT_EQ(f.log.kinds.front(), "start");
        EXPECT_EQ(f.log.kinds.back(), "end");
        // Drag and fling count as one scroll: passing from one to the other at the release must
        // not send a second start.
        EXPECT_EQ(std::count(f.log.kinds.begin(), f.log.kinds.end(), "start"), 1);
    }
}

// Ten moves of 16 ms are followed by a 150 ms rest before the release, so no velocity is left and
// the drag alone decides the final offset.
TEST(Scrolling, ASlowDragMovesByTheDragAndStopsThere) {
    ScrollFixture f;
    Finger finger(f.host);
    finger.drag({100, 300}, {0, -120}, /*fling=*/false);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    // The drag slop is consumed before the recognizer accepts; the rest moves the content.
    EXPECT_GT(f.offset(), 90);
    EXPECT_LE(f.offset(), 120);
    EXPECT_EQ(f.log.kinds, (std::vector<std::string>{"start", "update", "end"}));
    EXPECT_EQ(f.controller->position().userScrollDirection(), ScrollDirection::idle);
}

// Runs the same pull beyond offset 0 under two physics. One keeps the offset at 0 and reports
// overscroll; the other lets it go negative, then returns it to 0 without such a report.
TEST(Scrolling, DraggingPastTheStartIsRefusedOrSpringsBack) {
    struct Row {
        const char* name;
        ScrollPhysicsPtr physics;
        bool overscrollReported;
        bool wentPastTheStart;
    };
    const Row rows[] = {
        {"clamping", nullptr, true, false},
        {"bouncing", BouncingScrollPhysics::make(), false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ScrollFixture f(r.physics);
        double lowest = 0;
        // Starting from 0, `lowest` changes only when the offset goes negative, even if the view
        // is back at 0 by the time it is checked.
        f.controller->addListener([&] { lowest = std::min(lowest, f.offset()); });
        Finger finger(f.host);
        finger.down({100, 100});
        finger.move({0, 150});
        // Read while the finger is still down, before any return to the edge can start.
        double held = f.offset();
        // The rest removes the release velocity, so the way back to 0 owes nothing to a fling.
        finger.rest();
        finger.up();
        ASSERT_TRUE(f.host.pumpAndSettle().ok());
        EXPECT_EQ(f.offset(), 0);
        EXPECT_EQ(lowest < 0, r.wentPastTheStart);
        if (r.wentPastTheStart) {
            // The finger travelled 150, but the offset must stay nearer to the edge than -132.
            EXPECT_GT(held, -132) << "the drag meets resistance past the edge";
        }
        EXPECT_EQ(std::find(f.log.kinds.begin(), f.log.kinds.end(), "overscroll") != f.log.kinds.end(),
                  r.overscrollReported);
    }
}

TEST(Scrolling, JumpToAndAnimateToReachTheTarget) {
    ScrollFixture f;
    // A jump completes inside the call: the new offset and all three notifications are there
    // before any frame is pumped.
    f.controller->jumpTo(300);
    EXPECT_EQ(f.offset(), 300);
    EXPECT_EQ(f.log.kinds, (std::vector<std::string>{"start", "update", "end"}));
    f.host.pumpFrame();
    // The viewport paints the child shifted by the offset.
    auto* viewport = f.host
                         .findRenderObjects([](const RenderBox& b) {
                             // This filter is what makes the static_cast below valid, since only
                             // boxes of that type are returned. With no match, at(0) throws
                             // instead of giving a bad pointer.
                             return dynamic_cast<const RenderSingleChildViewport*>(&b) != nullptr;
                         })
                         .at(0);
    // Scrolling forward moves the child up, so offset 300 paints it at -300 and content y 300
    // meets the top edge.
    EXPECT_EQ(static_cast<RenderSingleChildViewport*>(viewport)->paintOffset().dy, -300);

    // Drops the jump's entries so that the next comparison covers the animation alone.
    f.log.kinds.clear();
    bool done = false;
    f.controller->animateTo(1000, 300ms, Curves::easeInOut, [&] { done = true; });
    // Half of the 300 ms has passed, so the offset must lie strictly between start and target
    // while the animate activity is still current.
    f.host.pump(150ms);
    EXPECT_GT(f.offset(), 300);
    EXPECT_LT(f.offset(), 1000);
    EXPECT_EQ(f.controller->position().activity(), ScrollActivityKind::animate);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_DOUBLE_EQ(f.offset(), 1000);
    EXPECT_TRUE(done);
    EXPECT_EQ(f.log.kinds, (std::vector<std::string>{"start", "update", "end"}));

    // A target beyond the content stops at its end; one that is not a number is ignored.
    f.controller->animateTo(5000, 200ms);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_DOUBLE_EQ(f.offset(), 1600);
    f.controller->jumpTo(std::nan(""));
    f.controller->animateTo(std::numeric_limits<double>::infinity(), 200ms);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    // NaN equals nothing, itself included, so an offset that had taken it over would fail this
    // comparison.
    EXPECT_DOUBLE_EQ(f.offset(), 1600);
}

// A finger that starts dragging takes over from a running animation, which must end at once and
// not resume while the finger holds still.
TEST(Scrolling, ADragInterruptsAnAnimation) {
    ScrollFixture f;
    bool done = false;
    f.controller->animateTo(1000, 1000ms, Curves::linear, [&] { done = true; });
    f.host.pump(100ms);
    Finger finger(f.host);
    finger.down({100, 300});
    // Four moves of 10, each 16 ms apart, are enough for the drag to be accepted and to replace
    // the animation.
    finger.move({0, -40}, 4);
    double held = f.offset();
    // The completion callback also runs when the animation is cut short, so it does not prove that
    // the target was reached.
    EXPECT_TRUE(done);
    EXPECT_EQ(f.controller->position().activity(), ScrollActivityKind::drag);
    // The linear animation covers about 1000 units in 1000 ms, so one that was still alive would
    // move the view by roughly 300 here.
    f.host.pump(300ms);
    EXPECT_EQ(f.offset(), held) << "the animation no longer runs";
    finger.rest();
    finger.up();
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_LT(f.offset(), 1000);
}

struct ScrollWheelCase {
    const char* name;
    Axis axis;
    double initial;
    // Listed as dy then dx, the order in which `wheel` takes them and the reverse of an Offset.
    double dy, dx;
    double expected;
};

// The offset is read straight after the signal with no frame in between, so a wheel step must
// apply at once and not as an animation.
TEST(Scrolling, MouseWheelMovesTheOffsetAtOnceWithinTheExtents) {
    // Sums beyond the extents are clamped: 1550 + 200 = 1750 stops at 1600, and 30 - 200 = -170
    // stops at 0. A sideways delta leaves a vertical view alone but moves a horizontal one.
    const ScrollWheelCase cases[] = {
        {"down", Axis::vertical, 0, 120, 0, 120},
        {"up from the middle", Axis::vertical, 500, -120, 0, 380},
        {"past the end", Axis::vertical, 1550, 200, 0, 1600},
        {"past the start", Axis::vertical, 30, -200, 0, 0},
        {"sideways on a vertical view", Axis::vertical, 0, 0, 120, 0},
        {"horizontal view", Axis::horizontal, 0, 0, 90, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollFixture f(nullptr, c.initial, c.axis);
        f.log.kinds.clear();
        testing::wheel(f.host, {100, 200}, c.dy, c.dx);
        EXPECT_DOUBLE_EQ(f.offset(), c.expected);
        // A step that moves the view sends one full start, update, end; a step that changes
        // nothing must send no notification at all.
        if (c.expected != c.initial) {
            EXPECT_EQ(f.log.kinds, (std::vector<std::string>{"start", "update", "end"}));
        } else {
            EXPECT_TRUE(f.log.kinds.empty());
        }
    }
}

// These physics refuse drags and wheel signals alike, while a jump through the controller still
// moves the view.
TEST(Scrolling, NeverScrollablePhysicsIgnoresTheUserButNotTheController) {
    ScrollFixture f(NeverScrollableScrollPhysics::make());
    Finger finger(f.host);
    finger.drag({100, 300}, {0, -100}, true);
    testing::wheel(f.host, {100, 200}, 100);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_EQ(f.offset(), 0);
    f.controller->jumpTo(200);
    EXPECT_EQ(f.offset(), 200);
}

// Taps arrive in view coordinates and must be translated by the scroll offset to find the row
// under them.
TEST(Scrolling, HitTestsReachTheChildThroughTheOffset) {
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    std::vector<int> tapped;
    WidgetList rows;
    for (int i = 0; i < 40; ++i) {
        // The index is captured by value because the callback runs after the loop has ended.
        // Opaque behaviour lets a row take the tap although its box has nothing in it to hit.
        rows.push_back(GestureDetector::make({.onTap = [&tapped, i] { tapped.push_back(i); },
                                              .behavior = HitTestBehavior::opaque,
                                              .child = SizedBox::make({.height = 50})}));
    }
    // The rows fix only their height; stretching gives them the width of the view, so a tap at x
    // 100 lands on them. The top padding shifts every row down by 10.
    host.setRoot(SingleChildScrollView::make({
        .controller = controller,
        .padding = EdgeInsets::only(0, 10, 0, 0),
        .child = Column::make(
            {.mainAxisSize = MainAxisSize::min, .crossAxisAlignment = CrossAxisAlignment::stretch, .children = rows}),
    }));
    host.pumpFrame();
    host.tapAt({100, 30}); // row 0 spans 10..60
    controller->jumpTo(1000);
    host.pumpFrame();
    host.tapAt({100, 30}); // content y 1030 → row 20 (1010..1060)
    EXPECT_EQ(tapped, (std::vector<int>{0, 20}));
    // The padding counts as content: 40 × 50 + 10 = 2010, less the 400 of the view.
    EXPECT_DOUBLE_EQ(controller->position().maxScrollExtent(), 2010 - 400);
}

// A column gives its children unbounded height, and this list has no item count, so filling the
// room would never finish. The list must take no height instead.
TEST(Scrolling, AListGivenUnboundedRoomCollapsesInsteadOfGrowingWithoutEnd) {
    HeadlessHost host({200, 400});
    host.setRoot(
        Column::make({.children = {
                          ListView::builder(
                              {.itemExtent = 50, .itemBuilder = [](BuildContext&, int) { return SizedBox::make({}); }}),
                          SizedBox::make({.key = std::make_shared<ValueKey<int>>(1), .height = 10}),
                      }}));
    host.pumpFrame();
    auto after = find::byKey(host, std::make_shared<ValueKey<int>>(1));
    ASSERT_EQ(after.size(), 1u);
    // The box after the list starts at 0 only if the list above it took up no height.
    EXPECT_DOUBLE_EQ(after[0].rect.top, 0);
}

// Runs the same pixel checks on a view that builds its whole child and on one that builds rows on
// demand. Both hold 1000 of content with the first 50 red.
TEST(Scrolling, ViewportsPaintTheirContentShiftedAndClippedToThemselves) {
    constexpr uint32_t red = 0xFFFF0000, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    auto stripe = [](uint32_t color, double height) {
        return SizedBox::make({.height = height, .child = ColoredBox::make({.color = Color(color)})});
    };
    // Red 0..50, then blue, in a 100×100 viewport at the top of a white 100×200 host.
    struct Row {
        const char* name;
        std::function<WidgetPtr(std::shared_ptr<ScrollController>)> view;
    };
    const Row rows[] = {
        {"single child",
         [&](auto controller) {
             return SingleChildScrollView::make({
                 .controller = controller,
                 .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                        .crossAxisAlignment = CrossAxisAlignment::stretch,
                                        .children = {stripe(red, 50), stripe(blue, 950)}}),
             });
         }},
        {"lazy list",
         [&](auto controller) {
             // The item builder is called during frames, after this lambda has returned. What it
             // refers to lives in the test body, which outlives the host.
             return ListView::builder(
                 {.controller = controller,
                  .itemExtent = 50,
                  .itemCount = 20,
                  .itemBuilder = [&](BuildContext&, int i) { return stripe(i ? blue : red, 50); }});
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HeadlessHost host({100, 200});
        auto controller = ScrollController::make();
        // Align lets the box keep its 100×100 size inside the taller host, so the white area below
        // shows whether the view paints outside itself.
        host.setRoot(ColoredBox::make(
            {.color = Color(white),
             .child =
                 Align::make({.alignment = Alignment::topLeft(),
                              .child = SizedBox::make({.width = 100, .height = 100, .child = r.view(controller)})})}));
        host.pumpFrame();
        Image frame = host.renderToImage();
        EXPECT_EQ(frame.pixel(50, 25), red);
        EXPECT_EQ(frame.pixel(50, 75), blue);
        EXPECT_EQ(frame.pixel(50, 150), white) << "nothing paints below the viewport";
        // At offset 40 only 10 of the red stripe is left in view, so y 5 is red and y 15 is blue.
        controller->jumpTo(40);
        // No frame is pumped after the jump, so rendering to an image must itself pick up the new
        // offset.
        frame = host.renderToImage();
        EXPECT_EQ(frame.pixel(50, 5), red);
        EXPECT_EQ(frame.pixel(50, 15), blue);
        EXPECT_EQ(frame.pixel(50, 150), white);
    }
}

TEST(Scrolling, EnsureVisibleBringsABoxIntoViewAtAnAlignment) {
    struct Row {
        int row;
        double alignment;
        double expected;
    };
    // The target is the row's top less the alignment's share of the free room, 400 - 50 = 350. Row
    // 20 at 0.2 gives 1000 - 70 = 930, and at 1 it gives 650. Row 1 at 0.5 gives 50 - 175 = -125,
    // clamped to 0; row 39 gives 1950, clamped to 1600.
    const Row rows[] = {{20, 0, 1000}, {20, 0.2, 930}, {20, 1, 650}, {1, 0.5, 0}, {39, 0, 1600}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        HeadlessHost host({200, 400});
        // Starting at 300, which none of the cases expects, means that no case passes by standing
        // still.
        auto controller = ScrollController::make({.initialScrollOffset = 300});
        WidgetList rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(SizedBox::make({.key = std::make_shared<ValueKey<int>>(i), .height = 50}));
        host.setRoot(SingleChildScrollView::make(
            {.controller = controller, .child = Column::make({.mainAxisSize = MainAxisSize::min, .children = rows})}));
        host.pumpFrame();
        auto found = find::byKey(host, std::make_shared<ValueKey<int>>(r.row));
        ASSERT_EQ(found.size(), 1u);
        Scrollable::ensureVisible(*found[0].element, r.alignment, 200ms);
        ASSERT_TRUE(host.pumpAndSettle().ok());
        EXPECT_DOUBLE_EQ(controller->offset(), r.expected);
    }
}

TEST(Scrolling, OffsetToRevealReadsPlacesAsOfTheLastLayout) {
    // A list view and a sliver view place their children at layout; a jump that has not been
    // laid out yet leaves the boxes where they were, and the offset stays the same.
    for (bool slivers : {false, true}) {
        SCOPED_TRACE(slivers);
        HeadlessHost host({200, 400});
        auto controller = ScrollController::make();
        WidgetList rows;
        for (int i = 0; i < 40; ++i) {
            WidgetPtr row = SizedBox::make({.key = std::make_shared<ValueKey<int>>(i), .height = 50});
            rows.push_back(slivers ? SliverToBoxAdapter::make({.child = row}) : row);
        }
        host.setRoot(slivers ? CustomScrollView::make({.controller = controller, .slivers = rows})
                             : ListView::make({.controller = controller, .children = rows}));
        host.pumpFrame();
        auto found = find::byKey(host, std::make_shared<ValueKey<int>>(3));
        ASSERT_EQ(found.size(), 1u);
        ASSERT_TRUE(found[0].box);
        ScrollableState* state = ScrollableState::maybeOf(*found[0].element);
        ASSERT_TRUE(state);
        EXPECT_EQ(Scrollable::offsetToReveal(*state, *found[0].box), 150);
        controller->jumpTo(60);
        // Row 3 is still placed for offset 0 here. Adding the new offset of 60 to its old place of
        // 150 would give 210, so the answer must use the offset of the last layout.
        EXPECT_EQ(Scrollable::offsetToReveal(*state, *found[0].box), 150);
        host.pumpFrame();
        // After layout the row sits at 90 and the offset is 60, which gives 150 again.
        EXPECT_EQ(Scrollable::offsetToReveal(*state, *found[0].box), 150);
    }
}

TEST(Scrolling, TheIsScrollingFlagFollowsActivitiesButNotJumps) {
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    WidgetList rows;
    for (int i = 0; i < 40; ++i) rows.push_back(SizedBox::make({.height = 50}));
    host.pumpWidget(ListView::make({.controller = controller, .children = rows}));
    ScrollPosition& position = controller->position();
    std::vector<bool> seen;
    // Records each value the flag reports, so the tests below see the order of changes as well as
    // the final state.
    position.isScrollingNotifier().addListener([&] { seen.push_back(position.isScrollingNotifier().value()); });
    controller->jumpTo(100);
    // A jump sends start and end notifications, yet the flag must not flicker for it.
    EXPECT_TRUE(seen.empty());
    position.animateTo(300, std::chrono::milliseconds(200), Curves::linear);
    // The flag turns true inside animateTo, before any frame has run.
    EXPECT_EQ(seen, std::vector<bool>{true});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    host.dragFrom({100, 200}, {0, -100});
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // The drag adds exactly one true and one false, whatever follows its release until the view
    // settles.
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
}

TEST(Scrolling, AControllerKeepsTheOffsetForTheNextView) {
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    // Each call makes a new view around the same controller, which is the only thing the two views
    // share.
    auto view = [&] { return SingleChildScrollView::make({.controller = controller, .child = tallContent()}); };
    host.setRoot(view());
    host.pumpFrame();
    controller->jumpTo(420);
    // Replacing the root removes the scroll view, which detaches its position from the controller.
    host.setRoot(SizedBox::make({}));
    host.pumpFrame();
    EXPECT_FALSE(controller->hasClients());
    // With no view attached the controller still answers with the last offset, and the next view
    // starts from it.
    EXPECT_EQ(controller->offset(), 420);
    host.setRoot(view());
    host.pumpFrame();
    ASSERT_TRUE(controller->hasClients());
    EXPECT_EQ(controller->position().pixels(), 420);
}

TEST(Scrolling, NotificationsBubbleToEveryMatchingListenerUntilOneStopsThem) {
    HeadlessHost host({200, 400});
    auto controller = ScrollController::make();
    std::vector<std::string> heard;
    host.setRoot(NotificationListener<ScrollNotification>::make({
        .onNotification =
            [&](const ScrollNotification&) {
                heard.push_back("outer");
                return false;
            },
        .child = NotificationListener<ScrollEndNotification>::make({
            .onNotification =
                [&](const ScrollEndNotification&) {
                    // Only end notifications match this listener's type, so start and update pass
                    // it by. Returning true keeps the end from the outer one.
                    heard.push_back("inner end");
                    return true;
                },
            .child = SingleChildScrollView::make({.controller = controller, .child = tallContent()}),
        }),
    }));
    host.pumpFrame();
    controller->jumpTo(10);
    // start and update reach the outer listener; the end is stopped by the inner one.
    EXPECT_EQ(heard, (std::vector<std::string>{"outer", "outer", "inner end"}));
}

// Wraps the view in a scrollbar. The controller's member initializer runs before the constructor
// body, so the view can be given it there.
struct ScrollbarFixture {
    explicit ScrollbarFixture(bool always) {
        host.setRoot(Scrollbar::make(
            {.thumbVisibility = always,
             .thickness = 8,
             .child = SingleChildScrollView::make({.controller = controller, .child = tallContent()})}));
        host.pumpFrame();
    }
    // Finds the thumb by widget type, which works because the content has no decorated box of its
    // own. No match means that the thumb is not shown.
    std::optional<Rect> thumb() {
        auto found = find::byType<DecoratedBox>(host);
        if (found.empty()) return std::nullopt;
        return found[0].rect;
    }
    HeadlessHost host{{200, 400}};
    std::shared_ptr<ScrollController> controller = ScrollController::make();
};

TEST(Scrollbar, TheThumbShowsWhileScrollingSizedAndPlacedByTheOffset) {
    ScrollbarFixture f(false);
    EXPECT_FALSE(f.thumb());
    Finger finger(f.host);
    finger.down({100, 300});
    finger.move({0, -100});
    // Each finger move pumps before it sends its event, so the last move needs one more frame to
    // reach the thumb.
    f.host.pumpFrame();
    auto during = f.thumb();
    ASSERT_TRUE(during) << "shown while dragging";
    // Viewport 400 of content 2000: a thumb of 80 on the right edge, 320 of travel.
    EXPECT_DOUBLE_EQ(during->height(), 80);
    EXPECT_DOUBLE_EQ(during->width(), 8);
    EXPECT_DOUBLE_EQ(during->right, 200);
    // Thumb travel relates to scroll range as 320 to 1600, so an offset of 80 puts the top at 16.
    EXPECT_NEAR(during->top, f.controller->offset() / 1600 * 320, 1e-9);
    finger.rest();
    finger.up();
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    EXPECT_FALSE(f.thumb()) << "hidden once the view is idle";
}

TEST(Scrollbar, AnAlwaysShownThumbAppearsOnceTheViewIsLaidOut) {
    ScrollbarFixture f(true);
    f.host.pump(); // the frame that the extents' notification asked for
    auto thumb = f.thumb();
    ASSERT_TRUE(thumb);
    // The left edge is the view's width less the thickness, 200 - 8 = 192.
    EXPECT_EQ(*thumb, Rect::fromLTWH(192, 0, 8, 80));
}

TEST(Scrollbar, DraggingTheThumbScrollsInProportion) {
    ScrollbarFixture f(true);
    f.controller->jumpTo(800);
    f.host.pumpFrame();
    auto before = f.thumb();
    ASSERT_TRUE(before);
    // Half of the scroll range is half of the travel: 800 / 1600 × 320 = 160.
    EXPECT_DOUBLE_EQ(before->top, 160);
    Finger finger(f.host);
    // The thumb covers x 192 to 200 and y 160 to 240, so the finger goes down on it and not on the
    // content.
    finger.drag({196, 200}, {0, 60}, false);
    ASSERT_TRUE(f.host.pumpAndSettle().ok());
    auto after = f.thumb();
    ASSERT_TRUE(after) << "always shown";
    double moved = after->top - before->top;
    EXPECT_GT(moved, 30);
    EXPECT_LE(moved, 60);
    // One unit of thumb travel is 1600 / 320 = 5 units of content, so a thumb moved by 50 scrolls
    // by 250.
    EXPECT_NEAR(f.controller->offset() - 800, moved * 1600 / 320, 1e-6);
}

} // namespace
} // namespace toolkit
