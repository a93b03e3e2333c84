/*
 * Runs the row, column and flex builders of LayoutBuilders in a headless screen and checks the
 * widgets, render objects, rectangles, pixels and warnings that come out. A typical test passes a
 * tag record with its child records to a builder, calls the returned function with the built child
 * widgets, pumps the result and finds boxes again by key. Rows and columns get records and widgets
 * as parallel lists, while a flex asks a child renderer for its cells and is called with an empty
 * list. Warnings, snap hooks and the tag registry are shared static state, so the fixture and some
 * tests reset them. The last tests install the builders in the registry and go through it, one of
 * them starting from markup.
 */
#include "talvoapps/src/tags/builders/flex_builders.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/builders/diagonal_edge.h"
#include "talvoapps/src/tags/builders/snap_scroll_hooks.h"
#include "talvoapps/src/tags/builders/soft_flex.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/directionality.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace talvoapps {
namespace {

using namespace toolkit;

/// Records of plain boxes, one per built child.
std::vector<TagDataPtr> boxes(std::size_t count) { return std::vector<TagDataPtr>(count, record("box")); }

// The key is how a test finds the box again after layout. The default height of 20 enters some
// expected numbers, such as the table height of a flex.
WidgetPtr flexBox(const std::string& key, double width, double height = 20) {
    return SizedBox::make({.key = makeKey(key), .width = width, .height = height});
}

/// The control at the top left of the screen in a box of the given width (and height).
WidgetPtr flexPlaced(WidgetPtr child, std::optional<double> width, std::optional<double> height = std::nullopt) {
    // Align lets the sized box be smaller than the screen and puts it at the origin, so expected
    // lefts and tops count from 0. An absent width or height leaves that axis to the child. The
    // text direction is needed to resolve start and end alignments.
    return Directionality::make(
        {.textDirection = TextDirection::ltr,
         .child =
             Align::make({.alignment = Alignment::topLeft(),
                          .child = SizedBox::make({.width = width, .height = height, .child = std::move(child)})})});
}

// GoogleTest creates a new fixture object for each test, so no widget tree carries over from one
// test to the next. The statics handled in SetUp and TearDown would carry over.
class FlexBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);
        SnapScrollHooks::reset();
    }
    void TearDown() override {
        // The snapping test installs hooks that capture its local variables by reference. Left in
        // place, they would be called by later rows after those variables are gone.
        SnapScrollHooks::reset();
        // Undoes installFlexBuilders, which some tests call, so that the result of a test does not
        // depend on which tests ran before it.
        TagRegistry::restoreStandIns();
    }

    Rect rectOf(const std::string& key) {
        auto found = find::byKey(host, makeKey(key));
        // A missing or a duplicate key fails the test here, but the function still returns a
        // value: an empty rectangle or the first match. ASSERT macros cannot be used in a function
        // that returns something.
        EXPECT_EQ(found.size(), 1u) << key;
        return found.empty() ? Rect() : found.front().rect;
    }
    // Unlike rectOf, a missing key is not reported as a failure; the caller gets null and has to
    // check for it.
    RenderBox* boxOf(const std::string& key) {
        auto found = find::byKey(host, makeKey(key));
        return found.empty() ? nullptr : found.front().box;
    }
    // Finds the first render object that is a T or derives from T, so asking for a base type also
    // finds its subclasses. Returns null when there is none, which some tests use to show that a
    // type is absent.
    template <typename T>
    T* renderObject() {
        auto found = host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const T*>(&b) != nullptr; });
        return found.empty() ? nullptr : static_cast<T*>(found.front());
    }
    // Joins kind and text as "kind: message", so one comparison of the whole list checks category,
    // wording, number and order at once.
    std::vector<std::string> warningMessages() {
        std::vector<std::string> messages;
        for (const RyxWarning& warning : RyxWarnings::list()) messages.push_back(warning.kind + ": " + warning.message);
        return messages;
    }

    HeadlessHost host{{800, 600}};
};

// ---- Row ----------------------------------------------------------------------------------

TEST_F(FlexBuilders, OverflowingRowShrinksChildrenInProportionToTheirWidths) {
    struct Case {
        std::vector<double> widths;
        double rowWidth;
        std::vector<double> expected;
    };
    // A shrunk width is the natural width times the row width over the sum of the widths. In the
    // second case the sum is 400 in a row of 200, so 100 becomes 50 and 300 becomes 150. The third
    // case overflows by 0.4 and is left alone. The last one needs 110 of 300, and the spare room
    // does not widen its children.
    const std::vector<Case> cases = {
        {{150, 150, 150}, 300, {100, 100, 100}},
        {{100, 300}, 200, {50, 150}},
        {{150, 150, 150.4}, 450, {150, 150, 150.4}}, // within the half-pixel tolerance
        {{50, 60}, 300, {50, 60}},
    };
    for (const Case& c : cases) {
        std::vector<WidgetPtr> children;
        for (std::size_t i = 0; i < c.widths.size(); ++i)
            children.push_back(flexBox("c" + std::to_string(i), c.widths[i]));
        // The child renderer may be empty because a row receives its children ready built. The
        // records must match the widgets in number and order, since the builder reads each child's
        // attributes from the record at its place.
        auto builder = LayoutBuilders::buildRow(record("row", {}, boxes(children.size())), 0, 1, {});
        host.pumpWidget(flexPlaced(builder(children), c.rowWidth));
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(rectOf("c" + std::to_string(i)).width(), c.expected[i], 0.01) << c.rowWidth << " #" << i;
    }
}

/// A box of a preferred width that counts its layouts and, when asked, fails a layout under a
/// tight width (the shrinking pass of a soft row).
class CountingBox final : public RenderConstrainedBox {
public:
    // The width is a preference: the box takes it when the row leaves the width loose and gives
    // way when the row hands down a tight one.
    explicit CountingBox(double width) : RenderConstrainedBox(BoxConstraints::tightFor(width, 10)) {}
    int layouts = 0;
    bool failWhenTight = false;

protected:
    // The count goes up before the throw, so a failing pass is counted too. The throw comes before
    // the base class has laid anything out.
    void performLayout() override {
        ++layouts;
        if (failWhenTight && boxConstraints().hasTightWidth()) throw std::runtime_error("layout failed");
        RenderConstrainedBox::performLayout();
    }
};

