/*
 * Checks where slivers end up in a custom scroll view: pinned headers, groups, shrink-wrapped
 * views and rebuilds with a new order. Boxes carry string keys, and a test scrolls, pumps a frame
 * and then looks up their global rectangles. The expected places follow from adding the extents of
 * the slivers before a box and subtracting the offset, with pinned headers held back at the top.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scrolling.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace toolkit {
namespace {

// Keys compare by value, so a newly made key finds a box that was built with another key of the
// same name.
KeyPtr key(const std::string& name) { return std::make_shared<ValueKey<std::string>>(name); }

WidgetPtr sliverBox(const std::string& name, double height) {
    return SizedBox::make({.key = key(name), .height = height});
}

// The child has no size of its own, so its rectangle shows the extent that the header currently
// gives it.
WidgetPtr header(const std::string& name, double minExtent, double maxExtent) {
    return SliverPersistentHeader::make(
        {.minExtent = minExtent, .maxExtent = maxExtent, .pinned = true, .child = SizedBox::make({.key = key(name)})});
}

struct SliverFixture {
    explicit SliverFixture(WidgetList slivers) {
        host.setRoot(CustomScrollView::make({.controller = controller, .slivers = std::move(slivers)}));
        host.pumpFrame();
    }
    /// The global rectangle of the keyed box, empty when it is not laid out.
    Rect rect(const std::string& name) {
        auto found = find::byKey(host, key(name));
        return found.empty() ? Rect{} : found[0].rect;
    }
    // The frame after the jump matters because rectangles come from the last layout.
    void scrollTo(double offset) {
        controller->jumpTo(offset);
        host.pumpFrame();
    }
    HeadlessHost host{{200, 400}};
    std::shared_ptr<ScrollController> controller = ScrollController::make();
};

TEST(Slivers, APinnedHeaderShrinksThenStaysAtTheTopWhileContentScrollsUnderIt) {
    WidgetList rows;
    for (int i = 0; i < 20; ++i) rows.push_back(sliverBox("row" + std::to_string(i), 50));
    SliverFixture f({SliverToBoxAdapter::make({.child = sliverBox("top", 100)}), header("bar", 40, 80),
                     SliverList::make({.children = rows})});
    // The header counts with its maximum extent: 1180 of content less the 400 of the view gives
    // 780.
    EXPECT_DOUBLE_EQ(f.controller->position().maxScrollExtent(), 100 + 80 + 1000 - 400);
    EXPECT_EQ(f.rect("top"), Rect::fromLTWH(0, 0, 200, 100));
    EXPECT_EQ(f.rect("bar"), Rect::fromLTWH(0, 100, 200, 80));
    EXPECT_EQ(f.rect("row0"), Rect::fromLTWH(0, 180, 200, 50));

    // The box above takes the first 100 of the offset and the other 20 come off the header, 80 -
    // 20 = 60.
    f.scrollTo(120); // the header is 20 into its shrinking
    EXPECT_EQ(f.rect("bar"), Rect::fromLTWH(0, 0, 200, 60));
    EXPECT_EQ(f.rect("row0"), Rect::fromLTWH(0, 60, 200, 50));

    f.scrollTo(500); // shrunk and pinned; the rows run on under it
    EXPECT_EQ(f.rect("bar"), Rect::fromLTWH(0, 0, 200, 40));
    EXPECT_EQ(f.rect("row7"), Rect::fromLTWH(0, 30, 200, 50)) << "row 7 starts at 180 + 350, 30 below the top";
}

TEST(Slivers, PinnedHeadersSideBySidePileUpUnderEachOther) {
    SliverFixture f({header("a", 40, 40), SliverToBoxAdapter::make({.child = sliverBox("one", 300)}),
                     header("b", 30, 30), SliverToBoxAdapter::make({.child = sliverBox("two", 2000)})});
    // Header b would naturally lie at 40 + 300 - 500 = -160, so it is pinned too, below the 40
    // that a already holds.
    f.scrollTo(500);
    EXPECT_EQ(f.rect("a"), Rect::fromLTWH(0, 0, 200, 40));
    EXPECT_EQ(f.rect("b"), Rect::fromLTWH(0, 40, 200, 30));
}

TEST(Slivers, AGroupsPinnedHeaderLeavesWithTheGroup) {
    SliverFixture f({
        SliverMainAxisGroup::make(
            {.slivers = {header("a", 40, 40), SliverToBoxAdapter::make({.child = sliverBox("one", 300)})}}),
        SliverMainAxisGroup::make(
            {.slivers = {header("b", 40, 40), SliverToBoxAdapter::make({.child = sliverBox("two", 2000)})}}),
    });
    // Group one is 40 + 300 = 340 long, so b starts at 340 - 200 = 140.
    f.scrollTo(200);
    EXPECT_EQ(f.rect("a"), Rect::fromLTWH(0, 0, 200, 40)) << "pinned inside its group";
    EXPECT_EQ(f.rect("b"), Rect::fromLTWH(0, 140, 200, 40));
    // Group one ends at 340 - 320 = 20. A header of 40 that must end there starts at -20.
    f.scrollTo(320); // 20 of group one left: b's group pushes a up
    EXPECT_EQ(f.rect("a"), Rect::fromLTWH(0, -20, 200, 40));
    EXPECT_EQ(f.rect("b"), Rect::fromLTWH(0, 20, 200, 40));
    f.scrollTo(600);
    EXPECT_EQ(f.rect("b"), Rect::fromLTWH(0, 0, 200, 40));
}

TEST(Slivers, TapsReachThePinnedHeaderBeforeTheContentUnderIt) {
    std::vector<std::string> taps;
    // The name is copied into the callback, which outlives the argument, while `taps` is shared by
    // reference.
    auto tappable = [&](const std::string& name, double height) {
        return GestureDetector::make({.onTap = [&taps, name] { taps.push_back(name); },
                                      .behavior = HitTestBehavior::opaque,
                                      .child = SizedBox::make({.height = height})});
    };
    SliverFixture f({SliverPersistentHeader::make(
                         {.minExtent = 40, .maxExtent = 40, .pinned = true, .child = tappable("header", 40)}),
                     SliverToBoxAdapter::make({.child = tappable("content", 2000)})});
    f.scrollTo(300);
    // The content now spans from -260 down past the view, so it lies under this point too, yet
    // only the header may hear the tap.
    f.host.tapAt({100, 20});
    f.host.tapAt({100, 60});
    EXPECT_EQ(taps, (std::vector<std::string>{"header", "content"}));
}

TEST(Slivers, AShrinkWrappedViewSitsInAColumnAtTheHeightOfItsSlivers) {
    struct Row {
        double limit;    // the column's room for the view (unbounded: infinity)
        double expected; // the view's height
        double maxScroll;
    };
    // The slivers add up to 50 + 100 = 150. With unlimited room the view takes all of it and
    // cannot scroll; held to 100, it scrolls by the other 50.
    for (Row r : {Row{kInfinity, 150, 0}, Row{100, 100, 50}}) {
        HeadlessHost host({200, 400});
        auto controller = ScrollController::make();
        WidgetPtr view = CustomScrollView::make(
            {.controller = controller,
             .shrinkWrap = true,
             .slivers = {header("h", 30, 50), SliverToBoxAdapter::make({.child = sliverBox("body", 100)})}});
        if (std::isfinite(r.limit))
            view = ConstrainedBox::make({.constraints = BoxConstraints(0, kInfinity, 0, r.limit), .child = view});
        host.setRoot(Column::make({.mainAxisSize = MainAxisSize::min, .children = {view, sliverBox("after", 10)}}));
        host.pumpFrame();
        auto after = find::byKey(host, key("after"));
        ASSERT_EQ(after.size(), 1u);
        EXPECT_DOUBLE_EQ(after[0].rect.top, r.expected);
        EXPECT_DOUBLE_EQ(controller->position().maxScrollExtent(), r.maxScroll);
    }
}

TEST(Slivers, ARebuildKeepsMatchingSliversAndLaysOutTheNewOrder) {
    auto controller = ScrollController::make();
    HeadlessHost host({200, 400});
    auto view = [&](WidgetList slivers) {
        return CustomScrollView::make({.controller = controller, .slivers = std::move(slivers)});
    };
    // Both widgets are reused in the later views, and their own keys let a sliver be matched after
    // it has changed place.
    auto a = SliverToBoxAdapter::make({.key = key("A"), .child = sliverBox("a", 100)});
    auto b = SliverToBoxAdapter::make({.key = key("B"), .child = sliverBox("b", 50)});
    host.setRoot(view({a, b}));
    host.pumpFrame();
    host.setRoot(view({b, header("h", 30, 30), a}));
    host.pumpFrame();
    auto rect = [&](const std::string& name) { return find::byKey(host, key(name)).at(0).rect; };
    EXPECT_EQ(rect("b"), Rect::fromLTWH(0, 0, 200, 50));
    EXPECT_EQ(rect("h"), Rect::fromLTWH(0, 50, 200, 30));
    // Box a now follows b and the header, 50 + 30 = 80.
    EXPECT_EQ(rect("a"), Rect::fromLTWH(0, 80, 200, 100));
    host.setRoot(view({a}));
    host.pumpFrame();
    EXPECT_EQ(rect("a"), Rect::fromLTWH(0, 0, 200, 100));
    // A sliver left out of the new list must take its box out of the tree with it.
    EXPECT_TRUE(find::byKey(host, key("b")).empty());
}

} // namespace
} // namespace toolkit
