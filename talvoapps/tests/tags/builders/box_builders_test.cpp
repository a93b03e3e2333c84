#include "talvoapps/src/tags/builders/box_builders.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/box_layouts.h"
#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/src/tags/builders/page_services.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

constexpr double kWidth = 300;

TagDataPtr element(std::string tag, std::string style = {}, std::vector<TagDataPtr> children = {}) {
    TagAttributes attributes;
    if (!style.empty()) attributes.set("style", std::move(style));
    return TagData::element(std::move(tag), std::move(attributes), std::move(children));
}

TagDataPtr withExtra(TagDataPtr record, std::string key) {
    auto copy = record->copy();
    copy->extras.set(key, base::Value(true));
    return copy;
}

WidgetList pieces(int count, double width = 40) {
    WidgetList list;
    for (int i = 0; i < count; ++i) list.push_back(keyedBox("c" + std::to_string(i), width));
    return list;
}

std::vector<TagDataPtr> spans(int count) {
    std::vector<TagDataPtr> list;
    for (int i = 0; i < count; ++i) list.push_back(element("span"));
    return list;
}

/// The control in a column `kWidth` wide, at the top left of the screen.
WidgetPtr placed(WidgetPtr control, std::optional<TextAlign> align = std::nullopt) {
    WidgetPtr inner = SizedBox::make({.width = kWidth, .child = control});
    if (align) inner = DefaultTextStyle::make({.textAlign = align, .child = inner});
    return Align::make({.alignment = Alignment::topLeft(), .child = inner});
}

class BoxBuilders : public ::testing::Test {
protected:
    WidgetPtr build(const TagDataPtr& record, WidgetList children) {
        return LayoutBuilders::buildBox(record, 0, 1, {})(std::move(children));
    }
    void show(const TagDataPtr& record, WidgetList children, std::optional<TextAlign> align = std::nullopt) {
        host.pumpWidget(placed(build(record, std::move(children)), align));
    }
    Rect rectOf(const std::string& name) {
        auto found = find::byKey(host, makeKey(name));
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? Rect{} : found.front().rect;
    }
    template <typename T>
    std::size_t count() {
        return find::byType<T>(host).size();
    }
    HeadlessHost host{{400, 800}};
};

TEST(BoxTokens, SizeAndPaintScanLooksBehindItsOwnPrefixesOnly) {
    struct Case {
        std::string style;
        LayoutBuilders::BoxSizeAndPaint expected;
    };
    std::vector<Case> rows = {
        {"", {}},
        {"w-10 h-10", {.hasHeight = true, .hasWidth = true}},
        {"min-w-4", {.hasWidth = true}},
        {"max-w-4 max-h-4", {}},
        {"dark:md:bg-red-500", {.hasPaint = true}},
        {"skip-last:gradient-to-r", {.hasPaint = true}},
        {"focus:h-10", {}},
        {"ios:w-10", {}},
        {"first:min-h-screen", {.hasHeight = true}},
    };
    for (const Case& row : rows) EXPECT_EQ(LayoutBuilders::scanBoxSizeAndPaint(row.style), row.expected) << row.style;
}

TEST(BoxTokens, AlignmentReaders) {
    using C = CrossAxisAlignment;
    struct Case {
        std::string style;
        C inlineAlign;
        WrapCrossAlignment wrapCross;
        bool namesAlignment;
    };
    std::vector<Case> rows = {
        {"", C::start, WrapCrossAlignment::start, false},
        {"text-center text-right", C::end, WrapCrossAlignment::start, true},
        {"text-right text-start", C::start, WrapCrossAlignment::start, true},
        {"text-justify", C::start, WrapCrossAlignment::start, true},
        {"items-center", C::center, WrapCrossAlignment::center, true},
        {"align-right", C::end, WrapCrossAlignment::start, true},
        {"items-end", C::end, WrapCrossAlignment::end, true},
        // The wrap's cross alignment is a substring test; naming an alignment is a token test.
        {"md:items-center", C::start, WrapCrossAlignment::center, false},
        {"p-4 items-", C::start, WrapCrossAlignment::start, false},
    };
    for (const Case& row : rows) {
        EXPECT_EQ(LayoutBuilders::inlineAlign(row.style), row.inlineAlign) << row.style;
        EXPECT_EQ(LayoutBuilders::parseWrapCrossAxis(row.style), row.wrapCross) << row.style;
        EXPECT_EQ(LayoutBuilders::namesAlignment(row.style), row.namesAlignment) << row.style;
    }
}