TEST(RenderSoftRowTest, LaysOutAgainOnlyWhenChildrenOverflow) {
    struct Case {
        double width;
        int layouts;
    };
    // The children need 100 + 100.9 = 200.9. A row of 200.6 is short by 0.3, within the half-pixel
    // tolerance, so one pass is enough. A row of 200.3 is short by 0.6 and lays its children out a
    // second time, as does the row of 100.
    for (Case c : {Case{300, 1}, Case{200.6, 1}, Case{200.3, 2}, Case{100, 2}}) {
        RenderSoftRow row;
        // The row takes ownership of the box; the raw pointer serves to read the counter and is
        // valid as long as the row lives.
        auto* a = static_cast<CountingBox*>(row.add(std::make_unique<CountingBox>(100)));
        auto* b = static_cast<CountingBox*>(row.add(std::make_unique<CountingBox>(100.9)));
        row.layout(BoxConstraints(0, c.width, 0, 50), ParentUsesSize::yes);
        EXPECT_EQ(a->layouts, c.layouts) << c.width;
        EXPECT_EQ(b->layouts, c.layouts) << c.width;
        // The bound is the larger of the row width and the natural sum, so a second pass may not
        // make the children wider than they asked to be. The tiny addition absorbs rounding.
        EXPECT_LE(a->size().width + b->size().width, std::max(c.width, 200.9) + 1e-9);
    }
}

TEST(RenderSoftRowTest, FailedShrinkingPassStillRestoresTheChildrensSettings) {
    RenderSoftRow row;
    // This child alone needs 300 in a row of 200, which forces the shrinking pass. The second
    // child has a factor and a fit that differ from the untouched ones of the first, so both kinds
    // of setting are seen to come back.
    auto* fixed = static_cast<CountingBox*>(row.add(std::make_unique<CountingBox>(300)));
    auto* loose = static_cast<CountingBox*>(row.add(std::make_unique<CountingBox>(50)));
    RenderFlex::flexData(*loose).flex = 3;
    RenderFlex::flexData(*loose).fit = FlexFit::loose;
    fixed->failWhenTight = true;
    // The exception leaves layout in the middle of the shrinking pass. The settings therefore have
    // to be restored while the stack unwinds, not by a step that runs after the pass.
    EXPECT_THROW(row.layout(BoxConstraints(0, 200, 0, 50), ParentUsesSize::yes), std::runtime_error);
    // The factor must be unset again, not merely small: with a factor left behind, the next layout
    // would treat this child as flexible and no longer measure its natural width.
    EXPECT_EQ(RenderFlex::flexData(*fixed).flex, std::nullopt);
    EXPECT_EQ(RenderFlex::flexData(*fixed).fit, FlexFit::tight);
    EXPECT_EQ(RenderFlex::flexData(*loose).flex, 3);
    EXPECT_EQ(RenderFlex::flexData(*loose).fit, FlexFit::loose);
}

TEST_F(FlexBuilders, FlexibleChildOfAnOverflowingRowGetsAlmostNothingAndKeepsItsFactor) {
    auto builder = LayoutBuilders::buildRow(
        record("row", {}, {record("box"), record("box", {{"flex", "2"}}), record("box")}), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 200), flexBox("grow", 50), flexBox("b", 200)}), 300));
    // The two boxes without a factor already need 400 of 300, so nothing is left for the flexible
    // one. They shrink to about 150 each and fill the row between them.
    EXPECT_LT(rectOf("grow").width(), 0.1);
    EXPECT_NEAR(rectOf("a").width() + rectOf("b").width(), 300, 0.1);
    RenderBox* grow = boxOf("grow");
    ASSERT_NE(grow, nullptr);
    // Read after layout, so these are the settings that survive the shrinking pass, not the ones
    // in use during it.
    EXPECT_EQ(RenderFlex::flexOf(*grow), 2);
    EXPECT_EQ(RenderFlex::fitOf(*grow), FlexFit::tight);
    // flexOf reports 0 for a child without a factor, where the raw flex data holds no value.
    EXPECT_EQ(RenderFlex::flexOf(*boxOf("a")), 0);
}

TEST_F(FlexBuilders, RowInAnUnboundedWidthNeverShrinks) {
    auto builder = LayoutBuilders::buildRow(record("row", {}, boxes(2)), 0, 1, {});
    // The unconstrained box removes the width limit that flexPlaced sets. With no limit there is
    // no overflow and nothing to take a proportion of, so the 1000 the children need stays as it
    // is.
    host.pumpWidget(
        flexPlaced(UnconstrainedBox::make({.child = builder({flexBox("a", 500), flexBox("b", 500)})}), 300));
    EXPECT_EQ(rectOf("a").width(), 500);
    EXPECT_EQ(rectOf("b").width(), 500);
}

TEST_F(FlexBuilders, RowAlignmentFromAttributesThenTokens) {
    struct Case {
        TagAttributes attributes;
        MainAxisAlignment main;
        CrossAxisAlignment cross;
    };
    // An align or cross attribute beats the tokens, except that align="start" equals the default
    // and lets them decide, and a cross value that does not read, such as "Top", does the same.
    // Among tokens, justify- and items- beat align- on their own axis. An align- token sets both
    // axes: align-bottom-right gives end and end, and align-top, which names no horizontal side,
    // centres the main axis. A bare center overrides an align- token. A prefixed align token such
    // as md:align-right has no effect.
    const std::vector<Case> cases = {
        {{}, MainAxisAlignment::start, CrossAxisAlignment::center},
        {{{"align", "start"}, {"style", "justify-end align-left"}}, MainAxisAlignment::end, CrossAxisAlignment::center},
        {{{"style", "align-bottom-right"}}, MainAxisAlignment::end, CrossAxisAlignment::end},
        {{{"style", "center"}}, MainAxisAlignment::center, CrossAxisAlignment::center},
        {{{"style", "align-top-left center"}}, MainAxisAlignment::center, CrossAxisAlignment::center},
        {{{"style", "md:align-right"}}, MainAxisAlignment::start, CrossAxisAlignment::center},
        {{{"align", "spaceBetween"}, {"style", "justify-end"}},
         MainAxisAlignment::spaceBetween,
         CrossAxisAlignment::center},
        {{{"cross", "baseline"}, {"style", "items-end"}}, MainAxisAlignment::start, CrossAxisAlignment::baseline},
        {{{"cross", "Top"}, {"style", "items-end align-top"}}, MainAxisAlignment::center, CrossAxisAlignment::end},
        {{{"style", "align-top"}}, MainAxisAlignment::center, CrossAxisAlignment::start},
    };
    for (const Case& c : cases) {
        auto builder = LayoutBuilders::buildRow(record("row", c.attributes, boxes(1)), 0, 1, {});
        host.pumpWidget(flexPlaced(builder({flexBox("a", 10)}), 300, 50));
        auto* row = renderObject<RenderSoftRow>();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->mainAxisAlignment(), c.main) << c.attributes.get("style") << c.attributes.get("align");
        EXPECT_EQ(row->crossAxisAlignment(), c.cross) << c.attributes.get("style") << c.attributes.get("cross");
    }
}

