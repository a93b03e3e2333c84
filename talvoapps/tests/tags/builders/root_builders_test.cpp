/*
 * Checks how page content becomes widgets and slivers, from the root of a processed document down
 * to pinned section headers. Some tests call the sliver builder or the tracker's step function
 * directly and compare the structure or value returned; others pump the built widget into a
 * headless host and read rectangles back by key. The helpers at the top make keyed boxes of known
 * size, so expected positions are plain sums of heights. The sticky tests follow one chain:
 * sections become slivers, trackers report where their sub-sections stand, and the pinned header
 * draws what the two shared notifiers say. The registry test changes the process-wide tag table
 * and puts it back at its end.
 */
#include "talvoapps/src/tags/builders/root_builders.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/tags/builders/box_builders.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/builders/sliver_content.h"
#include "talvoapps/src/tags/builders/sticky_header.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/custom_scroll_view.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

// A box 40 wide whose key is its name, so a test can find it in the host and predict its rectangle
// from the heights stacked above it.
WidgetPtr rootPiece(std::string name, double height = 20) {
    return SizedBox::make({.key = makeKey(std::move(name)), .width = 40, .height = height});
}

// Minimum and maximum height are the same, so the header does not shrink while it scrolls and
// offsets can be added up exactly. The header inside carries the name as its key; the wrapper
// itself has none.
WidgetPtr sticky(std::string name, StickyMode mode = StickyMode::replace, WidgetList content = {}, double height = 50) {
    return StickyHeader::make({.minHeight = height,
                               .maxHeight = height,
                               .header = rootPiece(std::move(name), height),
                               .content = std::move(content),
                               .mode = mode});
}

/// One letter per sliver: b a box sliver, p a pinned header, g a group (its slivers in brackets).
std::string rootShape(const WidgetList& slivers) {
    std::string out;
    // Groups recurse, so nesting shows as brackets within the text. An unpinned header or a sliver
    // of another kind becomes a question mark, which matches no expected shape and so fails the
    // comparison in plain sight.
    for (const WidgetPtr& sliver : slivers) {
        if (dynamic_cast<const SliverToBoxAdapter*>(sliver.get())) out += "b";
        else if (auto* header = dynamic_cast<const SliverPersistentHeader*>(sliver.get()))
            out += header->args.pinned ? "p" : "?";
        else if (auto* group = dynamic_cast<const SliverMainAxisGroup*>(sliver.get()))
            out += "g[" + rootShape(group->slivers()) + "]";
        else out += "?";
    }
    return out;
}

class RootBuilders : public AuthorWarningsTest {
protected:
    // The builder returns a function that takes the already built children, hence the second call.
    // The record describes the markup while the children are the widgets, so a test has to keep
    // the two in step by hand.
    static WidgetPtr root(const TagDataPtr& record, WidgetList children) {
        return LayoutBuilders::buildRoot(record, 0, 1, {})(std::move(children));
    }
    HeadlessHost host{{400, 800}};
};

TEST_F(RootBuilders, WholeScreenShowsOnlyInABoundedArea) {
    auto record = TagData::element("root", {}, {TagData::element("screen")});
    // The host hands the root a bounded 400 by 800 area. The scroll view used further down leaves
    // the height unbounded, and that is what sets a swapped screen apart from a page.
    host.pumpWidget(root(record, {rootPiece("screen")}));
    EXPECT_EQ(find::byKey(host, makeKey("screen")).size(), 1u);
    EXPECT_TRUE(RyxWarnings::list().empty());

    // Swapped into a scrolling element the screen is replaced by the notice, reported once.
    host.pumpWidget(SingleChildScrollView::make({.child = root(record, {rootPiece("screen")})}));
    // The same content is pumped a second time so that the count of one below proves a rebuild
    // does not report the warning again.
    host.pumpWidget(SingleChildScrollView::make({.child = root(record, {rootPiece("screen")})}));
    EXPECT_TRUE(find::byKey(host, makeKey("screen")).empty());
    EXPECT_EQ(find::text(host, "This is a whole <screen>: open it with navigate:").size(), 1u);
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list()[0].kind, "swap");
    EXPECT_EQ(RyxWarnings::list()[0].message,
              "a whole <screen> was swapped into an element: navigate:url pushes it as a page; a swap takes RYX "
              "without a <screen>.");
}