TEST(BoxTokens, BoxTokens) {
    for (std::string_view token : {"bg-red-500", "border", "border-2", "rounded-lg", "shadow", "p-2", "px-4", "pb-1",
                                   "dark:bg-black", "hover:md:rounded"})
        EXPECT_TRUE(LayoutBuilders::isBoxToken(token)) << token;
    for (std::string_view token : {"text-sm", "pz-2", "w-10", "Dark:bg-black", "padding", "m-2"})
        EXPECT_FALSE(LayoutBuilders::isBoxToken(token)) << token;
}

TEST_F(BoxBuilders, GridCutsChildrenIntoRowsOfEqualCells) {
    struct Case {
        std::string style;
        int children;
        std::size_t rows;
        std::size_t cellsPerRow;
    };
    std::vector<Case> rows = {
        {"grid grid-cols-20", 12, 1, 12},
        {"grid", 3, 3, 1},
        {"grid grid-cols-2", 5, 3, 2},
        {"flex grid grid-cols-2", 4, 2, 2},
    };
    for (const Case& row : rows) {
        show(element("box", row.style, spans(row.children)), pieces(row.children));
        EXPECT_EQ(count<Row>(), row.rows) << row.style;
        EXPECT_EQ(count<Expanded>(), row.rows * row.cellsPerRow) << row.style;
    }
    // The last row of five children in two columns has an empty second cell, and cells share
    // the width equally.
    show(element("box", "grid grid-cols-2", spans(5)), pieces(5, 10));
    EXPECT_EQ(rectOf("c4").top, 40);
    EXPECT_EQ(rectOf("c1").left, 150);
}

TEST_F(BoxBuilders, GridGapSeparatesCellsAndRows) {
    show(element("box", "grid grid-cols-2 gap-4", spans(4)), pieces(4, 10));
    EXPECT_EQ(rectOf("c1").left, 152); // (300 - 4) / 2 + 4
    EXPECT_EQ(rectOf("c2").top, 24);   // one row of 20 and the gap
}

TEST_F(BoxBuilders, FlexTokensChooseRowOrColumn) {
    show(element("box", "flex flex-col", spans(2)), pieces(2));
    EXPECT_EQ(count<Row>(), 0u);
    EXPECT_EQ(rectOf("c1").top, 20);
    EXPECT_EQ(rectOf("c1").left, 0);

    show(element("box", "flex gap-2", spans(2)), pieces(2));
    EXPECT_EQ(count<Row>(), 1u);
    EXPECT_EQ(rectOf("c1").left, 42);

    show(element("box", "flex justify-end", spans(2)), pieces(2));
    EXPECT_EQ(rectOf("c1").right, kWidth);
}

TEST_F(BoxBuilders, GrowingChildOfARowFillsItsShare) {
    TagAttributes grow{{"flex", "1"}};
    std::vector<TagDataPtr> children{element("span"), TagData::element("div", grow)};
    show(element("box", "flex", children), pieces(2));
    EXPECT_EQ(rectOf("c1").right, kWidth);
}