TEST_F(FlexBuilders, SpacingGoesBetweenItemsOnlyAndFallsBackToTheGapToken) {
    struct Case {
        TagAttributes attributes;
        double gap;
    };
    // A number in the attribute wins over the token, a value that is no number falls back to it,
    // and a negative number becomes 0.
    const std::vector<Case> cases = {
        {{{"spacing", "8"}, {"style", "gap-4"}}, 8},
        {{{"spacing", "wide"}, {"style", "gap-4"}}, 4},
        {{{"spacing", "-3"}}, 0},
    };
    for (const Case& c : cases) {
        auto builder = LayoutBuilders::buildRow(record("row", c.attributes, boxes(3)), 0, 1, {});
        host.pumpWidget(flexPlaced(builder({flexBox("a", 10), flexBox("b", 10), flexBox("c", 10)}), 300));
        // The first box touching the left edge shows that no space goes before the items. The
        // boxes and gaps need at most 46 of 300, so shrinking cannot disturb the measured gaps.
        EXPECT_EQ(rectOf("a").left, 0);
        EXPECT_EQ(rectOf("b").left - rectOf("a").right, c.gap);
        EXPECT_EQ(rectOf("c").left - rectOf("b").right, c.gap);
    }
}

// Which of an edge's corners its cut keeps, for a child of its size.
struct Corners {
    // True means the corner is still there after the cut.
    bool topLeft, topRight, bottomLeft, bottomRight;
    bool operator==(const Corners&) const = default;
};

// Probes the clip path half a pixel inside each corner, because a point exactly on the outline
// could fall either way. For a child of 100 by 60 the lower right probe is at (99.5, 59.5). No
// path means no cut, so all four corners count as kept. The edge must come from a search for
// DiagonalEdge, since the cast is unchecked.
Corners cornersKept(const FoundWidget& edge) {
    std::optional<Path> path = static_cast<const RenderDiagonalEdge*>(edge.box)->clipPath();
    if (!path) return {true, true, true, true};
    Size size = edge.rect.size();
    auto kept = [&](double x, double y) { return path->contains({x, y}); };
    return {kept(0.5, 0.5), kept(size.width - 0.5, 0.5), kept(0.5, size.height - 0.5),
            kept(size.width - 0.5, size.height - 0.5)};
}

/// The diagonal edges that cut their child.
std::vector<FoundWidget> cuts(HeadlessHost& host) {
    // A DiagonalEdge can be in the tree without cutting anything, as in a row of unbounded height,
    // so counting the widgets is not enough. The path depends on layout; call this after
    // pumpWidget.
    std::vector<FoundWidget> found;
    for (const FoundWidget& edge : find::byType<DiagonalEdge>(host))
        if (static_cast<const RenderDiagonalEdge*>(edge.box)->clipPath()) found.push_back(edge);
    return found;
}

// The fill makes the cut visible in a rendered image; the boxes from flexBox paint nothing.
WidgetPtr colouredBox(const std::string& key, double width, double height, Color colour) {
    return SizedBox::make(
        {.key = makeKey(key), .width = width, .height = height, .child = ColoredBox::make({.color = colour})});
}

TEST_F(FlexBuilders, AngledDividerCutsItsNeighboursAndIsNotDrawn) {
    auto builder = LayoutBuilders::buildRow(
        record("row", {{"spacing", "8"}}, {record("box"), record("divider", {{"angle", "20"}}), record("box")}), 0, 1,
        {});
    // The divider's widget is still handed over, because widgets and records are matched by
    // position; the builder then leaves it out. The left box ends up at 0 to 100 and the right one
    // at 108 to 208, which the pixel checks below rely on.
    host.pumpWidget(flexPlaced(builder({colouredBox("a", 100, 60, Color(0xFFFF0000)), flexBox("divider", 5, 60),
                                        colouredBox("b", 100, 60, Color(0xFF0000FF))}),
                               300, 60));
    EXPECT_TRUE(find::byKey(host, makeKey("divider")).empty());
    EXPECT_EQ(rectOf("b").left - rectOf("a").right, 8); // one spacing box, none for the divider

    auto edges = cuts(host);
    ASSERT_EQ(edges.size(), 2u);
    // A positive angle slants both cuts from lower left to upper right: the left child loses its
    // bottom right corner, the right child its top left one.
    EXPECT_EQ(edges[0].rect, rectOf("a"));
    EXPECT_EQ(cornersKept(edges[0]), (Corners{true, true, true, false}));
    EXPECT_EQ(cornersKept(edges[1]), (Corners{false, true, true, true}));
    // The inset is half the row height times tan(angle).
    const double inset = 60 * std::tan(20 * 3.141592653589793 / 180) / 2;
    // With a height of 60 and 20 degrees the inset is about 10.9, so the two probes near the
    // bottom, at about 88.9 and 89.3, lie close on either side of the cut. The path can be
    // dereferenced unchecked because cuts() returns just those edges that have one.
    Path cut = *static_cast<const RenderDiagonalEdge*>(edges[0].box)->clipPath();
    EXPECT_TRUE(cut.contains({100 - inset - 0.2, 59.5}));
    EXPECT_FALSE(cut.contains({100 - inset + 0.2, 59.5}));

    // What is painted follows the cut.
    Image frame = host.renderToImage();
    // The first two pixels lie near the right edge of the left box, at the top and at the bottom;
    // the other two lie 2 pixels inside the right box. Alpha 0 shows that nothing at all is
    // painted where a corner is gone, neither a child nor the divider.
    EXPECT_EQ(frame.colorAt(98, 2), Color(0xFFFF0000));
    EXPECT_EQ(frame.colorAt(98, 58).alpha(), 0);
    EXPECT_EQ(frame.colorAt(110, 2).alpha(), 0);
    EXPECT_EQ(frame.colorAt(110, 58), Color(0xFF0000FF));
}

TEST_F(FlexBuilders, NegativeAngleSlantsTheOtherWay) {
    // An hr with an angle acts like a divider with one, and spaces around the number do not
    // matter.
    auto builder = LayoutBuilders::buildRow(
        record("row", {}, {record("box"), record("hr", {{"angle", " -30 "}}), record("box")}), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 100, 60), flexBox("hr", 5, 60), flexBox("b", 100, 60)}), 300, 60));
    auto edges = cuts(host);
    ASSERT_EQ(edges.size(), 2u);
    // Mirrored against the positive angle: the left child loses its top right corner and the right
    // child its bottom left one.
    EXPECT_EQ(cornersKept(edges[0]), (Corners{true, false, true, true}));
    EXPECT_EQ(cornersKept(edges[1]), (Corners{true, true, false, true}));
}

