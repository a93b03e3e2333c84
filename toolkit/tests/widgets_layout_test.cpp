/*
 * Lays out small widget trees in a headless host of a given size and compares the rectangles that
 * come out with exact numbers. A test builds a tree whose boxes carry string keys, sets it as the
 * host's root, pumps a frame, and only then looks the boxes up by key or by type. Some tests set a
 * second root on the same host and pump again, which checks how a mounted tree takes an update and
 * not just how it is first built.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/tests/widgets_test_support.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"
#include "toolkit/widgets/visibility.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

// A key that matches no widget, or more than one, gives the impossible rectangle at (-1, -1) with
// no size. A lookup that went wrong therefore fails a comparison instead of reading some other
// box, and a left edge of -1 can stand for "not in the tree".
Rect layoutRectOf(HeadlessHost& host, const std::string& key) {
    auto found = find::byKey(host, makeKey(key));
    return found.size() == 1 ? found[0].rect : Rect::fromLTWH(-1, -1, 0, 0);
}

// A dimension left out is not set on the box, so the parent's constraints decide it. That is how a
// box shows the share a flex, a stack or a table gave it.
WidgetPtr tagged(const std::string& key, std::optional<double> w = std::nullopt,
                 std::optional<double> h = std::nullopt) {
    return SizedBox::make({.key = makeKey(key), .width = w, .height = h});
}

TEST(FlexWidgets, FlexFactorsShareTheFreeSpaceAndFollowUpdates) {
    HeadlessHost host({300, 100});
    // The fixed child takes 60 of the 300 first, which leaves 240 for the two flexible ones. With
    // factors 2 and 1 they get 160 and 80, so "b" starts at 60 + 160 = 220. The second child names
    // no factor and counts as 1.
    auto row = [](int leftFlex) {
        return Row::make({.crossAxisAlignment = CrossAxisAlignment::start,
                          .children = {tagged("fixed", 60, 10),
                                       Expanded::make({.flex = leftFlex, .child = tagged("a", std::nullopt, 10)}),
                                       Expanded::make({.child = tagged("b", std::nullopt, 10)})}});
    };
    host.setRoot(row(2));
    host.pumpFrame();
    EXPECT_EQ(layoutRectOf(host, "a"), Rect::fromLTWH(60, 0, 160, 10));
    EXPECT_EQ(layoutRectOf(host, "b"), Rect::fromLTWH(220, 0, 80, 10));
    // The keys and the shape stay the same and only a factor changes, so the new numbers must come
    // from laying out the existing row again: 240 splits into 120 and 120, and "b" moves to 180.
    host.setRoot(row(1));
    host.pump();
    EXPECT_EQ(layoutRectOf(host, "a"), Rect::fromLTWH(60, 0, 120, 10));
    EXPECT_EQ(layoutRectOf(host, "b"), Rect::fromLTWH(180, 0, 120, 10));
}

TEST(FlexWidgets, RowsFollowTheAmbientDirectionAsItChanges) {
    HeadlessHost host({100, 20});
    // The row is given no direction of its own, so the only thing that differs between the two
    // trees is the Directionality above it.
    auto tree = [](TextDirection direction) {
        return Directionality::make(
            {.textDirection = direction,
             .child = Row::make({.children = {tagged("first", 30, 10), tagged("second", 20, 10)}})});
    };
    host.setRoot(tree(TextDirection::rtl));
    host.pumpFrame();
    // In a row 100 wide, the 30 wide first child ends at the right edge and so starts at 100 - 30
    // = 70.
    EXPECT_EQ(layoutRectOf(host, "first").left, 70) << "right to left starts at the right";
    host.setRoot(tree(TextDirection::ltr));
    host.pump();
    EXPECT_EQ(layoutRectOf(host, "first").left, 0);
    EXPECT_EQ(layoutRectOf(host, "second").left, 30);
}

TEST(FlexWidgets, SpacerAndLooseFlexible) {
    HeadlessHost host({200, 50});
    // The loose child sits after the 20 wide box and the first spacer's share, hence its left edge
    // at 20 + 60 = 80. An Expanded in its place would force the child to fill its share.
    host.setRoot(Row::make({.crossAxisAlignment = CrossAxisAlignment::start,
                            .children = {tagged("left", 20, 5), Spacer::make(),
                                         Flexible::make({.child = tagged("loose", 30, 5)}), Spacer::make()}}));
    host.pumpFrame();
    // 180 free: three equal shares of 60; the loose child keeps its 30.
    EXPECT_EQ(layoutRectOf(host, "loose"), Rect::fromLTWH(80, 0, 30, 5));
}

TEST(StackWidgets, PositionedChildrenSitAgainstTheEdges) {
    HeadlessHost host({200, 100});
    // "fill" has no size of its own and gets it from the insets: 200 - 20 by 100 - 20. "corner"
    // has its own size and is placed from the far edges: left is 200 - 5 - 20 = 175, top is 100 -
    // 5 - 10 = 85.
    host.setRoot(
        Stack::make({.fit = StackFit::expand,
                     .children = {Positioned::fill(tagged("fill"), 10, 10, 10, 10),
                                  Positioned::make({.right = 5, .bottom = 5, .child = tagged("corner", 20, 10)})}}));
    host.pumpFrame();
    EXPECT_EQ(layoutRectOf(host, "fill"), Rect::fromLTWH(10, 10, 180, 80));
    EXPECT_EQ(layoutRectOf(host, "corner"), Rect::fromLTWH(175, 85, 20, 10));
}

TEST(BasicWidgets, VisibilityModes) {
    struct Case {
        const char* name;
        VisibilityArgs args;
        // Whether the child is found in the tree at all, which is separate from whether it takes
        // up space.
        bool childMounted;
        double columnHeight; // space taken in a column
    };
    auto child = [] { return tagged("child", 40, 30); };
    // The last two cases differ only in maintainSize: keeping state leaves the child mounted but
    // at height 0, while keeping size as well reserves its 30. In the replaced case the 12 is the
    // height of the replacement.
    std::vector<Case> cases = {
        {"visible", {.visible = true, .child = child()}, true, 30},
        {"gone", {.visible = false, .child = child()}, false, 0},
        {"replaced", {.visible = false, .replacement = tagged("other", 10, 12), .child = child()}, false, 12},
        {"state kept", {.visible = false, .maintainState = true, .child = child()}, true, 0},
        {"size kept", {.visible = false, .maintainState = true, .maintainSize = true, .child = child()}, true, 30},
    };
    for (auto& c : cases) {
        // A new host for each case, so nothing mounted by one mode can carry over into the next.
        HeadlessHost host({100, 100});
        // Align loosens the constraints, and the column's minimum main size then makes it exactly
        // as tall as its one child. Without both, the column could fill the host's 100 and its
        // height would say nothing about the Visibility.
        host.setRoot(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = Column::make({.mainAxisSize = MainAxisSize::min, .children = {Visibility::make(c.args)}})}));
        host.pumpFrame();
        EXPECT_EQ(find::byKey(host, makeKey("child")).size(), c.childMounted ? 1u : 0u) << c.name;
        auto columns = find::byType<Column>(host);
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(columns[0].rect.height(), c.columnHeight) << c.name;
    }
}

TEST(BasicWidgets, SizedBoxVariantsAndAspectRatio) {
    HeadlessHost host({200, 100});
    // The expanding box fills the 200 by 20 it is offered. Center loosens the constraints, so the
    // square keeps its 30. The last box fixes the width at 80, and a ratio of 2 makes the height
    // 80 / 2 = 40.
    host.setRoot(Column::make(
        {.children = {SizedBox::make({.height = 20, .child = SizedBox::expand(tagged("expand"))}),
                      Center::make({.child = SizedBox::square(30, tagged("square"))}),
                      SizedBox::make(
                          {.width = 80, .child = AspectRatio::make({.aspectRatio = 2, .child = tagged("ratio")})})}}));
    host.pumpFrame();
    EXPECT_EQ(layoutRectOf(host, "expand"), Rect::fromLTWH(0, 0, 200, 20));
    EXPECT_EQ(layoutRectOf(host, "square").width(), 30);
    EXPECT_EQ(layoutRectOf(host, "ratio").width(), 80);
    EXPECT_EQ(layoutRectOf(host, "ratio").height(), 40);
}

TEST(TableWidget, PlacesCellsInColumnsAndKeepsCellStateWhileTheShapeHolds) {
    // Probes record here under their name. It is declared before the host and so outlives the tree
    // that reports to it.
    testing::Journal journal;
    auto table = [&](const std::string& corner, int rows) {
        std::vector<TableRow> children;
        children.push_back(
            {.children = {tagged("a", std::nullopt, 10), std::make_shared<testing::Probe>(corner, journal)}});
        // The null cell fills up the second row, so both rows have two cells.
        if (rows > 1) children.push_back({.children = {tagged("c", std::nullopt, 25), nullptr}});
        return Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.width = 100,
                                      .child = Table::make({.columnWidths = {{0, TableColumnWidth::fixed(30)}},
                                                            .children = std::move(children)})})});
    };
    HeadlessHost host({200, 200});
    host.setRoot(table("p", 2));
    host.pumpFrame();
    // Column 0 is fixed at 30, and the other column gets the remaining 100 - 30 = 70. The first
    // row is 10 high, so "c" starts at y = 10.
    EXPECT_EQ(layoutRectOf(host, "a"), Rect::fromLTWH(0, 0, 30, 10));
    EXPECT_EQ(layoutRectOf(host, "c"), Rect::fromLTWH(0, 10, 30, 25));
    auto probes = find::byType<testing::Probe>(host);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].rect.left, 30) << "the flexible column takes the rest";
    EXPECT_EQ(probes[0].rect.width(), 70);

    // The call builds new widget objects, a new probe among them, so a dispose count of 0 means
    // the old cell was updated in place.
    host.setRoot(table("p", 2));
    host.pump();
    EXPECT_EQ(journal.disposes["p"], 0) << "same shape: the cell keeps its state";
    // The probe's own row is still there, yet its state is disposed once, because dropping the
    // other row changes the table's shape.
    host.setRoot(table("p", 1));
    host.pump();
    EXPECT_EQ(journal.disposes["p"], 1) << "a new shape builds every cell afresh";
    EXPECT_EQ(layoutRectOf(host, "c").left, -1) << "the removed row is gone";
    // The disposed probe has been replaced by exactly one new one.
    EXPECT_EQ(find::byType<testing::Probe>(host).size(), 1u);
}

} // namespace
} // namespace toolkit