TEST_F(BoxBuilders, ChildlessBoxFillsTheOpenAxis) {
    struct Case {
        std::string style;
        double width;
        double height;
    };
    std::vector<Case> rows = {
        {"bg-blue-500 rounded", kWidth, 0},
        {"h-10", kWidth, 0},
        {"w-10 h-10", 0, 0},
        {"rounded", 0, 0},
    };
    for (const Case& row : rows) {
        // Loose constraints, as a column gives its children.
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.width = kWidth,
                                      .child = Align::make({.alignment = Alignment::topLeft(),
                                                            .child = build(element("box", row.style), {})})})}));
        auto found = find::where(host, [](const Element& e) {
            return typeid(e.widget()) == typeid(ChildlessBoxFiller) || typeid(e.widget()) == typeid(SizedBox);
        });
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.back().rect.width(), row.width) << row.style;
        EXPECT_EQ(found.back().rect.height(), row.height) << row.style;
    }
}

TEST(ChildlessBoxFiller, SizeFollowsTheFlags) {
    BoxConstraints bounded = BoxConstraints::loose({200, 100});
    BoxConstraints open{0, 200, 0, kInfinity};
    BoxConstraints noWidth{0, kInfinity, 0, 100};
    auto width = [](SizedBoxArgs a) { return a.width; };
    auto height = [](SizedBoxArgs a) { return a.height; };
    EXPECT_EQ(width(ChildlessBoxFiller::sizeFor(false, false, bounded)), 200);
    EXPECT_EQ(height(ChildlessBoxFiller::sizeFor(false, false, bounded)), std::nullopt);
    EXPECT_EQ(height(ChildlessBoxFiller::sizeFor(true, false, bounded)), 100); // a width only spans the height
    EXPECT_EQ(height(ChildlessBoxFiller::sizeFor(true, false, open)), 0);
    EXPECT_EQ(height(ChildlessBoxFiller::sizeFor(true, true, bounded)), 0);
    EXPECT_EQ(height(ChildlessBoxFiller::sizeFor(false, true, noWidth)), 0);
}

TEST_F(BoxBuilders, AutoScrollNeedsAPositiveSpeed) {
    struct Case {
        TagAttributes attributes;
        bool scrolls;
        std::string target;
        double restart;
    };
    std::vector<Case> rows = {
        {{{"autoscroll-speed", "0"}}, false, "", 0},
        {{{"autoscroll-speed", "-5"}}, false, "", 0},
        {{{"autoscroll-speed", "fast"}}, false, "", 0},
        {{{"autoscroll_speed", "30"}}, true, "page", -2},
        {{{"autoscroll-speed", "30"}, {"autoscroll-target", "parent"}, {"autoscroll-restart", "off"}},
         true,
         "self",
         -1},
        {{{"autoscroll-speed", "30"}, {"autoscroll-restart", ""}, {"autoscroll_restart", "5"}}, true, "page", -2},
        {{{"autoscroll-speed", "30"}, {"autoscroll_restart", "1.5"}}, true, "page", 1.5},
        {{{"autoscroll-speed", "30"}, {"autoscroll-restart", "soon"}}, true, "page", -2},
    };
    for (const Case& row : rows) {
        WidgetPtr built = build(TagData::element("box", row.attributes), {keyedBox("a")});
        auto* scroll = dynamic_cast<const AutoScrollWidget*>(built.get());
        ASSERT_EQ(scroll != nullptr, row.scrolls);
        if (!scroll) continue;
        EXPECT_EQ(scroll->args.target, row.target);
        EXPECT_EQ(scroll->args.restart, row.restart);
        EXPECT_EQ(scroll->args.speed, 30);
    }
}