TEST_F(FlexBuilders, DividersAtTheEndsAndOnBothSides) {
    struct Case {
        std::vector<TagDataPtr> children;
        std::size_t cuts;
    };
    auto angled = [] { return record("divider", {{"angle", "15"}}); };
    const std::vector<Case> cases = {
        {{angled(), record("box"), record("box")}, 1},                                // first: only its right neighbour
        {{record("box"), record("box"), angled()}, 1},                                // last: only its left neighbour
        {{record("box"), angled(), record("box"), angled(), record("box")}, 4},       // the middle one cut twice
        {{record("box"), record("divider", {{"angle", "steep"}}), record("box")}, 0}, // an ordinary divider
    };
    for (const Case& c : cases) {
        std::vector<WidgetPtr> built;
        // A widget is made for each record, angled dividers included, to keep both lists in step.
        for (std::size_t i = 0; i < c.children.size(); ++i) built.push_back(flexBox("c" + std::to_string(i), 40, 40));
        auto builder = LayoutBuilders::buildRow(record("row", {}, c.children), 0, 1, {});
        host.pumpWidget(flexPlaced(builder(built), 400, 40));
        EXPECT_EQ(cuts(host).size(), c.cuts);
    }
    // The middle child of the third case is cut on both sides, its left cut outermost.
    auto builder = LayoutBuilders::buildRow(record("row", {}, cases[2].children), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("c0", 40, 40), flexBox("d1", 5), flexBox("mid", 40, 40),
                                        flexBox("d2", 5), flexBox("c4", 40, 40)}),
                               400, 40));
    std::vector<Corners> around;
    // Both cuts around the middle child have the child's own rectangle, since a diagonal edge adds
    // no size. Comparing rectangles therefore picks out exactly the edges nested around it, in the
    // order the search returns them.
    for (const FoundWidget& edge : cuts(host))
        if (edge.rect == rectOf("mid")) around.push_back(cornersKept(edge));
    // The outer edge comes from the divider on the left and takes the top left corner; the inner
    // one comes from the divider on the right and takes the bottom right corner.
    EXPECT_EQ(around, (std::vector<Corners>{{false, true, true, true}, {true, true, true, false}}));
}

TEST_F(FlexBuilders, RowOfUnboundedHeightLeavesAngledNeighboursUncut) {
    auto builder = LayoutBuilders::buildRow(
        record("row", {}, {record("box"), record("divider", {{"angle", "20"}}), record("box")}), 0, 1, {});
    host.pumpWidget(flexPlaced(
        SingleChildScrollView::make({.child = builder({flexBox("a", 50), flexBox("d", 5), flexBox("b", 50)})}), 300));
    // The builder wraps the neighbours before any height is known. Layout then finds no finite row
    // height to work the slant out from, so both wrappers stay in the tree without a clip path.
    EXPECT_EQ(find::byType<DiagonalEdge>(host).size(), 2u);
    EXPECT_TRUE(cuts(host).empty());
    EXPECT_EQ(rectOf("a").width(), 50);
}

TEST_F(FlexBuilders, StretchedRowMeasuresItsCutNeighbours) {
    auto builder = LayoutBuilders::buildRow(
        record("row", {{"cross", "stretch"}}, {record("box"), record("divider", {{"angle", "20"}}), record("box")}), 0,
        1, {});
    // The last box has no height of its own and gets the 30 of its tallest neighbour. That both
    // children are cut shows that the slant works with this measured height.
    host.pumpWidget(flexPlaced(
        builder({flexBox("a", 50, 30), flexBox("d", 5), SizedBox::make({.key = makeKey("b"), .width = 50})}), 300));
    EXPECT_EQ(rectOf("a").height(), 30);
    EXPECT_EQ(rectOf("b").height(), 30);
    EXPECT_EQ(cuts(host).size(), 2u);
}

TEST_F(FlexBuilders, FormControlsWithoutAWidthTakeTheRestOfTheRow) {
    struct Case {
        TagDataPtr control;
        bool warns;
    };
    // An input, textarea or slider without a width takes the rest of the row, and an input without
    // a type is treated like a text field. A w- or min-w- token counts as a width even behind
    // prefixes such as dark:focus:, and so does a width attribute, but border-w-2 does not. A
    // checkbox, whose type is matched in any letter case, and a button keep their own size.
    const std::vector<Case> cases = {
        {record("input", {{"type", "text"}}), true},
        {record("input", {{"type", "text"}, {"style", "md:w-40"}}), false},
        {record("input", {{"style", "dark:focus:min-w-20 p-2"}}), false},
        {record("input", {{"style", "border-w-2"}}), true},
        {record("input", {{"type", "CheckBox"}}), false},
        {record("select", {{"width", "120"}}), false},
        {record("textarea"), true},
        {record("slider"), true},
        {record("button"), false},
    };
    for (const Case& c : cases) {
        // Warnings pile up in a shared list, so it is emptied for each case; otherwise the exact
        // comparison below would also see those of earlier cases.
        RyxWarnings::clear();
        auto builder = LayoutBuilders::buildRow(record("row", {}, {record("box"), c.control}), 0, 1, {});
        host.pumpWidget(flexPlaced(builder({flexBox("label", 100), flexBox("control", 30)}), 300));
        std::vector<std::string> expected;
        if (c.warns)
            expected.push_back(
                "layout: <" + c.control->tag +
                "> in a <row> has no width: it takes the rest of the row (give it flex=\"N\" or a w- to choose)");
        EXPECT_EQ(warningMessages(), expected) << c.control->tag << " " << c.control->attributes.get("style");
        // The rest of the row is 300 - 100 = 200. A control that is left alone keeps the 30 it was
        // built with.
        EXPECT_EQ(rectOf("control").width(), c.warns ? 200 : 30);
    }
}

TEST_F(FlexBuilders, GrowAndShrinkChildren) {
    // A flex attribute and a grow token both give a tight share of the row, while shrink gives a
    // loose one, which lets the child be smaller than its share but not larger.
    auto builder = LayoutBuilders::buildRow(record("row", {},
                                                   {record("box", {{"flex", "1"}}), record("box", {{"style", "grow"}}),
                                                    record("box", {{"shrink", "true"}})}),
                                            0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 10), flexBox("b", 10), flexBox("c", 400)}), 300));
    // The grow children share what the loose child leaves; the loose one shrinks to its share.
    EXPECT_EQ(rectOf("c").width(), 100);
    // Three equal factors split 300 into 100 each. The first two boxes are stretched from 10 to
    // that share, while the third is cut down from 400.
    EXPECT_EQ(rectOf("a").width(), 100);
    EXPECT_EQ(rectOf("b").width(), 100);
}