TEST_F(RootBuilders, FragmentKeepsItsChildrenAndSliverContentPassesThrough) {
    auto record = TagData::element("root", {}, {TagData::element("p"), TagData::element("p")});
    WidgetList children{rootPiece("a"), rootPiece("b")};
    WidgetPtr built = root(record, children);
    auto* fragment = RyxFragment::cast(built);
    ASSERT_NE(fragment, nullptr);
    // Widgets are shared pointers, so this compares identity: the fragment has to hold the very
    // children passed in, not rebuilt copies.
    EXPECT_EQ(fragment->children, children);
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = root(record, children)}));
    // With no parent to arrange them, the fragment stacks its children: "a" is 20 high, so "b"
    // starts at 20.
    EXPECT_EQ(find::byKey(host, makeKey("b")).front().rect, Rect::fromLTWH(0, 20, 40, 20));

    WidgetPtr content = SliverContent::make({});
    // A lone child that is already sliver content comes back as the same object. The next line
    // covers the other way in: one sticky header among ordinary children is enough to turn the
    // whole root into sliver content.
    EXPECT_EQ(root(TagData::element("root", {}, {TagData::element("main")}), {content}), content);
    EXPECT_TRUE(SliverContent::cast(root(record, {rootPiece("a"), sticky("s")})));
}

TEST(Slivers, ShapesOfSectionsInBothModes) {
    struct Case {
        std::string name;
        WidgetList controls;
        std::string shape;
    };
    // In replace mode a sticky header opens a group that takes the controls after it up to the
    // next sticky one, so a, A, b, B, c reads "bg[pb]g[pb]". Stack mode leaves headers and boxes
    // side by side in one flat list. Nested content forces a group even in stack mode: S with x,
    // 1, y, 2 gives one pinned header and one box per sub-section, "g[pbb]".
    std::vector<Case> rows = {
        {"replace", {rootPiece("a"), sticky("A"), rootPiece("b"), sticky("B"), rootPiece("c")}, "bg[pb]g[pb]"},
        {"stack",
         {rootPiece("a"), sticky("A", StickyMode::stack), rootPiece("b"), sticky("B", StickyMode::stack),
          rootPiece("c")},
         "bpbpb"},
        {"headers in a row", {sticky("A"), sticky("B"), rootPiece("b")}, "g[p]g[pb]"},
        {"stack without content", {sticky("A", StickyMode::stack)}, "p"},
        {"nested",
         {sticky("S", StickyMode::stack, {sticky("x"), rootPiece("1"), sticky("y"), rootPiece("2")})},
         "g[pbb]"},
        // A nested sub-header with nothing of its own still scrolls in as its sub-section's head;
        // the first sub-section shows only in the pinned strip, so an empty one is skipped.
        {"empty sub-sections", {sticky("S", StickyMode::replace, {sticky("x"), sticky("y")})}, "g[pb]"},
    };
    for (const Case& row : rows)
        EXPECT_EQ(rootShape(LayoutBuilders::buildSlivers(row.controls)), row.shape) << row.name;
}

TEST(Slivers, SectionWithSubSectionsPinsHeaderAndFirstSubHeader) {
    // The two sub-headers differ in height, 30 and 40, so that the pinned extent shows which of
    // them was counted.
    WidgetList nested{sticky("x", StickyMode::replace, {}, 30), rootPiece("1"),
                      sticky("y", StickyMode::replace, {}, 40), rootPiece("2")};
    WidgetList slivers = LayoutBuilders::buildSlivers({sticky("S", StickyMode::replace, nested, 60)});
    ASSERT_EQ(slivers.size(), 1u);
    auto* group = dynamic_cast<const SliverMainAxisGroup*>(slivers.front().get());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->slivers().size(), 3u);
    auto* pinned = dynamic_cast<const SliverPersistentHeader*>(group->slivers()[0].get());
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->args.maxExtent, 90); // 60 + the first sub-header's 30
    // Sliver 0 is the pinned header, so sliver j holds sub-section j - 1. Both trackers get the
    // same pinned height of 90, since they measure themselves against the same band.
    for (std::size_t j = 1; j < 3; ++j) {
        auto* box = dynamic_cast<const SliverToBoxAdapter*>(group->slivers()[j].get());
        ASSERT_NE(box, nullptr);
        auto* tracker = dynamic_cast<const SubSectionTracker*>(box->child().get());
        ASSERT_NE(tracker, nullptr);
        EXPECT_EQ(tracker->args.index, static_cast<int>(j - 1));
        EXPECT_EQ(tracker->args.pinnedHeight, 90);
    }
}

