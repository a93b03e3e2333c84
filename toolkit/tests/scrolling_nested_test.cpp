// Scroll views nested on one axis: what the inner view cannot take of a drag, a fling or a
// wheel goes on to the one around it; views on the other axis keep to their own drags.

#include "scrolling_test_support.h"
#include "toolkit/scrolling/scrolling.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>

namespace toolkit {
namespace {

using testing::Finger;

WidgetPtr stack(Axis axis, int count, double extent) {
    WidgetList boxes;
    for (int i = 0; i < count; ++i) {
        boxes.push_back(axis == Axis::vertical ? SizedBox::make({.height = extent})
                                               : SizedBox::make({.width = extent}));
    }
    if (axis == Axis::vertical) return Column::make({.mainAxisSize = MainAxisSize::min, .children = boxes});
    return Row::make({.mainAxisSize = MainAxisSize::min, .children = boxes});
}

/// A 200×400 page scroll view: a 100 header, a 200-high inner view at y 100..300, a 1000
/// footer (outer max offset 900). The inner view holds `innerContent` along `innerAxis`
/// (1000: max offset 800 vertically).
/// The inner view: a single-child scroll view, or a lazy list of ten equal items.
enum class Inner { scrollView, list };

struct Nested {
    explicit Nested(Axis innerAxis = Axis::vertical, double innerContent = 1000,
                    ScrollPhysicsPtr innerPhysics = nullptr, Inner kind = Inner::scrollView) {
        WidgetPtr innerView =
            kind == Inner::list
                ? ListView::builder({.scrollDirection = innerAxis,
                                     .controller = inner,
                                     .physics = std::move(innerPhysics),
                                     .itemExtent = innerContent / 10,
                                     .itemCount = 10,
                                     .itemBuilder = [](BuildContext&, int) { return SizedBox::make({}); }})
                : SingleChildScrollView::make({.scrollDirection = innerAxis,
                                               .controller = inner,
                                               .physics = std::move(innerPhysics),
                                               .child = stack(innerAxis, 10, innerContent / 10)});
        host.pumpWidget(SingleChildScrollView::make({
            .controller = outer,
            .child = Column::make(
                {.mainAxisSize = MainAxisSize::min,
                 .crossAxisAlignment = CrossAxisAlignment::stretch,
                 .children = {SizedBox::make({.height = 100}), SizedBox::make({.height = 200, .child = innerView}),
                              SizedBox::make({.height = 1000})}}),
        }));
    }
    void start(double innerAt, double outerAt) {
        outer->jumpTo(outerAt);
        inner->jumpTo(innerAt);
        host.pumpFrame();
    }
    /// A slow drag of the content by `delta` from `at`, then everything settles.
    void drag(Offset at, Offset delta, bool fling = false) {
        Finger finger(host);
        finger.drag(at, delta, fling);
        ASSERT_TRUE(host.pumpAndSettle().ok());
    }