TEST_F(FlexBuilders, ScrollingRowKeepsNaturalWidths) {
    // Scrolling can be asked for by the attribute, in any letter case, or by a token in the style.
    for (TagAttributes attributes : {TagAttributes{{"scroll", "X"}}, TagAttributes{{"style", "p-2 overflow-x-auto"}}}) {
        RyxWarnings::clear();
        auto builder = LayoutBuilders::buildRow(
            record("row", attributes, {record("box", {{"flex", "1"}}), record("input"), record("box")}), 0, 1, {});
        host.pumpWidget(flexPlaced(builder({flexBox("grow", 40), flexBox("input", 30), flexBox("wide", 500)}), 300));
        EXPECT_EQ(find::byType<SingleChildScrollView>(host).size(), 1u);
        // A scrolling row has no width limit, so there is no remainder to share out and the flex
        // factor has no effect on the width.
        EXPECT_EQ(rectOf("grow").width(), 40);
        // With no rest of the row to take, an input without a width gets a fixed 200 here in place
        // of the 30 it was built with. It still causes the one warning counted below.
        EXPECT_EQ(rectOf("input").width(), 200);
        EXPECT_EQ(rectOf("wide").width(), 500);
        EXPECT_EQ(RyxWarnings::list().size(), 1u);
    }
    // A prefixed scroll token is not a scroll token.
    auto builder = LayoutBuilders::buildRow(record("row", {{"style", "md:overflow-x-auto"}}, boxes(1)), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 10)}), 300));
    EXPECT_TRUE(find::byType<SingleChildScrollView>(host).empty());
}

TEST_F(FlexBuilders, SnappingRowGoesThroughTheSnapScroller) {
    std::vector<std::string> styles;
    std::optional<RyxSnapSpec> given;
    bool wrapped = false;
    auto physics = ClampingScrollPhysics::make();
    // Stands in for the snap settings reader. It answers for a horizontal axis and the token
    // snap-x, searched with a space on both sides so that a longer token containing the same
    // letters does not match; the builder hands the style over padded with spaces for this.
    SnapScrollHooks::instance().specOf = [&](std::string_view style, Axis axis) -> std::optional<RyxSnapSpec> {
        // Copied into a string because the view need not stay valid once the call returns.
        styles.emplace_back(style);
        if (axis != Axis::horizontal || style.find(" snap-x ") == std::string_view::npos) return std::nullopt;
        return RyxSnapSpec{.axis = axis, .startPadding = 12};
    };
    // Stands in for the snap scroller. It passes its own physics and a wrapper for the items to
    // the content builder and returns the result, so the checks can tell whether the row makes use
    // of both.
    SnapScrollHooks::instance().scroller = [&](const RyxSnapSpec& spec,
                                               const SnapScrollHooks::ContentBuilder& content) {
        given = spec;
        return content(physics, [&](WidgetPtr child) {
            wrapped = true;
            return Padding::make({.padding = EdgeInsets::all(1), .child = std::move(child)});
        });
    };

    auto builder =
        LayoutBuilders::buildRow(record("row", {{"scroll", "true"}, {"style", "snap-x"}}, boxes(1)), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 10)}), 300));
    // The settings are read exactly once for the row, and with the padded style.
    EXPECT_EQ(styles, std::vector<std::string>({" snap-x "}));
    ASSERT_TRUE(given);
    EXPECT_EQ(given->startPadding, 12);
    EXPECT_TRUE(wrapped);
    auto views = find::byType<SingleChildScrollView>(host);
    ASSERT_EQ(views.size(), 1u);
    const auto& view = static_cast<const SingleChildScrollView&>(views.front().widget());
    // The very same physics object has to arrive at the scroll view, not merely one of the same
    // kind.
    EXPECT_EQ(view.args.physics, physics);
    EXPECT_EQ(view.args.scrollDirection, Axis::horizontal);

    // Without snap settings the row scrolls on its own.
    given.reset();
    // The hooks are still installed, but the style no longer contains snap-x, so the reader
    // returns nothing and the row must not call the scroller.
    builder = LayoutBuilders::buildRow(record("row", {{"scroll", "true"}}, boxes(1)), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 10)}), 300));
    EXPECT_FALSE(given);
    EXPECT_EQ(find::byType<SingleChildScrollView>(host).size(), 1u);
}

TEST_F(FlexBuilders, HiddenOverflowClipsInsteadOfShrinking) {
    for (std::string style : {"overflow-hidden", "p-1 overflow-clip"}) {
        auto builder = LayoutBuilders::buildRow(record("row", {{"style", style}}, boxes(2)), 0, 1, {});
        host.pumpWidget(flexPlaced(builder({flexBox("a", 200), flexBox("b", 200)}), 300));
        EXPECT_EQ(rectOf("a").width(), 200);
        EXPECT_EQ(rectOf("b").width(), 200);
        // The children need 400 of 300. Clipping calls for a plain row that lets them run over the
        // edge, because a soft row would shrink them and leave nothing to clip.
        EXPECT_EQ(renderObject<RenderSoftRow>(), nullptr);
        EXPECT_EQ(find::byType<ClipRect>(host).size(), 1u);
    }
}

TEST_F(FlexBuilders, StretchGivesEveryChildTheTallestHeight) {
    auto builder = LayoutBuilders::buildRow(record("row", {{"cross", "stretch"}}, boxes(2)), 0, 1, {});
    // The first box has no height of its own. The row height is left open, so the common height
    // comes from the tallest child, 45, and not from the screen.
    host.pumpWidget(
        flexPlaced(builder({SizedBox::make({.key = makeKey("a"), .width = 20}), flexBox("b", 20, 45)}), 300));
    EXPECT_EQ(rectOf("a").height(), 45);
    EXPECT_EQ(rectOf("b").height(), 45);
}

TEST_F(FlexBuilders, EmptyRowIsAnEmptyContainer) {
    host.pumpWidget(flexPlaced(LayoutBuilders::buildRow(record("row"), 0, 1, {})({}), 300));
    // Even without children a row is built, so its alignment and type stay the same; it just takes
    // up no height.
    ASSERT_NE(renderObject<RenderSoftRow>(), nullptr);
    EXPECT_EQ(renderObject<RenderSoftRow>()->size().height, 0);
}

// ---- Column -------------------------------------------------------------------------------

