// Layout of the boxes: flex, stack, wrap, intrinsic sizing, dry layout agreeing with layout.

#include "rendering_test_boxes.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/rendering/render_wrap.h"
#include "toolkit/rendering/shifted_box.h"

#include <gtest/gtest.h>

#include <numeric>

namespace toolkit {
namespace {

using testing::box;
using testing::TestBox;

// Flex, stack, wrap, intrinsic, padding and overflow boxes are laid out under explicit constraints
// and compared with positions and sizes worked out by hand. Rows come mostly from a table, where
// one shared body builds a flex from a case, takes its dry size, lays it out and compares. The
// other tests follow one pattern: add children and keep the raw pointers while the parent owns the
// boxes, set flex or stack data on them, lay out, then read sizes and offsets. Boxes that count
// intrinsic queries show when cached answers are reused.
struct FlexChild {
    double width; // preferred width (the box's own)
    // At 0 the child is inflexible and keeps its preferred width.
    int flex = 0;
    // Matters just for a flex above 0: tight fills the whole share, loose may stay narrower.
    FlexFit fit = FlexFit::tight;
};

struct FlexCase {
    const char* name;
    BoxConstraints constraints;
    std::vector<FlexChild> children;
    MainAxisAlignment alignment;
    MainAxisSize mainAxisSize;
    TextDirection textDirection;
    double expectedWidth;
    // Runs parallel to children, as does expectedWidths; both need an entry for each child, since
    // the test reads them by index.
    std::vector<double> expectedX;
    std::vector<double> expectedWidths;
};

class FlexLayout : public ::testing::TestWithParam<FlexCase> {};

// Besides the numbers of the case, the body checks what holds for all cases here: the children
// stay inside the row, nothing overflows, and the dry width equals the real one.
TEST_P(FlexLayout, PlacesChildrenAndStaysInsideConstraints) {
    const FlexCase& c = GetParam();
    RenderFlex flex(Axis::horizontal, c.alignment, c.mainAxisSize, CrossAxisAlignment::start, c.textDirection);
    std::vector<RenderBox*> kids;
    for (const FlexChild& wanted : c.children) {
        RenderBox* child = flex.add(box(wanted.width, 10));
        RenderFlex::flexData(*child).flex = wanted.flex;
        RenderFlex::flexData(*child).fit = wanted.fit;
        kids.push_back(child);
    }
    Size dry = flex.getDryLayout(c.constraints);
    flex.layout(c.constraints, ParentUsesSize::yes);

    EXPECT_DOUBLE_EQ(flex.size().width, c.expectedWidth);
    EXPECT_TRUE(c.constraints.isSatisfiedBy(flex.size()));
    EXPECT_DOUBLE_EQ(dry.width, flex.size().width);
    EXPECT_FALSE(flex.hasOverflow());
    double used = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(kids[i]->parentOffset().dx, c.expectedX[i]);
        EXPECT_DOUBLE_EQ(kids[i]->size().width, c.expectedWidths[i]);
        EXPECT_GE(kids[i]->parentOffset().dx, 0);
        EXPECT_LE(kids[i]->parentOffset().dx + kids[i]->size().width, flex.size().width + 1e-9);
        used += kids[i]->size().width;
    }
    EXPECT_LE(used, flex.size().width + 1e-9);
}

const BoxConstraints kTight300 = BoxConstraints::tight(Size{300, 50});
const BoxConstraints kLoose300 = BoxConstraints(0, 300, 0, 50);
const auto kStart = MainAxisAlignment::start;
const auto kMax = MainAxisSize::max;
const auto kMin = MainAxisSize::min;
const auto kLtr = TextDirection::ltr;

// Free space is 300 less the inflexible widths. One tight flex child between two 50s gets 200, and
// factors 1 and 2 split 300 into 100 and 200. With three 50s, 150 is free: spaceBetween makes two
// gaps of 75, spaceEvenly four of 37.5, and spaceAround gives each child 50, half on either side,
// so the first starts at 25. Right to left, the first child starts at 300 - 50 = 250 and the
// second at 250 - 30 = 220.
INSTANTIATE_TEST_SUITE_P(
    Cases, FlexLayout,
    ::testing::Values(
        FlexCase{"TightFlexFillsTheRest",
                 kTight300,
                 {{50}, {20, 1}, {50}},
                 kStart,
                 kMax,
                 kLtr,
                 300,
                 {0, 50, 250},
                 {50, 200, 50}},
        FlexCase{"FlexFactorsShare", kTight300, {{20, 1}, {20, 2}}, kStart, kMax, kLtr, 300, {0, 100}, {100, 200}},
        FlexCase{"LooseFitKeepsNaturalWidth",
                 kLoose300,
                 {{50}, {30, 1, FlexFit::loose}},
                 kStart,
                 kMax,
                 kLtr,
                 300,
                 {0, 50},
                 {50, 30}},
        FlexCase{"MinSizeHugsChildren", kLoose300, {{50}, {30}}, kStart, kMin, kLtr, 80, {0, 50}, {50, 30}},
        FlexCase{
            "MinSizeWithTightFlexStillFills", kLoose300, {{50}, {30, 1}}, kStart, kMin, kLtr, 300, {0, 50}, {50, 250}},
        FlexCase{"MinSizeWithLooseFlexHugs",
                 kLoose300,
                 {{50}, {30, 1, FlexFit::loose}},
                 kStart,
                 kMin,
                 kLtr,
                 80,
                 {0, 50},
                 {50, 30}},
        FlexCase{"SpaceBetween",
                 kTight300,
                 {{50}, {50}, {50}},
                 MainAxisAlignment::spaceBetween,
                 kMax,
                 kLtr,
                 300,
                 {0, 125, 250},
                 {50, 50, 50}},
        FlexCase{"SpaceEvenly",
                 kTight300,
                 {{50}, {50}, {50}},
                 MainAxisAlignment::spaceEvenly,
                 kMax,
                 kLtr,
                 300,
                 {37.5, 125, 212.5},
                 {50, 50, 50}},
        FlexCase{"SpaceAround",
                 kTight300,
                 {{50}, {50}, {50}},
                 MainAxisAlignment::spaceAround,
                 kMax,
                 kLtr,
                 300,
                 {25, 125, 225},
                 {50, 50, 50}},
        FlexCase{"Center", kTight300, {{50}, {50}}, MainAxisAlignment::center, kMax, kLtr, 300, {100, 150}, {50, 50}},
        FlexCase{"End", kTight300, {{50}}, MainAxisAlignment::end, kMax, kLtr, 300, {250}, {50}},
        FlexCase{"RightToLeftStartsAtTheRight",
                 kTight300,
                 {{50}, {30}},
                 kStart,
                 kMax,
                 TextDirection::rtl,
                 300,
                 {250, 220},
                 {50, 30}},
        FlexCase{"UnboundedMainIgnoresFlex",
                 BoxConstraints(0, kInfinity, 0, 50),
                 {{40, 1}, {50}},
                 kStart,
                 kMax,
                 kLtr,
                 90,
                 {0, 40},
                 {40, 50}}),
    [](const ::testing::TestParamInfo<FlexCase>& info) { return std::string(info.param.name); });

// Inflexible children are not shrunk: 200 + 200 runs past the width by 100, which the row records
// while its own size stays at the allowed 300.
TEST(FlexLayout, RecordsOverflowInsteadOfFailing) {
    RenderFlex flex;
    flex.add(box(200, 10));
    flex.add(box(200, 10));
    flex.layout(kTight300);
    EXPECT_TRUE(flex.hasOverflow());
    EXPECT_DOUBLE_EQ(flex.overflow(), 100);
    EXPECT_DOUBLE_EQ(flex.size().width, 300);
}

TEST(FlexLayout, ColumnStretchAndCrossAlignment) {
    RenderFlex column(Axis::vertical, MainAxisAlignment::start, MainAxisSize::min, CrossAxisAlignment::stretch);
    RenderBox* a = column.add(box(std::nullopt, 20));
    RenderBox* b = column.add(box(std::nullopt, 30));
    column.layout(BoxConstraints(0, 120, 0, 400));
    EXPECT_DOUBLE_EQ(column.size().width, 120);
    EXPECT_DOUBLE_EQ(column.size().height, 50);
    EXPECT_DOUBLE_EQ(a->size().width, 120);
    EXPECT_DOUBLE_EQ(b->parentOffset().dy, 20);

    // Without stretching the column is as wide as its widest child; narrower ones go to the end.
    column.setCrossAxisAlignment(CrossAxisAlignment::end);
    column.add(box(40, 10));
    column.layout(BoxConstraints(0, 120, 0, 400));
    EXPECT_DOUBLE_EQ(column.size().width, 40);
    // This box has no width of its own, so without stretching it shrinks to 0, and its end-aligned
    // left edge lands at 40 - 0 = 40.
    EXPECT_DOUBLE_EQ(a->size().width, 0);
    EXPECT_DOUBLE_EQ(a->parentOffset().dx, 40);
}

// Upwards, children stack from the bottom edge: the first sits at 100 - 20 = 80 and the second at
// 80 - 30 = 50. The intrinsic height is still the plain sum, 20 + 30.
TEST(FlexLayout, ColumnUpwardsStartsAtTheBottom) {
    RenderFlex column(Axis::vertical, MainAxisAlignment::start, MainAxisSize::max, CrossAxisAlignment::start,
                      TextDirection::ltr, VerticalDirection::up);
    RenderBox* first = column.add(box(10, 20));
    RenderBox* second = column.add(box(10, 30));
    column.layout(BoxConstraints::tight(Size{50, 100}));
    EXPECT_DOUBLE_EQ(first->parentOffset().dy, 80);
    EXPECT_DOUBLE_EQ(second->parentOffset().dy, 50);
    EXPECT_DOUBLE_EQ(column.getMaxIntrinsicHeight(50), 50);
}

TEST(FlexLayout, BaselineAlignmentLinesUpBaselines) {
    RenderFlex row(Axis::horizontal, MainAxisAlignment::start, MainAxisSize::max, CrossAxisAlignment::baseline,
                   TextDirection::ltr, VerticalDirection::down, TextBaseline::alphabetic);
    RenderBox* small = row.add(std::make_unique<TestBox>(30, 20, 15));
    RenderBox* large = row.add(std::make_unique<TestBox>(30, 40, 32));
    row.layout(BoxConstraints(0, 300, 0, 300));
    // Offset plus the box's own baseline gives the baseline in row coordinates. The small box has
    // to move down by 32 - 15 = 17 to meet the large one.
    double smallBaseline = small->parentOffset().dy + 15;
    double largeBaseline = large->parentOffset().dy + 32;
    EXPECT_DOUBLE_EQ(smallBaseline, largeBaseline);
    // Height covers the deepest ascent plus the deepest descent: 32 + max(5, 8).
    EXPECT_DOUBLE_EQ(row.size().height, 40);
    EXPECT_DOUBLE_EQ(*row.getDistanceToBaseline(TextBaseline::alphabetic), 32);
}

// A baseline kept from the first layout must not outlive a change of constraints. The 20-tall
// child is centred, so the baseline moves from (100 - 20) / 2 + 15 = 55 to (200 - 20) / 2 + 15 =
// 105.
TEST(FlexLayout, BaselineFollowsNewConstraints) {
    RenderFlex column(Axis::vertical, MainAxisAlignment::center);
    column.add(std::make_unique<TestBox>(10, 20, 15));
    column.layout(BoxConstraints::tight(Size{50, 100}));
    EXPECT_DOUBLE_EQ(*column.getDistanceToBaseline(TextBaseline::alphabetic), 55);
    column.layout(BoxConstraints::tight(Size{50, 200})); // a parent's new constraints, no markNeedsLayout
    EXPECT_DOUBLE_EQ(*column.getDistanceToBaseline(TextBaseline::alphabetic), 105);
}

TEST(FlexLayout, IntrinsicsOfMixedChildren) {
    RenderFlex row;
    row.add(box(50, 10));
    RenderBox* flexible = row.add(box(30, 25));
    RenderFlex::flexData(*flexible).flex = 2;
    // Main axis: inflexible 50, plus the flexible child's 30 per 2 flex scaled back by 2.
    EXPECT_DOUBLE_EQ(row.getMaxIntrinsicWidth(kInfinity), 80);
    // Across the row the tallest child decides, max(10, 25), and flex plays no part.
    EXPECT_DOUBLE_EQ(row.getMaxIntrinsicHeight(200), 25);
}

// The plain child is centred at ((200 - 40) / 2, (100 - 20) / 2) = (80, 40). Setting both left and
// right fixes a width, 200 - 10 - 20 = 170. The pinned child is placed from the far edges: x = 200
// - 10 - 60 = 130 and y = 100 - 10 - 10 = 80.
TEST(StackLayout, PositionedChildren) {
    RenderStack stack(Alignment::center());
    RenderBox* plain = stack.add(box(40, 20));
    RenderBox* stretched = stack.add(box(std::nullopt, 30));
    RenderBox* pinned = stack.add(box(50, 10));
    // Has to be a reference: edges set on a copy would never reach the stack.
    auto& s = RenderStack::stackData(*stretched);
    s.left = 10;
    s.right = 20;
    s.top = 5;
    auto& p = RenderStack::stackData(*pinned);
    p.width = 60; // wins over the box's own width: tight constraints
    p.right = 10;
    p.bottom = 10;
    stack.layout(BoxConstraints::tight(Size{200, 100}));

    EXPECT_DOUBLE_EQ(plain->parentOffset().dx, 80);
    EXPECT_DOUBLE_EQ(plain->parentOffset().dy, 40);
    EXPECT_DOUBLE_EQ(stretched->size().width, 170);
    EXPECT_DOUBLE_EQ(stretched->parentOffset().dx, 10);
    EXPECT_DOUBLE_EQ(stretched->parentOffset().dy, 5);
    EXPECT_DOUBLE_EQ(pinned->size().width, 60);
    EXPECT_DOUBLE_EQ(pinned->parentOffset().dx, 130);
    EXPECT_DOUBLE_EQ(pinned->parentOffset().dy, 80);
}

TEST(StackLayout, SizesFromNonPositionedChildrenAndFit) {
    RenderStack stack;
    stack.add(box(40, 20));
    stack.add(box(70, 10));
    RenderBox* positioned = stack.add(box(500, 500));
    // One edge is enough to make a child positioned, and 0 counts as set. The 500×500 box then has
    // no say in the stack's size.
    RenderStack::stackData(*positioned).left = 0;
    stack.layout(BoxConstraints(0, 300, 0, 300));
    EXPECT_DOUBLE_EQ(stack.size().width, 70);
    EXPECT_DOUBLE_EQ(stack.size().height, 20);
    EXPECT_DOUBLE_EQ(stack.getMaxIntrinsicWidth(kInfinity), 70); // positioned children do not count
    EXPECT_DOUBLE_EQ(stack.getMinIntrinsicHeight(kInfinity), 20);

    // Expanding fills the bounded constraints and passes that size on to the non-positioned
    // children, so the 40-wide first child becomes 300 wide too.
    stack.setFit(StackFit::expand);
    stack.layout(BoxConstraints(0, 300, 0, 300));
    EXPECT_DOUBLE_EQ(stack.size().width, 300);
    EXPECT_DOUBLE_EQ(stack.firstChild()->size().width, 300);
}

TEST(WrapLayout, BreaksRunsAndAppliesRunSpacing) {
    RenderWrap wrap(Axis::horizontal, WrapAlignment::start, 10, WrapAlignment::start, 5);
    std::vector<RenderBox*> kids;
    for (double h : {10.0, 20.0, 10.0, 15.0}) kids.push_back(wrap.add(box(40, h)));
    wrap.layout(BoxConstraints(0, 100, 0, kInfinity));

    // 40 + 10 + 40 = 90 fits in 100; a third child would need 140.
    EXPECT_DOUBLE_EQ(kids[0]->parentOffset().dx, 0);
    EXPECT_DOUBLE_EQ(kids[1]->parentOffset().dx, 50);
    EXPECT_DOUBLE_EQ(kids[2]->parentOffset().dx, 0);
    EXPECT_DOUBLE_EQ(kids[2]->parentOffset().dy, 25); // first run is 20 tall, then 5 spacing
    EXPECT_DOUBLE_EQ(kids[3]->parentOffset().dx, 50);
    // The box is as wide as its widest run, not as the 100 on offer. Its height is 20 + 5 + 15 =
    // 40, and the dry and intrinsic answers have to break the runs in the same places.
    EXPECT_DOUBLE_EQ(wrap.size().width, 90);
    EXPECT_DOUBLE_EQ(wrap.size().height, 40);
    EXPECT_DOUBLE_EQ(wrap.getDryLayout(BoxConstraints(0, 100, 0, kInfinity)).height, 40);
    EXPECT_DOUBLE_EQ(wrap.getMinIntrinsicHeight(100), 40);
}

TEST(WrapLayout, AlignsWithinRunsAndRunsWithinTheBox) {
    RenderWrap wrap(Axis::horizontal, WrapAlignment::center, 0, WrapAlignment::end, 0, WrapCrossAlignment::center);
    RenderBox* a = wrap.add(box(60, 10));
    RenderBox* b = wrap.add(box(60, 20));
    wrap.layout(BoxConstraints::tight(Size{100, 100}));
    // One child per run, centred across 100; the two runs (30 tall) sit at the bottom.
    EXPECT_DOUBLE_EQ(a->parentOffset().dx, 20);
    // The runs are 10 and 20 tall, so the first starts at 100 - 30 = 70 and the second at 70 + 10
    // = 80.
    EXPECT_DOUBLE_EQ(a->parentOffset().dy, 70);
    EXPECT_DOUBLE_EQ(b->parentOffset().dy, 80);
}

// The row's intrinsic height is max(50, 30) = 50, as the open box has no height to offer. Laid out
// at that height, the row stretches all three children to 50; on its own it would stretch them to
// the incoming maximum of 500.
TEST(IntrinsicLayout, IntrinsicHeightGivesStretchedRowTheTallestChild) {
    auto row = std::make_unique<RenderFlex>(Axis::horizontal, MainAxisAlignment::start, MainAxisSize::max,
                                            CrossAxisAlignment::stretch);
    RenderBox* open = row->add(box(20));
    RenderBox* tall = row->add(box(20, 50));
    RenderBox* shorter = row->add(box(20, 30));
    RenderIntrinsicHeight intrinsic(std::move(row));
    intrinsic.layout(BoxConstraints(0, 300, 0, 500));

    EXPECT_DOUBLE_EQ(intrinsic.size().height, 50);
    for (RenderBox* child : {open, tall, shorter}) EXPECT_DOUBLE_EQ(child->size().height, 50);
}

// The step of 10 rounds the child's 33 up to 40. The raw pointer is taken before the child moves
// into its parent, so that its query counter can still be read.
TEST(IntrinsicLayout, IntrinsicWidthStepsAndCaches) {
    auto inner = std::make_unique<TestBox>(33, 10);
    TestBox* raw = inner.get();
    RenderIntrinsicWidth intrinsic(10.0, std::nullopt, std::move(inner));
    intrinsic.layout(BoxConstraints(0, 300, 0, 300));
    EXPECT_DOUBLE_EQ(intrinsic.size().width, 40);

    // Layout asked for the width at the incoming maximum height; asking again is cached until
    // the next markNeedsLayout.
    int queries = raw->intrinsicQueries;
    raw->getMaxIntrinsicWidth(300);
    raw->getMaxIntrinsicWidth(300);
    EXPECT_EQ(raw->intrinsicQueries, queries);
    // Drops the cached answers, so the next query is computed afresh, exactly once.
    raw->markNeedsLayout();
    raw->getMaxIntrinsicWidth(300);
    EXPECT_EQ(raw->intrinsicQueries, queries + 1);
}

TEST(IntrinsicLayout, CachesEachArgumentOnItsOwn) {
    // A width that depends on the height shows each cached answer is the one for its argument.
    struct Doubling : TestBox {
        // Counts real computations: a cached answer never gets here.
        double computeMaxIntrinsicWidth(double height) override {
            ++intrinsicQueries;
            return 2 * height;
        }
    } doubling;
    // Six queries with three distinct heights, repeated in another order. A cache that held just
    // the latest answer would compute more than three times.
    const double heights[] = {10, 20, 30, 20, 10, 30};
    for (double height : heights) EXPECT_DOUBLE_EQ(doubling.getMaxIntrinsicWidth(height), 2 * height);
    EXPECT_EQ(doubling.intrinsicQueries, 3);
    // Clears the answers for all three heights, but one is asked for again, so the count goes from
    // 3 to 4.
    doubling.markNeedsLayout();
    EXPECT_DOUBLE_EQ(doubling.getMaxIntrinsicWidth(30), 60);
    EXPECT_EQ(doubling.intrinsicQueries, 4);
}

// Padding leaves 200 - 5 - 5 = 190 of height for its child. The width factor makes the aligned box
// 30 × 2 = 60 wide with its child centred at (60 - 30) / 2 = 15, and the padding adds 10 on both
// sides to reach 80.
TEST(ShiftedLayout, PaddingAlignAndAspectRatio) {
    RenderPadding padding(EdgeInsets{10, 5, 10, 5},
                          std::make_unique<RenderPositionedBox>(Alignment::center(), 2.0, std::nullopt, box(30, 20)));
    padding.layout(BoxConstraints(0, 200, 0, 200));
    auto* align = static_cast<RenderPositionedBox*>(padding.child());
    EXPECT_DOUBLE_EQ(align->size().width, 60);   // width factor 2
    EXPECT_DOUBLE_EQ(align->size().height, 190); // fills the bounded height
    EXPECT_DOUBLE_EQ(align->child()->parentOffset().dx, 15);
    EXPECT_DOUBLE_EQ(padding.size().width, 80);
    EXPECT_DOUBLE_EQ(align->parentOffset().dy, 5);

    RenderAspectRatio ratio(2.0);
    // The full width of 100 would need a height of 100 / 2 = 50, above the limit of 30, so the
    // height is held at 30 and the width becomes 60.
    ratio.layout(BoxConstraints(0, 100, 0, 30));
    EXPECT_DOUBLE_EQ(ratio.size().width, 60);
    EXPECT_DOUBLE_EQ(ratio.size().height, 30);
}

// Both parents keep their own 100×50 size while an 80-tall child sticks out. Centred, it starts at
// (50 - 80) / 2 = -15 and overhangs at both ends; aligned to the top, it starts at 0 and overhangs
// at the bottom alone.
TEST(ShiftedLayout, ChildrenThatMayOverflow) {
    const BoxConstraints tight = BoxConstraints::tight(Size{100, 50});
    RenderUnconstrainedBox unconstrained(Alignment::center(), RenderUnconstrainedBox::ConstrainedAxis::horizontal,
                                         Clip::hardEdge, box(std::nullopt, 80));
    unconstrained.layout(tight);
    EXPECT_DOUBLE_EQ(unconstrained.child()->size().width, 100); // the kept axis
    EXPECT_DOUBLE_EQ(unconstrained.child()->size().height, 80);
    EXPECT_DOUBLE_EQ(unconstrained.child()->parentOffset().dy, -15);
    EXPECT_TRUE(unconstrained.hasOverflow());
    EXPECT_DOUBLE_EQ(unconstrained.size().height, 50);

    // The child asks for a width of 40, but with no width limits given here the tight 100 from
    // outside applies. The height range of 0 to 200 replaces the incoming 50 and lets it be 80
    // tall.
    RenderConstrainedOverflowBox overflow(Alignment::topCenter(), std::nullopt, std::nullopt, 0.0, 200.0, box(40, 80));
    overflow.layout(tight);
    EXPECT_DOUBLE_EQ(overflow.size().height, 50);
    EXPECT_DOUBLE_EQ(overflow.child()->size().height, 80);
    EXPECT_DOUBLE_EQ(overflow.child()->size().width, 100); // width limits are the incoming ones
    EXPECT_DOUBLE_EQ(overflow.child()->parentOffset().dy, 0);
}

// The expected text fixes the format exactly, down to two spaces of indent per level. The padding
// is 1 + 10 + 3 = 14 wide and 2 + 10 + 4 = 16 tall, and a row centres across by default, hence its
// offset of (20 - 16) / 2 = 2. The inner offset is relative to the padding, not to the row.
TEST(TreeDump, ReadsAsIndentedTree) {
    RenderFlex row;
    row.add(std::make_unique<RenderPadding>(EdgeInsets{1, 2, 3, 4}, box(10, 10)));
    row.layout(BoxConstraints::tight(Size{100, 20}));
    EXPECT_EQ(row.toStringDeep(), "RenderFlex size=100x20 direction=horizontal\n"
                                  "  RenderPadding size=14x16 offset=(0, 2)\n"
                                  "    RenderConstrainedBox size=10x10 offset=(1, 2) BoxConstraints(w=10, h=10)\n");
}

} // namespace
} // namespace toolkit