TEST(Slivers, TrackerStepsTheActiveSubSectionAndThePush) {
    // Section header 60, sub-header 30: the pinned band ends at 90.
    using Report = SubSectionTracker::Report;
    struct Case {
        const char* name;
        int index;
        double top;
        Report before;
        Report after;
    };
    // Each row gives a sub-section's index and top edge, the report before and the one expected
    // after. A sub-section entering the band pushes by the distance covered: a top of 80 gives 90
    // - 80 = 10, and 75 gives 15. At 60 it has covered all 30, so it becomes active with the push
    // cleared. Once its top is below 90 on the screen again, the index drops back to the one
    // before it.
    const Case rows[] = {
        {"the first right under the band", 0, 90, {0, {}}, {0, {}}},
        {"the first back at the top ends a push", 0, 60, {1, {1, 10}}, {0, {}}},
        {"the first still below the band", 0, 200, {0, {}}, {0, {}}},
        {"the second a third into the band", 1, 80, {0, {}}, {1, {1, 10}}},
        {"the second half way", 1, 75, {1, {1, 10}}, {1, {1, 15}}},
        {"the second fully in", 1, 60, {1, {1, 15}}, {1, {}}},
        {"the second back below the band", 1, 95, {1, {1, 5}}, {0, {}}},
        {"the second jumped back below the band", 1, 300, {1, {}}, {0, {}}},
        {"wholly under the band: nothing changes", 1, -500, {1, {}}, {1, {}}},
        {"a later one never lowers a higher index", 1, 60, {2, {}}, {2, {}}},
    };
    // The bottom edge is set 300 under the top. For the row at -500 that makes it -200, so the
    // whole sub-section lies above the band and the earlier report has to stand.
    for (const Case& row : rows)
        EXPECT_EQ(SubSectionTracker::step(row.index, row.top, row.top + 300, 90, 30, row.before), row.after)
            << row.name;
}

TEST_F(RootBuilders, SectionHeaderShowsTheActiveSubHeaderOrThePush) {
    // The header listens to these two notifiers, so the test can play the trackers' part by
    // setting values and pumping a frame, without any scrolling.
    auto active = std::make_shared<base::ValueNotifier<int>>(0);
    auto push = std::make_shared<base::ValueNotifier<SubPushState>>(SubPushState{});
    WidgetPtr header = std::make_shared<const SectionHeaderDelegate>(
        SectionHeaderDelegateArgs{.header = rootPiece("S", 60),
                                  .headerHeight = 60,
                                  .subHeaders = {rootPiece("x", 30), rootPiece("y", 30)},
                                  .subHeaderHeight = 30,
                                  .activeIndex = active,
                                  .pushState = push});
    host.pumpWidget(Align::make(
        {.alignment = Alignment::topLeft(), .child = SizedBox::make({.width = 200, .height = 90, .child = header})}));
    EXPECT_EQ(find::byKey(host, makeKey("x")).front().rect.top, 60);
    EXPECT_TRUE(find::byKey(host, makeKey("y")).empty());

    // A push of 10 moves both sub-headers up together: x from 60 to 50, and y from just under the
    // strip at 90 to 80.
    push->setValue({1, 10});
    host.pump();
    EXPECT_EQ(find::byKey(host, makeKey("x")).front().rect.top, 50);
    EXPECT_EQ(find::byKey(host, makeKey("y")).front().rect.top, 80);

    // Ending the push and raising the index happen before one pump, so the frame shows the
    // finished handover: y rests at 60, where x began, and x is gone from the tree.
    push->setValue({});
    active->setValue(1);
    host.pump();
    EXPECT_TRUE(find::byKey(host, makeKey("x")).empty());
    EXPECT_EQ(find::byKey(host, makeKey("y")).front().rect.top, 60);
}

TEST_F(RootBuilders, PinnedHeaderStaysAtTheTopWhileItsSectionScrolls) {
    // The parts add up to 50 + 400 + 50 + 400 = 900 in a host 800 high, so the page can scroll,
    // though by less than the 200 dragged. Box a1 starts at 50 right under its header, which is
    // why a smaller top proves that the content moved while A stayed.
    WidgetList controls{sticky("A"), rootPiece("a1", 400), sticky("B"), rootPiece("b1", 400)};
    host.pumpWidget(LayoutBuilders::buildMain(TagData::element("main"), 0, 1, {})(controls));
    EXPECT_EQ(find::byKey(host, makeKey("A")).front().rect.top, 0);
    host.dragFrom({200, 600}, {0, -200});
    host.pump(std::chrono::milliseconds(500));
    EXPECT_EQ(find::byKey(host, makeKey("A")).front().rect.top, 0);
    EXPECT_LT(find::byKey(host, makeKey("a1")).front().rect.top, 50);
}