TEST_F(FlexBuilders, ColumnCrossAxisFromTheStyle) {
    struct Case {
        std::string style;
        // Used when no token in the style decides the alignment.
        CrossAxisAlignment fallback;
        CrossAxisAlignment expected;
    };
    using C = CrossAxisAlignment;
    // The later of two items- tokens counts, and items- tokens work behind a prefix while align-
    // tokens do not. An align- token gives its horizontal side: align-top-left gives start. One
    // that names no such side, like align-center, or an unknown one like align-nowhere is passed
    // over, and the search goes on to the next before the fallback applies.
    const std::vector<Case> cases = {
        {"", C::center, C::center},
        {"", C::start, C::start},
        {"items-end items-center", C::start, C::center},
        {"md:items-end", C::start, C::end},
        {"items-stretch", C::center, C::stretch},
        {"align-right", C::start, C::end},
        {"align-center", C::start, C::start},
        {"align-center align-top-left", C::end, C::start},
        {"align-nowhere align-bottom-right", C::start, C::end},
        {"dark:align-right", C::start, C::start},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayoutBuilders::parseColumnCrossAxis(c.style, c.fallback), c.expected) << c.style;
}

TEST_F(FlexBuilders, ColumnOfNothingOrOneChild) {
    WidgetPtr empty = LayoutBuilders::buildColumn(record("column"), 0, 1, {})({});
    host.pumpWidget(flexPlaced(empty, std::nullopt));
    auto* sized = dynamic_cast<const SizedBox*>(empty.get());
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->args.width, 0);
    EXPECT_EQ(sized->args.height, 0);

    WidgetPtr only = flexBox("only", 50);
    // Compares pointers: a lone child comes back as the same widget, with no column around it.
    EXPECT_EQ(LayoutBuilders::buildColumn(record("column", {}, boxes(1)), 0, 1, {})({only}), only);
    // A justify token or a grow child keeps the column.
    EXPECT_NE(LayoutBuilders::buildColumn(record("column", {{"style", "justify-end"}}, boxes(1)), 0, 1, {})({only}),
              only);
    // A flexible child needs a flex parent to give it its share, so the column cannot be left out
    // here.
    EXPECT_NE(LayoutBuilders::buildColumn(record("column", {}, {record("box", {{"flex", "1"}})}), 0, 1, {})({only}),
              only);

    // Centred, the column spans the available width and the child sits in its middle.
    auto builder = LayoutBuilders::buildColumn(record("column", {{"style", "items-center"}}, boxes(1)), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({only}), 300));
    // The free space is 300 - 50 = 250, and half of it goes to the left of the child.
    EXPECT_EQ(rectOf("only").left, 125);
    ASSERT_NE(renderObject<RenderFlex>(), nullptr);
    EXPECT_EQ(renderObject<RenderFlex>()->size().width, 300);
    EXPECT_EQ(renderObject<RenderFlex>()->debugName(), "RenderSoftFlex");

    builder = LayoutBuilders::buildColumn(record("column", {{"style", "items-end"}}, boxes(2)), 0, 1, {});
    host.pumpWidget(flexPlaced(UnconstrainedBox::make({.child = builder({flexBox("a", 50), flexBox("b", 80)})}), 300));
    // Both boxes end at the same right edge, so the box of 50 starts 80 - 50 = 30 further right.
    EXPECT_EQ(rectOf("a").left, rectOf("b").left + 30); // no width to span: as wide as the widest child
}

TEST_F(FlexBuilders, LongColumnsAreChunked) {
    auto build = [](std::size_t count, std::string style) {
        // The records ask for a share of the height on purpose, to show that a chunked column
        // ignores it.
        std::vector<TagDataPtr> records(count, record("box", {{"flex", "1"}}));
        std::vector<WidgetPtr> children;
        for (std::size_t i = 0; i < count; ++i) children.push_back(flexBox("c" + std::to_string(i), 10, 5));
        return LayoutBuilders::buildColumn(record("column", {{"style", style}}, records), 0, 1, {})(children);
    };
    // 41 is the smallest count that is split; the end of the test checks that 40 children still
    // give one plain soft column.
    WidgetPtr long_ = build(41, "gap-10 justify-end items-end");
    const auto* outer = dynamic_cast<const Column*>(long_.get());
    ASSERT_NE(outer, nullptr);
    std::vector<std::size_t> sizes;
    for (const WidgetPtr& chunk : outer->args.children) {
        const auto* boundary = dynamic_cast<const RepaintBoundary*>(chunk.get());
        ASSERT_NE(boundary, nullptr);
        const auto* inner = dynamic_cast<const Column*>(boundary->args.child.get());
        ASSERT_NE(inner, nullptr);
        // The outer column aligns whole chunks, so the cross alignment has to be repeated in each
        // inner column to reach the children.
        EXPECT_EQ(inner->args.crossAxisAlignment, CrossAxisAlignment::end);
        sizes.push_back(inner->args.children.size());
    }
    // Chunks hold 20 children, and the last one takes what remains: 41 = 20 + 20 + 1.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{20, 20, 1}));
    // No gap, no justify and no grow: the children follow one another at their own heights.
    host.pumpWidget(flexPlaced(SingleChildScrollView::make({.child = long_}), 300));
    // Forty boxes of height 5 come before this one, which makes 200. Gaps from the gap-10 token
    // would push it further down, and a share of the height would make it taller.
    EXPECT_EQ(rectOf("c40").top, 200);
    EXPECT_EQ(rectOf("c40").height(), 5);

    WidgetPtr forty = build(40, "");
    EXPECT_NE(dynamic_cast<const SoftFlexColumn*>(forty.get()), nullptr);
}

TEST_F(FlexBuilders, GapTokenPutsBoxesBetweenItems) {
    auto builder = LayoutBuilders::buildColumn(record("column", {{"style", "gap-12"}}, boxes(3)), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({flexBox("a", 10, 20), flexBox("b", 10, 20), flexBox("c", 10, 20)}), 300));
    EXPECT_EQ(rectOf("a").top, 0);
    // One box and one gap come first: 20 + 12 = 32. The third box starts after two of each, at 64.
    EXPECT_EQ(rectOf("b").top, 32);
    EXPECT_EQ(rectOf("c").top, 64);
}

TEST_F(FlexBuilders, FlexibleChildOfAColumnInAScrollViewTakesItsNaturalHeight) {
    auto builder =
        LayoutBuilders::buildColumn(record("column", {}, {record("box", {{"flex", "1"}}), record("box")}), 0, 1, {});
    host.pumpWidget(flexPlaced(
        SingleChildScrollView::make({.child = builder({flexBox("grow", 10, 30), flexBox("b", 10, 20)})}), 300));
    // The scroll view sets no height limit, so there is nothing to share out and the flexible
    // child is measured like an ordinary one.
    EXPECT_EQ(rectOf("grow").height(), 30);
    EXPECT_EQ(rectOf("b").top, 30);
    // The factor is kept although it has no effect here, so the same child can grow as soon as the
    // column has a height.
    EXPECT_EQ(RenderFlex::flexOf(*boxOf("grow")), 1);

    // With a height to share, the same child fills what is left.
    host.pumpWidget(flexPlaced(builder({flexBox("grow", 10, 30), flexBox("b", 10, 20)}), 300, 200));
    // What is left of 200 after the other box of 20.
    EXPECT_EQ(rectOf("grow").height(), 180);
}