TEST_F(BoxBuilders, LoneChildIsAlignedOnlyWhenItIsABoxOfItsOwn) {
    // A plain span is not aligned: it takes the whole width of the box.
    show(element("box", "", {element("span")}), {SizedBox::make({.key = makeKey("only")})});
    EXPECT_EQ(count<Align>(), 1u); // the test's own placement
    EXPECT_EQ(rectOf("only").width(), kWidth);

    // With padding it is a box of its own and shrinks to itself at the top left.
    show(element("box", "", {element("span", "p-2")}), {SizedBox::make({.key = makeKey("only"), .width = 50})});
    EXPECT_EQ(count<Align>(), 2u);
    EXPECT_EQ(rectOf("only"), Rect::fromLTWH(0, 0, 50, 0));

    // Inside an element that centres its lines it sits at the top centre.
    show(element("box", "items-center", {element("span", "p-2")}), {keyedBox("only", 50, 10)});
    EXPECT_EQ(rectOf("only").left, 125);

    // A size of the box's own keeps the child unaligned.
    show(element("box", "h-20", {element("span", "p-2")}), {keyedBox("only", 50, 10)});
    EXPECT_EQ(count<Align>(), 1u);
}

TEST_F(BoxBuilders, StretchedIconIsCentred) {
    TagDataPtr record = withExtra(element("box", "", {element("icon")}), "_stretched");
    show(record, {keyedBox("only", 20, 20)});
    EXPECT_EQ(rectOf("only").left, 140);
}

TEST_F(BoxBuilders, ManyInlineChildrenBecomeAChunkedColumn) {
    show(element("box", "", spans(40)), pieces(40, 5));
    EXPECT_EQ(count<HitWrap>(), 1u);
    show(element("box", "", spans(41)), pieces(41, 5));
    EXPECT_EQ(count<HitWrap>(), 0u);
    EXPECT_EQ(count<RepaintBoundary>(), 3u);
}

TEST_F(BoxBuilders, BlockChildrenInARowStandOnLinesOfTheirOwn) {
    std::vector<TagDataPtr> children{element("span"), element("span"), element("div"), element("span")};
    show(withExtra(element("box", "", children), "_inRow"), pieces(4));
    EXPECT_EQ(rectOf("c1").top, 0);
    EXPECT_EQ(rectOf("c1").left, 40);
    EXPECT_EQ(rectOf("c2").top, 20);
    EXPECT_EQ(rectOf("c3").top, 40);

    // "overflow-hidden" holds "flow", so the same box flows all four children on one line.
    show(withExtra(element("box", "overflow-hidden", children), "_inRow"), pieces(4));
    EXPECT_EQ(rectOf("c3").top, 0);
}

TEST_F(BoxBuilders, BlockLinesOnlyInsideAShrinkWrapScopeOutsideARow) {
    std::vector<TagDataPtr> children{element("span"), element("div")};
    WidgetPtr box = build(element("box", "", children), pieces(2));
    host.pumpWidget(placed(box));
    EXPECT_EQ(rectOf("c1").top, 0); // flowed
    host.pumpWidget(placed(ShrinkWrapScope::make(true, build(element("box", "", children), pieces(2)))));
    EXPECT_EQ(rectOf("c1").top, 20);
}

TEST_F(BoxBuilders, BoxFollowsTheTextAlignmentAroundIt) {
    show(element("box", "", spans(2)), pieces(2), TextAlign::center);
    EXPECT_EQ(rectOf("c0").left, 110);
    show(element("box", "text-left", spans(2)), pieces(2), TextAlign::center);
    EXPECT_EQ(rectOf("c0").left, 0);
    show(element("box", "", spans(2)), pieces(2), TextAlign::right);
    EXPECT_EQ(rectOf("c1").right, kWidth);
}

