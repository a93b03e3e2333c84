// Table column widths and cell alignment, fitted boxes, and which boxes take part in hit tests.

#include "rendering_test_boxes.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/rendering/render_image.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/rendering/render_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace toolkit {
namespace {

using testing::box;

// Small render trees are built by hand from fixed-size boxes, laid out under explicit constraints
// and compared with sizes, offsets and hit results worked out beforehand. Layout has to run before
// a size or an offset is read or a point is hit-tested, and again after a column width or an
// alignment changes. The hit cases form a table: each wraps an opaque leaf in some box, and one
// shared body lays the result out and probes a point. The closing test feeds in negative, NaN and
// inverted constraints.
TEST(RenderTableLayout, ColumnWidthKindsShareTheWidth) {
    RenderTable table(3);
    std::vector<std::vector<std::unique_ptr<RenderBox>>> rows(2);
    rows[0].push_back(box(10, 10));
    rows[0].push_back(box(10, 30));
    rows[0].push_back(box(45, 20));
    rows[1].push_back(box(10, 15));
    rows[1].push_back(nullptr);
    rows[1].push_back(box(70, 5));
    table.setChildren(std::move(rows));
    // Fixed takes 50 and intrinsic max(45, 70) = 70, which leaves 300 - 50 - 70 = 180 for the flex
    // column.
    table.setColumnWidths(
        {{0, TableColumnWidth::fixed(50)}, {1, TableColumnWidth::flex(1)}, {2, TableColumnWidth::intrinsic()}});
    table.layout(BoxConstraints(0, 300, 0, kInfinity), ParentUsesSize::yes);

    // The intrinsic column is as wide as its widest cell; the flex one takes the rest.
    EXPECT_EQ(table.columnWidthsUsed(), (std::vector<double>{50, 180, 70}));
    // Row heights are max(10, 30, 20) = 30 and max(15, 5) = 15. The list has one entry more than
    // there are rows: the last is the bottom edge.
    EXPECT_EQ(table.rowTops(), (std::vector<double>{0, 30, 45}));
    EXPECT_DOUBLE_EQ(table.size().width, 300);
    EXPECT_DOUBLE_EQ(table.size().height, 45);
    // The arguments are column, then row, so this is the 70-wide box, placed after 50 + 180.
    EXPECT_DOUBLE_EQ(table.cell(2, 1)->parentOffset().dx, 230);
    EXPECT_DOUBLE_EQ(table.cell(0, 0)->size().width, 50); // cells are tight to the column

    // With no flex column to take up the slack, 150 + 20 + 30 = 200 becomes the table's width,
    // though 300 is allowed.
    table.setColumnWidths(
        {{0, TableColumnWidth::fraction(0.5)}, {1, TableColumnWidth::fixed(20)}, {2, TableColumnWidth::fixed(30)}});
    table.setDefaultVerticalAlignment(TableCellVerticalAlignment::middle);
    table.layout(BoxConstraints(0, 300, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_EQ(table.columnWidthsUsed(), (std::vector<double>{150, 20, 30}));
    EXPECT_DOUBLE_EQ(table.size().width, 200);
    EXPECT_DOUBLE_EQ(table.cell(0, 0)->parentOffset().dy, 10); // (30 - 10) / 2
}

// The columns ask for 200 + 200 = 400 where 300 is the limit, so the table has to give up 100. How
// the two split the loss is left open; the total is what counts.
TEST(RenderTableLayout, TooWideShrinksTowardsMinimums) {
    RenderTable table(2);
    std::vector<std::vector<std::unique_ptr<RenderBox>>> rows(1);
    rows[0].push_back(box(200, 10));
    rows[0].push_back(box(200, 10));
    table.setChildren(std::move(rows));
    table.setDefaultColumnWidth(TableColumnWidth::fixed(200));
    table.layout(BoxConstraints(0, 300, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_DOUBLE_EQ(table.size().width, 300);
    EXPECT_TRUE(BoxConstraints(0, 300, 0, kInfinity).isSatisfiedBy(table.size()));
}

// Ownership crosses the grid both ways. Here setCell returns null once a box has gone into an
// empty cell, and returns the box itself when the position lies outside the grid.
TEST(RenderTableLayout, CellsComeAndGoOneAtATime) {
    RenderTable table;
    table.setDimensions(2, 2);
    EXPECT_EQ(table.setCell(1, 1, box(10, 40)), nullptr);
    table.setCell(0, 0, box(10, 10));
    EXPECT_NE(table.setCell(5, 5, box(1, 1)), nullptr); // outside the grid: handed back
    table.layout(BoxConstraints(0, 100, 0, kInfinity), ParentUsesSize::yes);
    EXPECT_EQ(table.rowTops(), (std::vector<double>{0, 10, 50}));

    RenderBox* bottomRight = table.cell(1, 1);
    ASSERT_NE(table.takeCell(*bottomRight), nullptr);
    EXPECT_EQ(table.cell(1, 1), nullptr);
    table.setDimensions(1, 1); // keeps the top-left cell
    table.layout(BoxConstraints(0, 100, 0, kInfinity), ParentUsesSize::yes);
    ASSERT_NE(table.cell(0, 0), nullptr);
    EXPECT_DOUBLE_EQ(table.size().height, 10);
    EXPECT_DOUBLE_EQ(table.size().width, 100);
}

TEST(RenderFittedBoxLayout, ScalesTheChildIntoItsSize) {
    RenderFittedBox fitted(BoxFit::contain, Alignment::center(), Clip::none, box(100, 50));
    fitted.layout(BoxConstraints::tight(Size{200, 200}));
    EXPECT_DOUBLE_EQ(fitted.child()->size().width, 100);
    // Contain: scaled by 2 to 200×100, centred vertically.
    Offset global = fitted.child()->localToGlobal(Offset{100, 50});
    // The child's bottom-right corner: the scale is min(200 / 100, 200 / 50) = 2, so x = 100 × 2,
    // and y = 50 × 2 plus the (200 - 100) / 2 = 50 gap above.
    EXPECT_DOUBLE_EQ(global.dx, 200);
    EXPECT_DOUBLE_EQ(global.dy, 150);
    // Measured up to the fitted box itself, its scale and placing of the child still count.
    Offset inFitted = fitted.child()->localToGlobal(Offset{100, 50}, &fitted);
    EXPECT_DOUBLE_EQ(inFitted.dx, 200);
    EXPECT_DOUBLE_EQ(inFitted.dy, 150);
    EXPECT_DOUBLE_EQ(fitted.child()->globalToLocal(Offset{200, 150}, &fitted).dx, 100);
}

// One row of the hit-test table. The two expectations are separate because a box can report a hit
// while keeping its subtree out of the result, as AbsorbPointer does.
struct HitCase {
    const char* name;
    std::function<std::unique_ptr<RenderBox>(std::unique_ptr<RenderBox> leaf)> wrap;
    Offset point;
    bool leafHit;
    bool anythingHit;
};

class WhoIsHit : public ::testing::TestWithParam<HitCase> {};

TEST_P(WhoIsHit, FollowsEachBoxsRule) {
    const HitCase& c = GetParam();
    auto leaf = std::make_unique<RenderProxyBoxWithHitTestBehavior>(HitTestBehavior::opaque, box(100, 100));
    // Taken before the move, after which the wrapper owns the leaf; it serves just to recognise
    // the leaf in the path.
    RenderBox* leafRaw = leaf.get();
    std::unique_ptr<RenderBox> root = c.wrap(std::move(leaf));
    root->layout(BoxConstraints::tight(Size{100, 100}));
    HitTestResult result;
    bool hit = root->hitTest(result, c.point);
    EXPECT_EQ(hit, c.anythingHit);
    // The empty check has to come first, as front() on an empty path is undefined.
    bool leafHit = !result.empty() && result.path().front().target == leafRaw;
    EXPECT_EQ(leafHit, c.leafHit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhoIsHit,
    ::testing::Values(
        HitCase{"Plain", [](auto leaf) { return leaf; }, {50, 50}, true, true},
        HitCase{"IgnorePointer",
                [](auto leaf) { return std::make_unique<RenderIgnorePointer>(true, std::move(leaf)); },
                {50, 50},
                false,
                false},
        HitCase{"AbsorbPointerStopsButHidesTheSubtree",
                [](auto leaf) { return std::make_unique<RenderAbsorbPointer>(true, std::move(leaf)); },
                {50, 50},
                false,
                true},
        HitCase{"Offstage",
                [](auto leaf) { return std::make_unique<RenderOffstage>(true, std::move(leaf)); },
                {0, 0},
                false,
                false},
        HitCase{"ClipOvalCorner",
                [](auto leaf) { return std::make_unique<RenderClipOval>(nullptr, Clip::antiAlias, std::move(leaf)); },
                {5, 5},
                false,
                false},
        HitCase{"ClipOvalCentre",
                [](auto leaf) { return std::make_unique<RenderClipOval>(nullptr, Clip::antiAlias, std::move(leaf)); },
                {50, 50},
                true,
                true},
        HitCase{"ClipRRectCorner",
                [](auto leaf) {
                    // The corner arc is centred at (40, 40); (3, 3) lies 37√2 ≈ 52.3 from there,
                    // beyond the radius of 40.
                    return std::make_unique<RenderClipRRect>(BorderRadius::circular(40), nullptr, Clip::antiAlias,
                                                             std::move(leaf));
                },
                {3, 3},
                false,
                false},
        HitCase{"IndexedStackShowsOneChild",
                [](auto leaf) {
                    // Index 1 shows the second child. The leaf goes in first, at index 0, so it is
                    // hidden and the opaque box added after it takes the hit.
                    auto stack = std::make_unique<RenderIndexedStack>(1);
                    stack->add(std::move(leaf));
                    stack->add(
                        std::make_unique<RenderProxyBoxWithHitTestBehavior>(HitTestBehavior::opaque, box(100, 100)));
                    return stack;
                },
                {50, 50},
                false,
                true}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

// At scale 2 the 40×20 image is naturally 20×10. A width of 40 alone gives height 40 × 20 / 40 =
// 20, giving both sizes overrides the proportion, and a width of 500 is cut to 100, from which the
// height follows as 50.
TEST(RenderImageLayout, SizesFromImageScaleAndRequestedAxes) {
    struct Case {
        const char* name;
        std::optional<double> width, height;
        BoxConstraints constraints;
        Size expected;
    };
    for (const Case& c : {Case{"NaturalAtScale", std::nullopt, std::nullopt, BoxConstraints(0, 300, 0, 300), {20, 10}},
                          Case{"WidthKeepsProportion", 40.0, std::nullopt, BoxConstraints(0, 300, 0, 300), {40, 20}},
                          Case{"BothGiven", 50.0, 50.0, BoxConstraints(0, 300, 0, 300), {50, 50}},
                          Case{"ConstraintsWin", 500.0, std::nullopt, BoxConstraints(0, 100, 0, 300), {100, 50}}}) {
        SCOPED_TRACE(c.name);
        RenderImage image(Image::create(40, 20), c.width, c.height, 2);
        image.layout(c.constraints);
        EXPECT_DOUBLE_EQ(image.size().width, c.expected.width);
        EXPECT_DOUBLE_EQ(image.size().height, c.expected.height);
    }
    RenderImage empty;
    empty.layout(BoxConstraints(10, 300, 5, 300));
    EXPECT_DOUBLE_EQ(empty.size().width, 10);
    EXPECT_DOUBLE_EQ(empty.size().height, 5);
}

TEST(BadInput, NeverGivesNegativeOrUndefinedSizes) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        BoxConstraints additional;
        BoxConstraints incoming;
    };
    for (const Case& c : {Case{"NegativeSize", BoxConstraints::tightFor(-5, -10), BoxConstraints(0, 100, 0, 100)},
                          Case{"NaNSize", BoxConstraints::tightFor(nan, nan), BoxConstraints(0, 100, 0, 100)},
                          Case{"InvertedIncoming", BoxConstraints(), BoxConstraints(50, 10, 80, 20)},
                          Case{"InvertedAdditional", BoxConstraints(90, 10, 70, 5), BoxConstraints(0, 100, 0, 100)}}) {
        SCOPED_TRACE(c.name);
        RenderConstrainedBox constrained(c.additional, box(30, 30));
        constrained.layout(c.incoming);
        EXPECT_GE(constrained.size().width, 0);
        EXPECT_GE(constrained.size().height, 0);
        // A NaN fails the two checks above as well, since comparisons with NaN are false; this one
        // names the cause.
        EXPECT_FALSE(std::isnan(constrained.size().width));
    }

    // Expanding a stack under unbounded constraints keeps the unbounded axes loose.
    RenderStack stack(Alignment::topLeft(), TextDirection::ltr, StackFit::expand);
    // The bounded width expands to 200, while the height has no limit to fill and comes from the
    // child's 40.
    stack.add(box(30, 40));
    stack.layout(BoxConstraints(0, 200, 0, kInfinity));
    EXPECT_DOUBLE_EQ(stack.size().width, 200);
    EXPECT_DOUBLE_EQ(stack.size().height, 40);
}

} // namespace
} // namespace toolkit