TEST_F(RootBuilders, ScrollingHandsThePinnedStripToTheNextSubSection) {
    // The second sub-header starts at 60 + 30 + 300 = 390 in the content, so a drag of 400 carries
    // it past the section header, and the 900 high box after it leaves room to scroll that far.
    WidgetList nested{sticky("x", StickyMode::replace, {}, 30), rootPiece("x1", 300),
                      sticky("y", StickyMode::replace, {}, 30), rootPiece("y1", 900)};
    host.pumpWidget(
        LayoutBuilders::buildMain(TagData::element("main"), 0, 1, {})({sticky("S", StickyMode::replace, nested, 60)}));
    ASSERT_EQ(find::byKey(host, makeKey("x")).size(), 1u);
    EXPECT_EQ(find::byKey(host, makeKey("x")).front().rect.top, 60);
    host.dragFrom({200, 700}, {0, -400});
    host.pump(std::chrono::milliseconds(500));
    // The second sub-section's header has passed under the section header: the strip shows it.
    EXPECT_TRUE(find::byKey(host, makeKey("x")).empty());
    EXPECT_EQ(find::byKey(host, makeKey("S")).front().rect.top, 0);
    bool pinnedY = false;
    // The key y can be found twice, once in the scrolling content and once in the pinned strip, so
    // any match at 60 will do instead of the first one.
    for (const FoundWidget& y : find::byKey(host, makeKey("y"))) pinnedY = pinnedY || y.rect.top == 60;
    EXPECT_TRUE(pinnedY);
}

TEST_F(RootBuilders, MainChunksOnlyAboveFortyChildren) {
    auto main = [](int n) {
        WidgetList children;
        for (int i = 0; i < n; ++i) children.push_back(rootPiece("m" + std::to_string(i), 5));
        return LayoutBuilders::buildMain(TagData::element("main"), 0, 1, {})(std::move(children));
    };
    host.pumpWidget(SingleChildScrollView::make({.child = main(40)}));
    EXPECT_TRUE(find::byType<RepaintBoundary>(host).empty());
    // One child more than forty switches to chunks: 41 children end up behind three repaint
    // boundaries. The last child still lies at 40 * 5 = 200, so chunking leaves the layout as it
    // was.
    host.pumpWidget(SingleChildScrollView::make({.child = main(41)}));
    EXPECT_EQ(find::byType<RepaintBoundary>(host).size(), 3u);
    EXPECT_EQ(find::byKey(host, makeKey("m40")).front().rect.top, 200);
}

TEST_F(RootBuilders, DataTagsTakeNoSpace) {
    // The builders are looked up through the registry by tag name, so the real box builders have
    // to be installed before the loop.
    LayoutBuilders::installBoxBuilders();
    for (std::string_view tag : {"config", "globals", "styles"}) {
        const TagBuilder* builder = TagRegistry::find(tag);
        ASSERT_NE(builder, nullptr);
        // The child is passed in on purpose: the builder has to drop it, and the box placed after
        // it has to start at 0 as if the tag were not there.
        WidgetPtr built = (*builder)(TagData::element(std::string(tag)), 0, 1, {})({rootPiece("inside")});
        host.pumpWidget(Column::make({.children = {built, rootPiece("after")}}));
        EXPECT_TRUE(find::byKey(host, makeKey("inside")).empty()) << tag;
        EXPECT_EQ(find::byKey(host, makeKey("after")).front().rect.top, 0) << tag;
    }
    TagRegistry::restoreStandIns();
    LayoutBuilders::install(); // back to the table the rest of the engine runs with
}

TEST_F(RootBuilders, SectionIsAColumnOrChild) {
    auto section = [](WidgetList children) {
        return LayoutBuilders::buildSection(TagData::element("section"), 0, 1, {})(std::move(children));
    };
    WidgetPtr only = rootPiece("only");
    // A single child is handed back as it is, with no wrapper around it.
    EXPECT_EQ(section({only}), only);
    host.pumpWidget(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = SizedBox::make({.width = 100, .child = section({rootPiece("a"), rootPiece("b"), rootPiece("c")})})}));
    // In a width of 100 two boxes of 40 fit side by side, so b starts at 40. A third would reach
    // 120, so c goes to the next line at 20.
    EXPECT_EQ(find::byKey(host, makeKey("b")).front().rect.left, 40); // a flow
    EXPECT_EQ(find::byKey(host, makeKey("c")).front().rect.top, 20);
}

} // namespace
} // namespace talvoapps