TEST_F(BoxBuilders, FlowedChildrenStayHittableOutsideTheFlow) {
    // The first child is taller than the height the flow is given, so it overflows below it.
    WidgetPtr tall = GestureDetector::make(
        {.onTap = [] {}, .behavior = HitTestBehavior::opaque, .child = SizedBox::make({.width = 40, .height = 100})});
    WidgetPtr box = build(element("box", "", spans(2)), {tall, keyedBox("b")});
    host.pumpWidget(Align::make(
        {.alignment = Alignment::topLeft(), .child = SizedBox::make({.width = kWidth, .height = 50, .child = box})}));
    auto wraps = host.findRenderObjects([](const RenderBox& b) { return b.debugName() == "RenderHitWrap"; });
    ASSERT_EQ(wraps.size(), 1u);
    EXPECT_EQ(wraps.front()->size().height, 50);
    HitTestResult below;
    EXPECT_TRUE(wraps.front()->hitTest(below, {20, 80}));
    ASSERT_FALSE(below.path().empty());
    EXPECT_EQ(below.path().back().target, wraps.front());
    EXPECT_GE(below.path().size(), 3u); // the child, the wrap and its hit-test layer
    HitTestResult beside;
    EXPECT_FALSE(wraps.front()->hitTest(beside, {200, 80}));
    EXPECT_TRUE(beside.path().empty());
}

TEST_F(BoxBuilders, InlineBarFillsTheScreenBelowTheContent) {
    TagAttributes attributes{{"_has_inline_bnb", "true"}};
    auto record = TagData::element("box", attributes, spans(3));
    MediaQueryData media;
    media.size = {400, 800};
    media.padding = EdgeInsets{.top = 20, .bottom = 30};
    WidgetPtr built = build(record, {keyedBox("a"), keyedBox("b"), keyedBox("bar", 400, 56)});
    host.pumpWidget(MediaQuery::make({.data = media,
                                      .child = Align::make({.alignment = Alignment::topLeft(),
                                                            .child = SingleChildScrollView::make({.child = built})})}));
    auto layouts = find::byType<InlineBnbLayout>(host);
    ASSERT_EQ(layouts.size(), 1u);
    // 800 less the safe area (20 + 30) less the bottom padding the page keeps (30).
    EXPECT_EQ(layouts.front().rect.height(), 720);
    EXPECT_EQ(rectOf("bar").bottom, 720);
}

TEST_F(BoxBuilders, InstallBindsTheWholeFamily) {
    LayoutBuilders::installBoxBuilders();
    for (std::string_view tag : {"container", "box", "content", "block", "fixed", "div", "header", "footer", "aside",
                                 "nav", "address", "figure", "dl", "col", "background"}) {
        const TagBuilder* builder = TagRegistry::find(tag);
        ASSERT_NE(builder, nullptr) << tag;
        WidgetPtr built = (*builder)(element(std::string(tag), "grid"), 0, 1, {})({keyedBox("a")});
        EXPECT_TRUE(built) << tag;
    }
    TagRegistry::restoreStandIns();
    LayoutBuilders::install(); // back to the table the rest of the engine runs with
}

TEST_F(BoxBuilders, DocumentsBuildThroughTheBoxAndListBuilders) {
    AppsProcessor::installEngineServices();
    TagDefaults::reset();
    LayoutBuilders::installBoxBuilders();
    auto rectOfText = [&](const std::string& text) {
        auto found = find::text(host, text);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? Rect{} : found.front().rect;
    };

    // The grid tokens reach the builder before the dressing takes the layout tokens out.
    host.pumpWidget(AppsProcessor::htmlProcessor(
        R"(<div style="grid grid-cols-2"><span>A</span><span>B</span><span>C</span></div>)"));
    EXPECT_EQ(rectOfText("A").top, rectOfText("B").top);
    EXPECT_GT(rectOfText("C").top, rectOfText("A").top);
    EXPECT_NEAR(rectOfText("B").left, 200, 1);

    host.pumpWidget(AppsProcessor::htmlProcessor("<ol><li>One</li><li>Two</li></ol>"));
    EXPECT_NEAR(rectOfText("One").left - rectOfText("1.").left, 24, 1);
    EXPECT_GT(rectOfText("Two").top, rectOfText("One").top);
    TagRegistry::restoreStandIns();
    LayoutBuilders::install(); // back to the table the rest of the engine runs with
}

} // namespace
} // namespace talvoapps