    HeadlessHost host{{200, 400}};
    std::shared_ptr<ScrollController> outer = ScrollController::make();
    std::shared_ptr<ScrollController> inner = ScrollController::make();
};

struct DragCase {
    const char* name;
    double innerAt, outerAt;
    double dragUp; // finger movement upwards (negative: downwards)
    bool innerMoves, outerMoves;
};

class NestedScrollingOf : public ::testing::TestWithParam<Inner> {};

TEST_P(NestedScrollingOf, ADragTheInnerViewCannotTakeGoesOnToTheOuterOneAndNothingIsLostOrCountedTwice) {
    // How far a slow drag moves a view that takes all of it (the slop is not counted).
    auto applied = [](double dragUp) {
        Nested reference(Axis::vertical, 1000, nullptr, GetParam());
        reference.start(400, 0);
        reference.drag({100, 200}, {0, -dragUp});
        return std::abs(reference.inner->offset() - 400);
    };
    const DragCase cases[] = {
        {"inner in the middle keeps the drag", 300, 0, 150, true, false},
        {"inner at its end passes all of it", 800, 0, 150, false, true},
        {"inner reaching its end mid-drag passes the rest", 760, 0, 150, true, true},
        {"inner at its start passes a downward drag", 0, 100, -90, false, true},
        {"inner reaching its start mid-drag passes the rest", 30, 100, -90, true, true},
        {"inner at its end keeps an upward drag back into it", 800, 100, -90, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double expected = applied(c.dragUp);
        ASSERT_GT(expected, std::abs(c.dragUp) / 2);
        Nested f(Axis::vertical, 1000, nullptr, GetParam());
        f.start(c.innerAt, c.outerAt);
        // Over the inner view, wherever the page is scrolled to.
        f.drag({100, 200 - c.outerAt}, {0, -c.dragUp});
        double innerMoved = f.inner->offset() - c.innerAt;
        double outerMoved = f.outer->offset() - c.outerAt;
        EXPECT_EQ(innerMoved != 0, c.innerMoves) << innerMoved;
        EXPECT_EQ(outerMoved != 0, c.outerMoves) << outerMoved;
        EXPECT_NEAR(std::abs(innerMoved) + std::abs(outerMoved), expected, 0.5);
        EXPECT_GE(f.inner->offset(), 0);
        EXPECT_LE(f.inner->offset(), 800);
    }
}

TEST(NestedScrolling, AnInnerViewThatDoesNotScrollPassesTheWholeDrag) {
    struct Row {
        const char* name;
        double innerContent;
        ScrollPhysicsPtr physics;
    };
    const Row rows[] = {
        {"content that fits", 150, nullptr},
        {"never-scrollable physics", 1000, NeverScrollableScrollPhysics::make()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Nested f(Axis::vertical, r.innerContent, r.physics);
        f.drag({100, 250}, {0, -150});
        EXPECT_EQ(f.inner->offset(), 0);
        EXPECT_GT(f.outer->offset(), 100);
    }
}

TEST(NestedScrolling, AFlingsLeftoverVelocityCarriesTheOuterViewOn) {
    struct Row {
        const char* name;
        double innerAt;
    };
    // Thrown from near its end the inner view hits the end while still fast; thrown from the
    // end itself it takes nothing.
    for (const Row& r : {Row{"inner near its end", 700}, Row{"inner at its end", 800}}) {
        SCOPED_TRACE(r.name);
        Nested f;
        f.start(r.innerAt, 0);
        double outerHighest = 0;
        f.outer->addListener([&] { outerHighest = std::max(outerHighest, f.outer->offset()); });
        f.drag({100, 250}, {0, -60}, /*fling=*/true);
        EXPECT_EQ(f.inner->offset(), 800);
        // More than the drag itself could have moved it: the fling went on outside.
        EXPECT_GT(f.outer->offset(), 60);
        EXPECT_LE(f.outer->offset(), 900);
        EXPECT_EQ(f.outer->position().activity(), ScrollActivityKind::idle);
        EXPECT_EQ(outerHighest, f.outer->offset());
    }

    // A fling the inner view absorbs leaves the outer one alone.
    Nested f;
    f.start(100, 0);
    f.drag({100, 250}, {0, -40}, /*fling=*/true);
    EXPECT_GT(f.inner->offset(), 140);
    EXPECT_LT(f.inner->offset(), 800);
    EXPECT_EQ(f.outer->offset(), 0);
}

struct WheelCase {
    const char* name;
    Offset at;
    double innerAt, outerAt;
    double dy;
    double innerExpected, outerExpected;
};

TEST_P(NestedScrollingOf, TheWheelMovesTheInnermostViewThatCanMoveThenTheOnesAround) {
    const WheelCase cases[] = {
        {"inner in the middle", {100, 200}, 300, 0, 120, 420, 0},
        {"inner at its end", {100, 200}, 800, 0, 120, 800, 120},
        {"inner short of its end takes what it can", {100, 200}, 770, 0, 120, 800, 90},
        {"inner at its start, wheel up", {100, 200}, 0, 300, -120, 0, 180},
        {"outside the inner view", {100, 50}, 300, 0, 120, 300, 120},
        {"both at their ends", {100, 200}, 800, 900, 120, 800, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Nested f(Axis::vertical, 1000, nullptr, GetParam());
        f.start(c.innerAt, c.outerAt);
        testing::wheel(f.host, c.at, c.dy);
        EXPECT_DOUBLE_EQ(f.inner->offset(), c.innerExpected);
        EXPECT_DOUBLE_EQ(f.outer->offset(), c.outerExpected);
    }
}

INSTANTIATE_TEST_SUITE_P(Inners, NestedScrollingOf, ::testing::Values(Inner::scrollView, Inner::list));

TEST(NestedScrolling, ViewsOnTheOtherAxisKeepToTheirOwnDrags) {
    // A horizontal strip (content 1000 wide, max offset 800) in the vertical page.
    Nested f(Axis::horizontal);
    f.drag({100, 200}, {0, -150});
    EXPECT_EQ(f.inner->offset(), 0);
    EXPECT_GT(f.outer->offset(), 100) << "a vertical drag over the strip scrolls the page";

    Nested g(Axis::horizontal);
    g.drag({150, 200}, {-150, 0});
    EXPECT_GT(g.inner->offset(), 100);
    EXPECT_EQ(g.outer->offset(), 0);

    // At its end the strip passes nothing to the vertical page.
    Nested h(Axis::horizontal);
    h.start(800, 0);
    h.drag({150, 200}, {-150, 0}, /*fling=*/true);
    EXPECT_EQ(h.inner->offset(), 800);
    EXPECT_EQ(h.outer->offset(), 0);

    // A vertical wheel over the strip scrolls the page.
    Nested w(Axis::horizontal);
    testing::wheel(w.host, {100, 200}, 120);
    EXPECT_EQ(w.inner->offset(), 0);
    EXPECT_EQ(w.outer->offset(), 120);
}

TEST(NestedScrolling, AHorizontalPageViewInAVerticalListTurnsPagesAndLeavesVerticalDragsToTheList) {
    HeadlessHost host({200, 400});
    auto list = ScrollController::make();
    auto pages = PageController::make();
    int turnedTo = -1;
    host.pumpWidget(ListView::builder({
        .controller = list,
        .itemExtent = 200,
        .itemCount = 6,
        .itemBuilder = [&](BuildContext&, int i) -> WidgetPtr {
            if (i != 0) return SizedBox::make({});
            return PageView::make({.controller = pages,
                                   .onPageChanged = [&](int page) { turnedTo = page; },
                                   .children = {SizedBox::make({}), SizedBox::make({}), SizedBox::make({})}});
        },
    }));
    Finger finger(host);
    finger.drag({100, 100}, {-120, 0}, /*fling=*/true);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(turnedTo, 1);
    EXPECT_EQ(list->offset(), 0);

    finger.drag({100, 100}, {0, -150}, /*fling=*/false);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_GT(list->offset(), 100);
    EXPECT_DOUBLE_EQ(pages->offset(), 200) << "still on page 1";
}

} // namespace
} // namespace toolkit