TEST_F(FlexBuilders, StretchingColumnMarksItsChildren) {
    auto marked = [](const TagDataPtr& result) {
        std::vector<bool> marks;
        // Only the presence of the mark is looked at, not its value.
        for (const TagDataPtr& child : result->children) marks.push_back(child->extras.find("_stretched") != nullptr);
        return marks;
    };
    TagDataPtr two = record("column", {{"style", "items-stretch"}}, boxes(2));
    // boxes() repeats one record pointer, so both children are the same record. The marks have to
    // go on copies, or they would show up in the input column as well.
    TagDataPtr result = LayoutBuilders::withStretchedChildren(two);
    EXPECT_EQ(marked(result), (std::vector<bool>{true, true}));
    EXPECT_EQ(marked(two), (std::vector<bool>{false, false})); // the record itself is not changed

    TagDataPtr one = record("column", {{"style", "items-stretch"}}, boxes(1));
    // The next three checks compare pointers: a column with one child, a column with another
    // alignment and a tag that is no column each come back as the same record, without a copy.
    EXPECT_EQ(LayoutBuilders::withStretchedChildren(one), one);
    TagDataPtr centred = record("column", {{"style", "items-center"}}, boxes(2));
    EXPECT_EQ(LayoutBuilders::withStretchedChildren(centred), centred);
    TagDataPtr notColumn = record("box", {{"style", "items-stretch"}}, boxes(2));
    EXPECT_EQ(LayoutBuilders::withStretchedChildren(notColumn), notColumn);
}

// ---- Flex ---------------------------------------------------------------------------------

/// A child renderer that records what it was asked to build and builds keyed boxes.
struct RecordingRenderer {
    std::vector<TagDataPtr> records;
    std::vector<std::pair<int, int>> places;
    double width = 40;

    // The returned function refers to this object, so the object must outlive each call of the
    // renderer. Keys are numbered by the records seen so far: the first cell is cell0, and the
    // numbering runs on when one object serves several flexes.
    ChildRenderer renderer() {
        return [this](const TagDataPtr& child, int index, int total) -> WidgetPtr {
            records.push_back(child);
            places.emplace_back(index, total);
            return flexBox("cell" + std::to_string(records.size() - 1), width);
        };
    }
};

TEST_F(FlexBuilders, FlexRendersOneCellPerColumn) {
    struct Case {
        TagAttributes attributes;
        std::size_t children;
        std::size_t cells;
    };
    // The number of cells is the smaller of the column count and the number of children. Two
    // children in three columns give two cells, and five children in three columns give three.
    const std::vector<Case> cases = {
        {{{"column_widths", "80px 1 auto"}}, 5, 3},
        {{{"columns", "3"}}, 2, 2},
        {{}, 3, 1},
        {{{"column_widths", "   "}}, 3, 1},
        // Counts that are not whole and at least 1 fall back to the widths, else to 1.
        {{{"columns", "2.5"}, {"column_widths", "1 1 1"}}, 5, 3},
        {{{"columns", "0"}, {"column_widths", "1 1"}}, 5, 2},
        {{{"columns", "-2"}}, 5, 1},
        {{{"columns", "two"}}, 5, 1},
        {{{"columns", " 4 "}}, 5, 4},
    };
    for (const Case& c : cases) {
        RecordingRenderer rendering;
        auto builder =
            LayoutBuilders::buildFlex(record("flex", c.attributes, boxes(c.children)), 0, 1, rendering.renderer());
        // Checked before the returned function is called: the cells are rendered while buildFlex
        // runs, not when the widget is made.
        EXPECT_EQ(rendering.records.size(), c.cells)
            << c.attributes.get("columns") << "|" << c.attributes.get("column_widths");
        for (const TagDataPtr& cell : rendering.records) EXPECT_NE(cell->extras.find("_stretched"), nullptr);
        // A cell is rendered as the single child of its place, 0 of 1, whatever column it is in.
        for (const auto& place : rendering.places) EXPECT_EQ(place, std::make_pair(0, 1));
        host.pumpWidget(flexPlaced(builder({}), 300));
        auto tables = find::byType<Table>(host);
        ASSERT_EQ(tables.size(), 1u);
        const auto& table = static_cast<const Table&>(tables.front().widget());
        // All cells go into one table row.
        ASSERT_EQ(table.args.children.size(), 1u);
        EXPECT_EQ(table.args.children.front().children.size(), c.cells);
    }
}

TEST_F(FlexBuilders, ColumnWidthsShapeTheCells) {
    RecordingRenderer rendering;
    auto builder = LayoutBuilders::buildFlex(record("flex", {{"column_widths", "80px 25% 2 auto 80pt"}}, boxes(6)), 0,
                                             1, rendering.renderer());
    host.pumpWidget(flexPlaced(builder({}), 400));
    // 80 fixed, 100 (a quarter of 400), 40 for the content, and the rest split 2 : 1 between
    // the flex column and the column whose width did not read.
    EXPECT_EQ(rectOf("cell0").left, 0);
    EXPECT_EQ(rectOf("cell1").left, 80);
    EXPECT_EQ(rectOf("cell2").left, 180);
    // After 80 + 100 + 40 there are 180 of 400 left. The flex column takes 120 of them, so the
    // auto column starts at 300. The last column starts at 340 and, counted as a flex of 1, gets
    // the remaining 60.
    EXPECT_NEAR(rectOf("cell3").left, 180 + 120, 0.01);
    EXPECT_NEAR(rectOf("cell4").left, 340, 0.01);
    EXPECT_EQ(warningMessages(),
              std::vector<std::string>({"attribute: column_widths: \"80pt\" isn't a width (use 80px, "
                                        "30%, a flex number like 1, or auto)."}));
}

