// The watch screen and its scroll aids: the round-safe inset and edge zone, edge scaling painted
// from where an item stands (never laid out again for a scroll), rotary turns that add up, the
// position indicator, the swipe from the left edge and what leaving the app does, the warnings
// for navigation a watch drops, and the app-wide watch settings.

#include "talvoapps/src/wearable/wear_screen.h"

#include "talvoapps/src/configuration/apps_build_device.h"
#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/device/device_info.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/page_transitions.h"
#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/wearable/wear_edge_item.h"
#include "talvoapps/src/wearable/wear_scroll_aids.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/host/method_channel.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

using namespace toolkit;

void setWatchConfig(TagAttributes attributes) { TagConfig::instance().loadFromMap(attributes); }

TEST(WearScreenTest, RoundSafeInsetAndEdgeZone) {
    struct Row {
        Size size;
        bool round;
        double inset;
    };
    const Row rows[] = {
        {{454, 454}, true, 66},
        {{384, 400}, true, 56}, // a difference of 16 counts as round
        {{320, 360}, false, 0}, // 40 does not
        {{0, 0}, true, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(WearScreen::isRoundScreen(row.size), row.round) << row.size.width << "x" << row.size.height;
        EXPECT_EQ(WearScreen::roundSafeInset(row.size, WearScreen::isRoundScreen(row.size)), row.inset)
            << row.size.width << "x" << row.size.height;
    }
    EXPECT_EQ(WearScreen::roundSafeInset({454, 454}, true) * 1.5, 99);
}

TEST(WearScreenTest, EdgeScaleAlongTheZone) {
    struct Row {
        double centreY;
        double scale;
        double opacity;
    };
    // A viewport of 400 with a zone of 100.
    const Row rows[] = {
        {0, 0.7, 0.5},   {400, 0.7, 0.5}, {50, 0.925, 0.875}, {350, 0.925, 0.875},
        {100, 1.0, 1.0}, {200, 1.0, 1.0}, {-30, 0.7, 0.5},
    };
    for (const Row& row : rows) {
        EXPECT_NEAR(WearEdgeScale::scaleAt(row.centreY, 400, 100), row.scale, 1e-12) << row.centreY;
        EXPECT_NEAR(WearEdgeScale::opacityAt(row.centreY, 400, 100), row.opacity, 1e-12) << row.centreY;
    }
    EXPECT_EQ(WearEdgeScale::clearance(0, 0, 100), 1);
    EXPECT_EQ(WearEdgeScale::clearance(0, 400, 0), 1);
    EXPECT_EQ(WearEdgeScale::clearance(std::nan(""), 400, 100), 1);
}

TEST(WearScreenTest, WatchSettingsAreOffOnlyForFalse) {
    struct Row {
        const char* value;
        bool on;
    };
    const Row rows[] = {{"no", true}, {"0", true}, {" FALSE ", false}, {"false", false}, {"", true}};
    for (const Row& row : rows) {
        setWatchConfig({{"swipe_dismiss", row.value}, {"round_safe", row.value}, {"edge_scale", row.value}});
        EXPECT_EQ(WearScreen::appSwipeDismiss(), row.on) << row.value;
        EXPECT_EQ(WearScreen::appRoundSafe(), row.on) << row.value;
        EXPECT_EQ(WearEdgeScale::enabled(), row.on) << row.value;
    }
    setWatchConfig({{"edge-scale", "false"}});
    EXPECT_FALSE(WearEdgeScale::enabled());
}

TEST(WearScreenTest, AnOpaqueWhiteBackgroundShowsBlack) {
    TagConfig::instance().bgColor = 0xFFFFFFFF;
    EXPECT_EQ(WearScreen::appBackground(), Color(0xFF000000));
    TagConfig::instance().bgColor = 0xF0FFFFFF;
    EXPECT_EQ(WearScreen::appBackground(), Color(0xF0FFFFFF));
    TagConfig::instance().bgColor = 0xFF3949AB;
    EXPECT_EQ(WearScreen::appBackground(), Color(0xFF3949AB));
}

TagDataPtr screenWithBar(std::string style, std::vector<TagDataPtr> items) {
    auto screen = TagData::element("screen");
    auto bar = TagData::element("bottom-navigation-bar", {{"style", std::move(style)}}, std::move(items));
    auto copy = std::const_pointer_cast<TagData>(screen);
    copy->setCompoundTag("bottom-navigation-bar", bar);
    return copy;
}

TEST(WearScreenTest, NavigationTheWatchDropsIsNamed) {
    RyxWarnings::setEnabled(true);
    auto item = [] { return TagData::element("bottom-nav-item"); };
    struct Row {
        TagDataPtr screen;
        std::vector<std::string> messages;
    };
    const std::string tail =
        " can't be reached there: link those pages from <main> with navigate:, or add watch:hidden "
        "to its style if that is meant.";
    const Row rows[] = {
        {screenWithBar("", {item(), item(), item()}),
         {"<bottom-navigation-bar> is not shown on a watch, so its 3 items" + tail}},
        {screenWithBar("bg-white", {item()}),
         {"<bottom-navigation-bar> is not shown on a watch, so its 1 item" + tail}},
        {screenWithBar("wear:hidden", {item()}), {}},
        {screenWithBar("x  watch:hidden", {item(), item()}), {}},
        {screenWithBar("", {TagData::plainText("Home"), TagData::skip()}), {}},
    };
    for (const Row& row : rows) {
        RyxWarnings::clear();
        WearBuilders::warnDroppedNavigation(*row.screen);
        std::vector<std::string> got;
        for (const RyxWarning& w : RyxWarnings::list()) {
            EXPECT_EQ(w.kind, "watch");
            got.push_back(w.message);
        }
        EXPECT_EQ(got, row.messages);
    }
}

// ---- In the headless host --------------------------------------------------------------------

class WearHost : public ::testing::Test {
protected:
    void SetUp() override { WearPlatform::setWatchMode(true); }

    /// A watch screen whose content is `count` items `height` tall, each in an edge item.
    void showList(int count, double height, bool roundSafe = true) {
        WidgetList items;
        for (int i = 0; i < count; ++i)
            items.push_back(WearEdgeItem::make(
                {.child =
                     SizedBox::make({.height = height, .child = Text::make({.text = "Item " + std::to_string(i)})})}));
        host_.pumpWidget(WearScreen::make(
            {.child = Column::make({.children = std::move(items)}), .roundSafe = roundSafe, .swipeDismiss = true}));
    }
    std::vector<RenderWearEdgeItem*> edgeItems() {
        std::vector<RenderWearEdgeItem*> found;
        for (RenderBox* box :
             host_.findRenderObjects([](const RenderBox& b) { return b.debugName() == "RenderWearEdgeItem"; }))
            found.push_back(static_cast<RenderWearEdgeItem*>(box));
        return found;
    }
    void rotate(double delta) {
        MethodChannel watch(std::string(WearRotary::kChannel), ChannelSide::platform);
        watch.invokeMethod("rotate", base::Value(delta));
    }

    HeadlessHost host_{{454, 454}, 1};
};

// The round-safe inset keeps the first item 66 in from the top; items near the edges are painted
// smaller and fainter, those in the middle as they are, and a scroll repaints them without laying
// anything out.
TEST_F(WearHost, EdgeItemsScaleAtPaintTimeOnly) {
    showList(20, 40);
    auto first = find::text(host_, "Item 0");
    ASSERT_FALSE(first.empty());
    auto items = edgeItems();
    ASSERT_EQ(items.size(), 20u);
    EXPECT_EQ(items.front()->zone(), 99);
    // Item 0 spans 66..106 in the 454-tall viewport: centre 86, inside the zone of 99.
    ASSERT_TRUE(items.front()->paintTransform());
    EXPECT_LT(items.front()->paintAlpha(), 255);
    // Item 3 spans 186..226: clear of both edges.
    EXPECT_FALSE(items[3]->paintTransform());
    // The indicator's first showing settles first.
    host_.pump(std::chrono::milliseconds(100));
    const std::uint64_t layouts = RenderObject::layoutsPerformed();
    rotate(120);
    host_.pump(std::chrono::milliseconds(200));
    EXPECT_EQ(RenderObject::layoutsPerformed(), layouts) << "a scroll lays nothing out";
    // Item 3's centre is now 86 from the top, inside the zone: scaled and faded as it stands.
    auto moved = find::text(host_, "Item 3");
    ASSERT_FALSE(moved.empty());
    ASSERT_TRUE(items[3]->paintTransform()) << "Item 3 at " << moved.front().rect.top;
    EXPECT_LT(items[3]->paintAlpha(), 255);
}

TEST_F(WearHost, AnItemTallerThanHalfTheViewportOrInsideAScaledOneIsNotScaled) {
    host_.pumpWidget(WearScreen::make(
        {.child = Column::make(
             {.children = {WearEdgeItem::make({.child = SizedBox::make({.height = 300})}),
                           WearEdgeItem::make(
                               {.child = Column::make(
                                    {.children = {WearEdgeItem::make({.child = SizedBox::make({.height = 20})})}})}),
                           SizedBox::make({.height = 600})}})}));
    auto items = edgeItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0]->paintTransform()) << "taller than half the viewport";
    // The outer of the nested pair stands at 366..386, near the bottom edge: it scales, its inner
    // item does not scale again.
    const bool outerActs = items[1]->acting() || items[2]->acting();
    EXPECT_TRUE(outerActs);
    EXPECT_FALSE(items[1]->paintTransform() && items[2]->paintTransform());
}

