#include "talvoapps/src/tags/builders/stack_builders.h"

#include "talvoapps/src/tags/builders/grid_builders.h"

#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/style_layout.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_stack.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;
using LayoutBuilders::StackPlacement;

TagDataPtr layer(std::string style, std::vector<TagDataPtr> children = {}) {
    return TagData::element("box", {{"style", std::move(style)}}, std::move(children));
}

TagDataPtr stackOf(std::vector<TagDataPtr> layers, TagAttributes attributes = {}) {
    return TagData::element("stack", std::move(attributes), std::move(layers));
}

/// The control inside a tight box at (0, top) of the screen.
WidgetPtr stackFramed(WidgetPtr control, double width = 300, double height = 200, double top = 0) {
    return Align::make(
        {.alignment = Alignment::topLeft(),
         .child = Padding::make({.padding = EdgeInsets::only(0, top, 0, 0),
                                 .child = SizedBox::make({.width = width, .height = height, .child = control})})});
}

/// The control under loose constraints of at most 300 by 200 at the screen's top left.
WidgetPtr loose(WidgetPtr control) {
    return stackFramed(Align::make({.alignment = Alignment::topLeft(), .child = std::move(control)}));
}

TEST(StackPlacement, FromTheLayersTokens) {
    struct Row {
        std::string style;
        std::optional<StackPlacement> expected;
    };
    const std::vector<Row> rows = {
        {"top-10 left-20", StackPlacement{.left = 20.0, .top = 10.0}},
        {"top--5", StackPlacement{.top = -5.0}},
        {"bottom-2.5 right-0", StackPlacement{.bottom = 2.5, .right = 0.0}},
        {"inset-0", StackPlacement{.bottom = 0.0, .left = 0.0, .right = 0.0, .top = 0.0}},
        {"align-bottom-right", StackPlacement{.bottom = 0.0, .right = 0.0}},
        {"align-top-start", StackPlacement{.left = 0.0, .top = 0.0}},
        {"left-12 align-top-left", StackPlacement{.left = 12.0, .top = 0.0}},
        {"align-top-left left-12", StackPlacement{.left = 12.0, .top = 0.0}},
        {"align-bottom", StackPlacement{.align = Alignment{0, 1}}},
        {"align-end", StackPlacement{.align = Alignment{1, 0}}},
        {"align-top align-left", StackPlacement{.align = Alignment{-1, 0}}},
        {"align-bottom top-4", StackPlacement{.top = 4.0}},
        {"align-center", std::nullopt},
        {"fixed top-10", std::nullopt},
        {"top-1. left-x top-1e3 p-4", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(LayoutBuilders::stackPlace(layer(row.style)), row.expected) << row.style;

    auto kept = layer("p-4")->copy();
    kept->extras.set("_stackStyle", "align-bottom p-4");
    EXPECT_EQ(LayoutBuilders::stackPlace(kept), (StackPlacement{.align = Alignment{0, 1}}));
    EXPECT_EQ(LayoutBuilders::stackPlace(nullptr), std::nullopt);
}

TEST(StackPlacement, PlacementAlignTokensAndParallax) {
    for (std::string_view token : {"align-top", "align-bottom-right", "align-start", "align-x-end"})
        EXPECT_TRUE(LayoutBuilders::isPlacementAlign(token)) << token;
    for (std::string_view token : {"align-center", "align-tr", "top-4", "items-end", "align-"})
        EXPECT_FALSE(LayoutBuilders::isPlacementAlign(token)) << token;

    auto deep = TagData::element("img", {{"parallax", "0.5"}});
    EXPECT_TRUE(LayoutBuilders::hasParallax({layer("", {layer("", {deep})})}));
    EXPECT_FALSE(LayoutBuilders::hasParallax({TagData::element("img", {{"parallax", ""}})}));
    EXPECT_FALSE(LayoutBuilders::hasParallax({nullptr, layer("")}));
}

TEST(StackPlacement, EdgeAlignedLayersLoseTheirAlignTokensOnce) {
    auto record = stackOf({layer("align-bottom p-4"), layer("w-10 align-bottom"), TagData::skip(), layer("top-3")});
    TagDataPtr placed = LayoutBuilders::withStackPlacements(record);
    ASSERT_NE(placed, record);
    const TagData& reduced = *placed->children[0];
    EXPECT_EQ(reduced.attributes.get("style"), "p-4");
    EXPECT_EQ(reduced.extras.get("_stackStyle").asString(), "align-bottom p-4");
    EXPECT_EQ(placed->children[1], record->children[1]); // a sized layer keeps its style
    EXPECT_EQ(placed->children[3], record->children[3]); // offsets are not alignment tokens
    EXPECT_EQ(LayoutBuilders::stackPlace(placed->children[0]), LayoutBuilders::stackPlace(record->children[0]));
    // The marks make a second pass a no-op.
    EXPECT_EQ(LayoutBuilders::withStackPlacements(placed), placed);
}

class StackBuilders : public ::testing::Test {
protected:
    void SetUp() override { TagRegistry::restoreStandIns(); }
    void TearDown() override { TagRegistry::restoreStandIns(); }
    HeadlessHost host{{393, 852}};
};

TEST_F(StackBuilders, LayersSitWhereTheirTokensPlaceThem) {
    auto record = stackOf({layer("top-10 left-20"), layer("align-bottom-right"), layer("align-bottom"),
                           layer("align-center"), layer("top--5 right-0")});
    auto built = LayoutBuilders::buildStack(record, 0, 1, {});
    host.pumpWidget(stackFramed(built({keyedBox("a", 50, 40), keyedBox("b", 50, 40), keyedBox("c", 50, 40),
                                       keyedBox("d", 50, 40), keyedBox("e", 50, 40)})));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(20, 10, 50, 40));
    EXPECT_EQ(keyedRect(host, "b"), Rect::fromLTWH(250, 160, 50, 40));
    EXPECT_EQ(keyedRect(host, "c"), Rect::fromLTWH(125, 160, 50, 40));
    EXPECT_EQ(keyedRect(host, "d"), Rect::fromLTWH(0, 0, 50, 40));
    EXPECT_EQ(keyedRect(host, "e"), Rect::fromLTWH(250, -5, 50, 40));
}

TEST_F(StackBuilders, WidthOnlyEdgeLayerKeepsItsNaturalHeightCutAtTheStack) {
    auto record = stackOf({layer("w-20 align-top")});
    host.pumpWidget(stackFramed(LayoutBuilders::buildStack(record, 0, 1, {})({keyedBox("tall", 20, 500)})));
    EXPECT_EQ(keyedRect(host, "tall"), Rect::fromLTWH(140, 0, 20, 500));
    auto boxes = find::byType<UnconstrainedBox>(host);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().rect.height(), 200);
    auto* unconstrained = dynamic_cast<RenderUnconstrainedBox*>(boxes.front().box);
    ASSERT_NE(unconstrained, nullptr);
    EXPECT_TRUE(unconstrained->hasOverflow());
}