TEST_F(FlexBuilders, FixedWidthFlexSitsAtTheStartUnlessNested) {
    RecordingRenderer rendering;
    TagDataPtr fixed = record("flex", {{"column_widths", "80px auto"}}, boxes(2));
    auto builder = LayoutBuilders::buildFlex(fixed, 0, 1, rendering.renderer());
    host.pumpWidget(flexPlaced(builder({}), 400));
    auto tables = find::byType<Table>(host);
    ASSERT_EQ(tables.size(), 1u);
    // The fixed column takes 80 and the auto column the 40 of its cell, so the table is 120 wide
    // inside 400 and not stretched.
    EXPECT_EQ(tables.front().rect, Rect::fromLTWH(0, 0, 120, 20));
    EXPECT_EQ(find::byType<Align>(host).size(), 2u); // the test's own and the flex's

    // The same builder function is called again under another text direction, so the side is
    // chosen when the widget is laid out, not when the record is read.
    host.pumpWidget(
        Directionality::make({.textDirection = TextDirection::rtl,
                              .child = Align::make({.alignment = Alignment::topLeft(),
                                                    .child = SizedBox::make({.width = 400, .child = builder({})})})}));
    // The start side is now the right one: 400 - 120 = 280.
    EXPECT_EQ(find::byType<Table>(host).front().rect, Rect::fromLTWH(280, 0, 120, 20));

    // Inside a cell of another flex the table is not placed again.
    RecordingRenderer innerRendering;
    // Ignores the record it is given and puts a whole flex into the cell, which is what makes that
    // flex nested.
    ChildRenderer outerRenderer = [&](const TagDataPtr&, int, int) -> WidgetPtr {
        return LayoutBuilders::buildFlex(fixed, 0, 1, innerRendering.renderer())({});
    };
    auto outer = LayoutBuilders::buildFlex(record("flex", {{"column_widths", "1 1"}}, boxes(2)), 0, 1, outerRenderer);
    host.pumpWidget(flexPlaced(outer({}), 400));
    // One outer table and one in each of its two cells. The single Align left is the one from
    // flexPlaced.
    EXPECT_EQ(find::byType<Table>(host).size(), 3u);
    EXPECT_EQ(find::byType<Align>(host).size(), 1u);

    // Columns that are not all fixed fill the width.
    builder = LayoutBuilders::buildFlex(record("flex", {{"column_widths", "80px"}, {"columns", "2"}}, boxes(2)), 0, 1,
                                        rendering.renderer());
    host.pumpWidget(flexPlaced(builder({}), 400));
    // Two columns are asked for but just one width is given, so not all columns are fixed and the
    // table spans the 400.
    EXPECT_EQ(find::byType<Table>(host).front().rect.width(), 400);
}

TEST_F(FlexBuilders, FlexWithNoChildrenBuildsAnEmptyRow) {
    // The renderer may be empty because there is no child to render.
    auto builder = LayoutBuilders::buildFlex(record("flex", {{"columns", "3"}}), 0, 1, {});
    host.pumpWidget(flexPlaced(builder({}), 300));
    auto tables = find::byType<Table>(host);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables.front().rect.height(), 0);
}

// ---- Through the document build -----------------------------------------------------------

/// The laid-out sizes of the children of the first render object of type T.
template <typename T>
std::vector<Size> childSizes(HeadlessHost& host) {
    std::vector<Size> sizes;
    auto found = host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const T*>(&b) != nullptr; });
    if (found.empty()) return sizes;
    static_cast<T*>(found.front())->visitChildren([&](RenderObject& child) {
        // The list holds direct children in visiting order, and that includes the spacing boxes a
        // builder puts between items.
        sizes.push_back(static_cast<RenderBox&>(child).size());
    });
    return sizes;
}

TEST_F(FlexBuilders, DocumentRowsColumnsAndFlexes) {
    // Has to come before the markup is built, because the tags are looked up in the registry at
    // that point.
    LayoutBuilders::installFlexBuilders();
    // The element itself, built through the document build without the fragment's root around it.
    auto show = [&](std::string_view markup) {
        auto records = TagManager::parseHtmlToTagData(markup);
        // A failed ASSERT leaves this lambda and not the test; it can be used here because the
        // lambda returns nothing.
        ASSERT_FALSE(records.empty());
        host.pumpWidget(flexPlaced(AppsProcessor::tagToWidget(records.front()), 300, 400));
    };

    show("<row><box style=\"w-150 h-10\"></box><box style=\"w-150 h-10\"></box><box style=\"w-150 h-10\"></box></row>");
    // The three boxes ask for 450 in 300, so each shrinks from 150 to 100.
    EXPECT_EQ(childSizes<RenderSoftRow>(host), (std::vector<Size>{{100, 10}, {100, 10}, {100, 10}}));

    show("<row spacing=\"10\"><box style=\"w-20 h-10\"></box><!-- note --><box style=\"flex-1 h-10\"></box></row>");
    // The comment in the markup becomes no child and brings no spacing of its own. The middle
    // entry is the spacing box, 10 wide with no height, and the growing box gets 300 - 20 - 10 =
    // 270.
    EXPECT_EQ(childSizes<RenderSoftRow>(host), (std::vector<Size>{{20, 10}, {10, 0}, {270, 10}}));

    show("<column style=\"gap-5\"><box style=\"w-20 h-10\"></box><box style=\"grow w-20\"></box></column>");
    // The height is 400 here, so the growing box gets 400 - 10 - 5 = 385 below the spacing box.
    EXPECT_EQ(childSizes<RenderFlex>(host), (std::vector<Size>{{20, 10}, {0, 5}, {20, 385}}));

    show("<flex column_widths=\"100px 1\"><box style=\"h-10\"></box><box style=\"h-10\"></box><box></box></flex>");
    auto* table = renderObject<RenderTable>();
    ASSERT_NE(table, nullptr);
    // The flex column takes what the fixed 100 leaves of 300. The third box has no column and adds
    // none.
    EXPECT_EQ(table->columnWidthsUsed(), (std::vector<double>{100, 200}));
}

// ---- Install ------------------------------------------------------------------------------

TEST_F(FlexBuilders, InstallBindsTheTagTable) {
    LayoutBuilders::installFlexBuilders();
    for (std::string tag : {"row", "column", "flex"}) {
        const TagBuilder* builder = TagRegistry::find(tag);
        ASSERT_NE(builder, nullptr);
        ChildRenderer renderer = [](const TagDataPtr&, int, int) { return flexBox("cell", 10); };
        // Built widgets and a renderer are both passed so that one call suits all three tags: rows
        // and columns use the widgets, a flex uses the renderer.
        host.pumpWidget(flexPlaced((*builder)(record(tag, {{"style", "items-center"}}, boxes(2)), 0, 1,
                                              renderer)({flexBox("a", 10), flexBox("b", 10)}),
                                   300));
    }
    // The loop ends with flex, so its table is the tree on screen at this point; the row is pumped
    // again below to be checked on its own.
    EXPECT_NE(renderObject<RenderTable>(), nullptr);
    host.pumpWidget(flexPlaced((*TagRegistry::find("row"))(record("row"), 0, 1, {})({flexBox("a", 10)}), 300));
    EXPECT_NE(renderObject<RenderSoftRow>(), nullptr);
}

} // namespace
} // namespace talvoapps