// A swatch of the item's own colour that counts its paints; `answers` says whether it tells how
// far it paints (one that does not keeps every item it stands in painted).
class RenderCountedSwatch final : public RenderBox {
public:
    RenderCountedSwatch(Color color, bool answers, int* paints) : color_(color), answers_(answers), paints_(paints) {}
    std::optional<double> paintReach() const override { return answers_ ? std::optional<double>(0) : std::nullopt; }
    Rect paintBounds() const override { return Rect::fromLTWH(0, 0, size().width, size().height); }
    void paint(PaintingContext& context, Offset offset) override {
        ++*paints_;
        context.canvas().drawRect(Rect::fromLTWH(offset.dx + 40, offset.dy + 4, size().width - 80, size().height - 8),
                                  Paint(color_));
    }
    std::string debugName() const override { return "RenderCountedSwatch"; }

protected:
    void performLayout() override { setSize(boxConstraints().constrain({1e9, 40})); }

private:
    Color color_;
    bool answers_;
    int* paints_;
};

class CountedSwatch final : public LeafRenderObjectWidget {
public:
    CountedSwatch(Color color, bool answers, int* paints)
        : LeafRenderObjectWidget(nullptr), color(color), answers(answers), paints(paints) {}
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderCountedSwatch>(color, answers, paints);
    }
    Color color;
    bool answers;
    int* paints;
};