TEST_F(StackBuilders, ReducedLayersAreBuiltFromTheReducedRecord) {
    auto record = stackOf({layer("align-bottom bg-red-500"), layer("top-4")});
    std::vector<std::string> styles;
    ChildRenderer render = [&styles](const TagDataPtr& child, int, int) {
        styles.push_back(child->attributes.get("style"));
        return keyedBox("rebuilt", 50, 40);
    };
    auto built = LayoutBuilders::buildStack(record, 0, 1, render);
    host.pumpWidget(stackFramed(built({keyedBox("given", 50, 40), keyedBox("second", 10, 10)})));
    EXPECT_EQ(styles, std::vector<std::string>{"bg-red-500"});
    EXPECT_EQ(keyedRect(host, "rebuilt"), Rect::fromLTWH(125, 160, 50, 40));
    EXPECT_TRUE(find::byKey(host, makeKey("given")).empty());
    EXPECT_EQ(keyedRect(host, "second"), Rect::fromLTWH(0, 4, 10, 10));
}

TEST_F(StackBuilders, ClipAndParallaxClip) {
    auto stackClip = [&](TagAttributes attributes, std::vector<TagDataPtr> layers) {
        host.pumpWidget(stackFramed(LayoutBuilders::buildStack(stackOf(std::move(layers), std::move(attributes)), 0, 1,
                                                               {})({keyedBox("a", 10, 10)})));
        auto stacks =
            host.findRenderObjects([](const RenderBox& box) { return dynamic_cast<const RenderStack*>(&box); });
        EXPECT_EQ(stacks.size(), 1u);
        return std::make_pair(static_cast<RenderStack*>(stacks.front())->clipBehavior(),
                              find::byType<ClipRect>(host).size());
    };
    auto parallax = layer("", {TagData::element("img", {{"parallax", "0.3"}})});
    EXPECT_EQ(stackClip({}, {layer("")}), std::make_pair(Clip::hardEdge, std::size_t{0}));
    EXPECT_EQ(stackClip({}, {parallax}), std::make_pair(Clip::hardEdge, std::size_t{1}));
    EXPECT_EQ(stackClip({{"clip", "false"}}, {parallax}), std::make_pair(Clip::none, std::size_t{0}));
}