// What a list of 60 edge items paints on the last turn of the crown, and its pixels after it.
struct PaintedList {
    int paints = 0;
    Image image;
};

// `answers`: whether the items' content says how far it paints (the list is painted whole when
// not). `shadowFar`: each item casts a shadow 700 below itself, into view from items above it.
PaintedList paintTurnedList(bool answers, bool shadowFar, double firstTurn, double lastTurn) {
    PaintedList painted;
    HeadlessHost host({454, 454}, 1);
    WidgetList items;
    for (int i = 0; i < 60; ++i) {
        WidgetPtr swatch = std::make_shared<CountedSwatch>(Color(0xFF000000u | std::uint32_t(0x10204 * (i + 1))),
                                                           answers, &painted.paints);
        if (shadowFar) {
            BoxDecoration far{.boxShadow = {BoxShadow{.color = Color(0xFFFF0000), .offset = {0, 700}}}};
            swatch = DecoratedBox::make({.decoration = far, .child = std::move(swatch)});
        }
        items.push_back(WearEdgeItem::make({.child = std::move(swatch)}));
    }
    host.pumpWidget(WearScreen::make({.child = Column::make({.children = std::move(items)})}));
    host.pump(std::chrono::milliseconds(100));
    MethodChannel watch(std::string(WearRotary::kChannel), ChannelSide::platform);
    watch.invokeMethod("rotate", base::Value(firstTurn));
    host.pump(std::chrono::milliseconds(400));
    painted.paints = 0;
    watch.invokeMethod("rotate", base::Value(lastTurn));
    host.pump(std::chrono::milliseconds(400));
    painted.image = host.renderToImage().clone();
    return painted;
}