TEST_F(StackBuilders, BleedingStackReachesUpUnderTheInset) {
    auto record = stackOf({layer("inset-0"), layer("p-2"), layer("top-8 left-0")}, {{"style", "bleed-top"}});
    auto built = LayoutBuilders::buildStack(record, 0, 1, {});
    auto fill = SizedBox::make({.key = makeKey("fill"), .width = 5.0, .height = 5.0});
    host.pumpWidget(stackFramed(
        BleedInset::make(24, built({fill, keyedBox("plain", 30, 30), keyedBox("offset", 30, 30)})), 300, 200, 100));
    auto stacks = find::byType<Stack>(host);
    ASSERT_EQ(stacks.size(), 1u);
    EXPECT_EQ(stacks.front().rect, Rect::fromLTWH(0, 76, 300, 224));
    EXPECT_EQ(keyedRect(host, "fill"), Rect::fromLTWH(0, 76, 300, 224));
    EXPECT_EQ(keyedRect(host, "plain"), Rect::fromLTWH(0, 100, 30, 30));
    EXPECT_EQ(keyedRect(host, "offset"), Rect::fromLTWH(0, 108, 30, 30));

    // Without an enclosing inset it is a plain stack.
    host.pumpWidget(stackFramed(built({fill, keyedBox("plain", 30, 30), keyedBox("offset", 30, 30)}), 300, 200, 100));
    EXPECT_EQ(find::byType<Stack>(host).front().rect, Rect::fromLTWH(0, 100, 300, 200));
    EXPECT_EQ(keyedRect(host, "plain"), Rect::fromLTWH(0, 100, 30, 30));
    EXPECT_EQ(keyedRect(host, "offset"), Rect::fromLTWH(0, 108, 30, 30));
}

TEST_F(StackBuilders, CenterOnTheAxesItNames) {
    auto center = [](TagAttributes attributes, int siblings = 1) {
        return LayoutBuilders::buildCenter(TagData::element("center", std::move(attributes)), 0, siblings, {});
    };
    host.pumpWidget(loose(center({})({keyedBox("a", 50, 40)})));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(125, 80, 50, 40));

    host.pumpWidget(loose(center({})({keyedBox("a", 50, 40), keyedBox("b", 100, 20)})));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(125, 70, 50, 40));
    EXPECT_EQ(keyedRect(host, "b"), Rect::fromLTWH(100, 110, 100, 20));

    // Vertical only: as wide as the content, children start-aligned across.
    host.pumpWidget(loose(center({{"vertical", "true"}})({keyedBox("a", 50, 40), keyedBox("b", 100, 20)})));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(0, 70, 50, 40));
    EXPECT_EQ(keyedRect(host, "b"), Rect::fromLTWH(0, 110, 100, 20));
    EXPECT_EQ(find::byType<Align>(host).back().rect.width(), 100);

    // A given attribute that is not "true" turns its axis off; both off hugs the content.
    host.pumpWidget(loose(center({{"vertical", "yes"}})({keyedBox("a", 50, 40)})));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(0, 0, 50, 40));

    host.pumpWidget(loose(center({})({})));
    EXPECT_EQ(find::byType<SizedBox>(host).back().rect.size(), Size(0, 0));
}

TEST_F(StackBuilders, CenterDefaultsTextToCentredOnlyWhenCentringAcross) {
    auto alignOf = [&](TagAttributes attributes) -> std::optional<TextAlign> {
        host.pumpWidget(loose(LayoutBuilders::buildCenter(TagData::element("center", std::move(attributes)), 0, 1,
                                                          {})({Text::plain("hello")})));
        auto styles = find::byType<DefaultTextStyle>(host);
        if (styles.empty()) return std::nullopt;
        return static_cast<const DefaultTextStyle&>(styles.back().widget()).args.textAlign;
    };
    EXPECT_EQ(alignOf({}), TextAlign::center);
    EXPECT_EQ(alignOf({{"horizontal", "true"}}), TextAlign::center);
    EXPECT_EQ(alignOf({{"vertical", "true"}}), std::nullopt);
}

TEST_F(StackBuilders, LoneCenterInAScrollingPageIsScreenTall) {
    auto scrolled = [&](int siblings) {
        auto built = LayoutBuilders::buildCenter(TagData::element("center"), 0, siblings, {});
        host.pumpWidget(SingleChildScrollView::make({.child = built({keyedBox("a", 50, 40)})}));
        return find::byType<Align>(host).front().rect;
    };
    EXPECT_EQ(scrolled(1), Rect::fromLTWH(0, 0, 393, 852));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(171.5, 406, 50, 40));
    EXPECT_EQ(scrolled(2).height(), 40);
}

TEST_F(StackBuilders, InstallBindsEveryNameItServes) {
    LayoutBuilders::installStackBuilders();
    auto built = (*TagRegistry::find("center"))(TagData::element("center"), 0, 1, {});
    host.pumpWidget(stackFramed(built({keyedBox("a", 50, 40)})));
    EXPECT_EQ(keyedRect(host, "a"), Rect::fromLTWH(125, 80, 50, 40));
    auto stack = (*TagRegistry::find("stack"))(stackOf({layer("align-bottom-left")}), 0, 1, {});
    host.pumpWidget(stackFramed(stack({keyedBox("b", 50, 40)})));
    EXPECT_EQ(keyedRect(host, "b"), Rect::fromLTWH(0, 160, 50, 40));
}

TEST_F(StackBuilders, LayersThroughTheDocumentBuild) {
    LayoutBuilders::installStackBuilders();
    auto records = TagManager::parseHtmlToTagData(
        R"(<stack style="h-200"><box style="align-bottom p-4 bg-red-500"><p>hi</p></box>)"
        R"(<box style="top-10 left-20 w-50 h-40 bg-blue-500"></box></stack>)");
    ASSERT_EQ(records.size(), 1u);
    host.pumpWidget(stackFramed(AppsProcessor::tagToWidget(records.front()), 300, 400));
    auto surfaces =
        host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderDecoratedBox"; });
    ASSERT_GE(surfaces.size(), 2u);
    // The bottom-aligned layer hugs its text at the bottom centre: its own style does not
    // align it a second time across the whole stack.
    const Rect red =
        Rect::fromLTWH(surfaces.front()->localToGlobal({0, 0}).dx, surfaces.front()->localToGlobal({0, 0}).dy,
                       surfaces.front()->size().width, surfaces.front()->size().height);
    EXPECT_LT(red.width(), 100);
    EXPECT_NEAR(red.left + red.width() / 2, 150, 0.01);
    EXPECT_NEAR(red.bottom, 200, 0.01);
    const RenderBox* blue = surfaces.back();
    EXPECT_EQ(blue->localToGlobal({0, 0}), Offset(20, 10));
    EXPECT_EQ(blue->size(), Size(50, 40));
}

TEST_F(StackBuilders, OddLayersThroughTheDocumentBuild) {
    LayoutBuilders::installStackBuilders();
    LayoutBuilders::installGridBuilders();
    auto records = TagManager::parseHtmlToTagData(
        R"(<stack><spacer style="top-4"></spacer><hr style="align-bottom"><grid columns="0" aspect-ratio="-1"></grid>)"
        R"(<masonry columns="999"></masonry><center vertical="maybe"></center><wrap spacing=",,"></wrap></stack>)");
    ASSERT_EQ(records.size(), 1u);
    host.pumpWidget(stackFramed(AppsProcessor::tagToWidget(records.front())));
    EXPECT_EQ(find::byType<Stack>(host).front().rect, Rect::fromLTWH(0, 0, 300, 200));
    auto lines = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderDividerLine"; });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front()->localToGlobal({0, 0}), Offset(0, 176)); // above the rule's "my-8" margin
    EXPECT_EQ(lines.front()->size(), Size(300, 16));
}

} // namespace
} // namespace talvoapps