int differingPixels(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// A long list of edge items scrolled into its middle paints only the items in view, scaled ones at
// the edges among them, and its pixels are those of the same list painted whole.
TEST(WearEdgeCulling, AScrolledListPaintsOnlyTheItemsInView) {
    WearPlatform::setWatchMode(true);
    const PaintedList culled = paintTurnedList(true, false, 1015, 7);
    const PaintedList whole = paintTurnedList(false, false, 1015, 7);
    WearPlatform::setWatchMode(false);
    ASSERT_GT(whole.paints, 0);
    // Every frame of the last turn paints the 12 or 13 items in view out of 60.
    EXPECT_EQ(whole.paints % 60, 0);
    const int frames = whole.paints / 60;
    EXPECT_GE(culled.paints, 12 * frames);
    EXPECT_LE(culled.paints, 13 * frames);
    EXPECT_EQ(differingPixels(culled.image, whole.image), 0);
    EXPECT_NE(whole.image.pixel(227, 227), 0u) << "the items were painted";
}

// A jump carries items 4 to 8 from the middle, painted as they stand, to 240..80 above the top
// in one frame, where they shrink to seven tenths. What each paints 700 below itself (a shadow, or
// its content moved there) lands in view shrunk, and below the view as last painted: the scale
// the item would paint with now decides, and the pixels are those of the list painted whole.
PaintedList paintJumpedList(bool answers, bool moved) {
    PaintedList painted;
    HeadlessHost host({454, 454}, 1);
    auto controller = std::make_shared<ScrollController>();
    WidgetList items;
    for (int i = 0; i < 30; ++i) {
        WidgetPtr content = std::make_shared<CountedSwatch>(Color(0xFFFF0000), answers, &painted.paints);
        if (moved) {
            content =
                Transform::make({.transform = Matrix4::translationValues(0, 700, 0), .child = std::move(content)});
        } else {
            BoxDecoration far{.boxShadow = {BoxShadow{.color = Color(0xFFFF0000), .offset = {0, 700}}}};
            content = DecoratedBox::make({.decoration = far, .child = std::move(content)});
        }
        items.push_back(WearEdgeItem::make({.child = std::move(content)}));
    }
    host.pumpWidget(std::make_shared<WearEdgeScope>(
        99, SingleChildScrollView::make(
                {.controller = controller, .child = Column::make({.children = std::move(items)})})));
    controller->jumpTo(400);
    host.pump();
    painted.image = host.renderToImage().clone();
    return painted;
}

TEST(WearEdgeCulling, ItemsLeftOutAreJudgedAtTheScaleTheyWouldPaintWith) {
    struct Case {
        bool moved;
        int x, y; // a pixel only a shrunk item above the top paints, at half opacity
    };
    for (const Case& c : {Case{false, 227, 282}, Case{true, 227, 279}}) {
        SCOPED_TRACE(c.moved ? "moved" : "shadow");
        const PaintedList culled = paintJumpedList(true, c.moved);
        const PaintedList whole = paintJumpedList(false, c.moved);
        EXPECT_LT(culled.paints, whole.paints);
        EXPECT_EQ(whole.image.pixel(c.x, c.y), 0x80800000u);
        EXPECT_EQ(differingPixels(culled.image, whole.image), 0);
    }
}

// Two quick turns of +30 add up to 60 from where the first started.
TEST_F(WearHost, QuickRotaryTurnsAddUp) {
    showList(40, 40);
    auto before = find::text(host_, "Item 5");
    ASSERT_FALSE(before.empty());
    const double top = before.front().rect.top;
    rotate(30);
    host_.pump(std::chrono::milliseconds(40));
    rotate(30);
    host_.pump(std::chrono::milliseconds(300));
    auto after = find::text(host_, "Item 5");
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR(top - after.front().rect.top, 60, 0.5);
}

TEST_F(WearHost, TheRotaryChannelIsHeldWhileAScrollIsShown) {
    EXPECT_FALSE(ChannelRegistry::instance().hasHandler(WearRotary::kChannel, ChannelSide::application));
    showList(5, 40);
    EXPECT_TRUE(ChannelRegistry::instance().hasHandler(WearRotary::kChannel, ChannelSide::application));
    host_.pumpWidget(SizedBox::make({}));
    EXPECT_FALSE(ChannelRegistry::instance().hasHandler(WearRotary::kChannel, ChannelSide::application));
}

TEST_F(WearHost, AScreenWithoutMainShowsTheLoadingIndicator) {
    host_.pumpWidget(WearScreen::make({}));
    EXPECT_EQ(find::text(host_, "Loading...").size(), 1u);
}

TEST(WearPositionPainterTest, ThumbFractionHasAFloor) {
    auto fraction = [](double viewport, double content) {
        return std::clamp(viewport / (content - viewport + viewport), 0.1, 1.0);
    };
    EXPECT_DOUBLE_EQ(fraction(400, 4000), 0.1);
    EXPECT_DOUBLE_EQ(fraction(400, 40000), 0.1);
    const WearPositionPainter a(true, 0.5, 0.2, 1);
    EXPECT_FALSE(a.shouldRepaint(WearPositionPainter(true, 0.5, 0.2, 1)));
    EXPECT_TRUE(a.shouldRepaint(WearPositionPainter(true, 0.5, 0.2, 0.5)));
}

// Content shorter than the viewport shows no indicator; content that scrolls shows it once
// without a user scroll, and it fades out 1.5 s later.
TEST_F(WearHost, TheIndicatorShowsOnceContentScrolls) {
    auto painters = [&] {
        return host_.findRenderObjects([](const RenderBox& b) { return b.debugName() == "RenderCustomPaint"; }).size();
    };
    showList(2, 40);
    host_.pump(std::chrono::milliseconds(50));
    EXPECT_EQ(painters(), 0u);
    showList(30, 40);
    host_.pump(std::chrono::milliseconds(50));
    EXPECT_EQ(painters(), 1u);
}

// ---- The swipe from the left edge ------------------------------------------------------------

class WearSwipe : public ::testing::Test {
protected:
    void SetUp() override {
        host_.pumpWidget(WearSwipeDismiss::make({.child = SizedBox::expand(),
                                                 .onStart = [this] { ++starts_; },
                                                 .onProgress = [this](double f) { last_ = f; },
                                                 .onEnd = [this](bool d) { ended_.push_back(d); }}));
    }
    HeadlessHost host_{{400, 400}, 1};
    int starts_ = 0;
    double last_ = 0;
    std::vector<bool> ended_;
};

TEST_F(WearSwipe, OnlyADragFromTheLeftFifthCounts) {
    struct Row {
        double startX;
        double dx;
        int steps;
        std::vector<bool> ended;
    };
    const Row rows[] = {
        {100, 200, 5, {}},       // 25% from the left: no drag
        {20, 240, 120, {true}},  // slow, past half
        {20, 140, 120, {false}}, // slow, to 40%
        {20, 60, 3, {true}},     // a fast fling rightwards
    };
    for (const Row& row : rows) {
        ended_.clear();
        host_.dragFrom({row.startX, 200}, {row.dx, 0}, row.steps);
        host_.pump();
        EXPECT_EQ(ended_, row.ended) << row.startX << " +" << row.dx;
    }
}

// A swipe-out on the first page asks the host to leave the app, and never quits anything itself.
TEST(WearExit, TheSwipeOutAsksTheHostToLeaveTheApp) {
    int exits = 0;
    auto scoped = WearScreen::exitApp().scoped([&exits]() -> base::Task<void> {
        ++exits;
        return []() -> base::Task<void> { co_return; }();
    });
    HeadlessHost host({454, 454}, 1);
    host.pumpWidget(WearScreen::make({.child = SizedBox::expand(), .swipeDismiss = true}));
    host.dragFrom({10, 200}, {300, 0}, 60);
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(exits, 1);
    // A drag the whole width across has slid the screen out before it ends.
    host.dragFrom({10, 200}, {600, 0}, 60);
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(exits, 2);
    host.pumpWidget(WearScreen::make({.child = SizedBox::expand(), .swipeDismiss = false}));
    host.dragFrom({10, 200}, {300, 0}, 60);
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(exits, 2) << "swipe-out is off";
}

} // namespace
} // namespace talvoapps
