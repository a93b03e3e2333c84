// The parallax layer: its rate words and numbers, the drift and cover painted while the page
// scrolls (without laying anything out again), taps that land where it is drawn, and an element
// outside any scrollable drawn in place.

#include "talvoapps/src/tags/builders/parallax_layer.h"

#include "talvoapps/src/styles/style_layout.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

struct RateRow {
    const char* text;
    std::optional<double> rate;
};

TEST(ParallaxRateTest, WordsNumbersAndPercentages) {
    const RateRow rows[] = {
        {"Half", 0.5},    {"  half ", 0.5}, {"50", 0.5},    {"50%", 0.5}, {"50 %", 0.5}, {"150", 1.0},
        {"subtle", 0.12}, {"SLOW", 0.25},   {"fixed", 1.0}, {"0", 0.0},   {"-5", 0.0},   {"fast", {}},
        {"inf", {}},      {"nan", {}},      {"1e999", {}},  {"", {}},     {"%", {}},
    };
    for (const RateRow& row : rows) EXPECT_EQ(ParallaxLayer::parseRate(row.text), row.rate) << row.text;
    EXPECT_EQ(ParallaxLayer::parseRate(std::nullopt), std::nullopt);
}

// Counts the layouts of its child.
class RenderLayoutCounter final : public RenderProxyBox {
public:
    explicit RenderLayoutCounter(int* count) : count_(count) {}
    std::string debugName() const override { return "RenderLayoutCounter"; }

protected:
    void performLayout() override {
        ++*count_;
        RenderProxyBox::performLayout();
    }

private:
    int* count_;
};

struct LayoutCounterArgs {
    KeyPtr key;
    WidgetPtr child;
    int* count = nullptr;
};

class LayoutCounter final : public SingleChildWidget<LayoutCounter, LayoutCounterArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderLayoutCounter>(args.count);
    }
    void updateRenderObject(BuildContext&, RenderObject&) const override {}
};

class ParallaxPage : public ::testing::Test {
protected:
    // A page whose first child is a 200-tall layer at `rate`, then 2000 of content.
    void showPage(double rate, bool cover, double gap = 0) {
        host_
            .pumpWidget(
                SingleChildScrollView::make(
                    {
                        .controller = controller_,
                        .child =
                            Column::make({.children =
                                              {
                                                  SizedBox::make({.height = gap}),
                                                  ParallaxLayer::make({.rate = rate,
                                                                       .cover = cover,
                                                                       .child =
                                                                           LayoutCounter::make({.child = GestureDetector::make({.onTap =
                                                                                                                                    [this] {
                                                                                                                                        ++taps_;
                                                                                                                                    },
                                                                                                                                .child = SizedBox::make(
                                                                                                                                    {.height = 200, .child = Text::make({.text = "Back"})})}),
                                                                                                .count = &layouts_})}),
                                                  SizedBox::make({.height = 2000}),
                                              }}),
                    }));
    }
    RenderParallax* parallax() {
        auto found = host_.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderParallax"; });
        return found.empty() ? nullptr : static_cast<RenderParallax*>(found.front());
    }
    void scrollTo(double offset) {
        controller_->jumpTo(offset);
        host_.pump();
    }

    HeadlessHost host_{{300, 600}, 1};
    std::shared_ptr<ScrollController> controller_ = std::make_shared<ScrollController>();
    int layouts_ = 0;
    int taps_ = 0;
};

// At rate 1 a backdrop at the top holds still while the content scrolls over it, repainted on
// each scroll without a new layout; a tap lands on it where it is drawn.
TEST_F(ParallaxPage, ABackdropAtRateOneHoldsStill) {
    showPage(1, true);
    const int laidOut = layouts_;
    const std::uint64_t layoutsBefore = RenderObject::layoutsPerformed();
    for (double offset : {40.0, 120.0, 180.0}) {
        scrollTo(offset);
        auto found = find::text(host_, "Back");
        ASSERT_FALSE(found.empty());
        EXPECT_NEAR(found.front().rect.top, 0, 0.01) << offset;
        ASSERT_TRUE(parallax()->paintTransform());
    }
    EXPECT_EQ(layouts_, laidOut) << "scrolling repaints the layer only";
    EXPECT_EQ(RenderObject::layoutsPerformed(), layoutsBefore) << "no render object was laid out for the scroll";
    host_.tapAt(Offset{150, 100}); // below the layer's own box, on the drawn backdrop
    host_.pump();
    EXPECT_EQ(taps_, 1);
}

// Half rate lags by half the distance scrolled; without cover the lag uncovers part of its box.
TEST_F(ParallaxPage, HalfRateLagsByHalfTheDistance) {
    showPage(0.5, false);
    scrollTo(100);
    auto found = find::text(host_, "Back");
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found.front().rect.top, -50, 0.01);
}

// A layer further down starts to lag when it enters from the bottom edge; with cover on it is
// enlarged and starts before its box by the lead it will need.
TEST_F(ParallaxPage, ALayerBelowTheFoldLagsOnceItEntersAndIsCovered) {
    showPage(0.5, true, 800);
    RenderParallax* layer = parallax();
    ASSERT_NE(layer, nullptr);
    // Reveal offset 800 in a 600 view: it enters from the bottom edge at 200.
    scrollTo(250);
    ASSERT_TRUE(layer->paintTransform());
    const Offset before = layer->paintTransform()->transformPoint({0, 0});
    scrollTo(350);
    const Offset after = layer->paintTransform()->transformPoint({0, 0});
    EXPECT_NEAR(after.dy - before.dy, 50, 0.01);
    // A drift of 25 at 250, less the lead of rate × min(reveal offset, viewport) = 300 that the
    // enlarged layer starts before its box; centred across: (2.5 − 1) × its width / 2 to the left.
    EXPECT_NEAR(before.dy, 25 - 300, 0.01);
    EXPECT_NEAR(before.dx, -1.5 * layer->size().width / 2, 0.01);
}

// A layout above moves the layer to the top of its page without laying the layer out again (its
// constraints are the same): it is drawn in place, not enlarged and shifted for where it was.
TEST_F(ParallaxPage, ALayerMovedToTheTopWithoutItsOwnLayoutIsDrawnInPlace) {
    showPage(0.5, true, 100);
    RenderParallax* layer = parallax();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->paintTransform());
    EXPECT_NE(layer->paintTransform()->transformPoint({100, 0}).dx, 100) << "enlarged below the gap";
    const int laidOut = layouts_;
    showPage(0.5, true, 0);
    ASSERT_EQ(layouts_, laidOut) << "the layer itself is not laid out again";
    ASSERT_EQ(parallax(), layer);
    ASSERT_TRUE(layer->paintTransform());
    for (Offset point : {Offset{0, 0}, Offset{100, 0}, Offset{0, 150}}) {
        const Offset drawn = layer->paintTransform()->transformPoint(point);
        EXPECT_NEAR(drawn.dx, point.dx, 1e-9);
        EXPECT_NEAR(drawn.dy, point.dy, 1e-9);
    }
    auto found = find::text(host_, "Back");
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found.front().rect.height(), 200, 0.5) << "drawn at its own size";
}

// A header at the top of a page whose scroll keeps the status bar's inset as padding is drawn at
// its own size, not enlarged and centred (which cut its text at the left edge); it still lags.
TEST(ParallaxUnderTheBars, AHeaderAtTheTopOfThePageIsDrawnAtItsOwnSize) {
    HeadlessHost host({393, 852});
    auto controller = std::make_shared<ScrollController>();
    host.pumpWidget(BodyInsets::make(
        59, 0,
        SingleChildScrollView::make(
            {.controller = controller,
             .padding = EdgeInsets::only(0, 59, 0, 0),
             .child = Column::make(
                 {.children = {ParallaxLayer::make(
                                   {.rate = 0.5,
                                    .child = SizedBox::make({.height = 160, .child = Text::make({.text = "Trails"})})}),
                               SizedBox::make({.height = 2000})}})})));
    auto layers = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderParallax"; });
    ASSERT_EQ(layers.size(), 1u);
    auto* layer = static_cast<RenderParallax*>(layers.front());
    for (double offset : {0.0, 30.0}) {
        controller->jumpTo(offset);
        host.pump();
        ASSERT_TRUE(layer->paintTransform()) << offset;
        const Offset origin = layer->paintTransform()->transformPoint({0, 0});
        const Offset corner = layer->paintTransform()->transformPoint({100, 100});
        EXPECT_NEAR(corner.dx - origin.dx, 100, 1e-9) << "unscaled at " << offset;
        EXPECT_NEAR(origin.dy, offset * 0.5, 1e-9) << "lags by half at " << offset;
    }
}

// An inner list of the page keeps no bars' inset: a layer 100 down in it is covered for the lead
// of its own offset, as anywhere else.
TEST(ParallaxUnderTheBars, AnInnerListOfThePageCountsItsOwnOffset) {
    HeadlessHost host({393, 852});
    host.pumpWidget(BodyInsets::make(
        59, 0,
        SingleChildScrollView::make(
            {.padding = EdgeInsets::only(0, 59, 0, 0),
             .child = Column::make(
                 {.children = {SizedBox::make(
                                   {.height = 400,
                                    .child = SingleChildScrollView::make(
                                        {.child = Column::make(
                                             {.children = {SizedBox::make({.height = 100}),
                                                           ParallaxLayer::make(
                                                               {.rate = 0.5, .child = SizedBox::make({.height = 160})}),
                                                           SizedBox::make({.height = 2000})}})})}),
                               SizedBox::make({.height = 2000})}})})));
    auto layers = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderParallax"; });
    ASSERT_EQ(layers.size(), 1u);
    auto* layer = static_cast<RenderParallax*>(layers.front());
    ASSERT_TRUE(layer->paintTransform());
    const Offset origin = layer->paintTransform()->transformPoint({0, 0});
    const Offset corner = layer->paintTransform()->transformPoint({100, 0});
    // A lead of half its 100: (160 + 50) / 160.
    EXPECT_NEAR(corner.dx - origin.dx, 100 * 210.0 / 160.0, 1e-9);
}

// In a sideways page the lag runs along the row: half of the 100 scrolled.
TEST(ParallaxSideways, TheShiftFollowsAHorizontalScroll) {
    HeadlessHost host({300, 300});
    auto controller = std::make_shared<ScrollController>();
    host.pumpWidget(SingleChildScrollView::make(
        {.scrollDirection = Axis::horizontal,
         .controller = controller,
         .child = Row::make(
             {.children = {
                  ParallaxLayer::make({.rate = 0.5,
                                       .cover = false,
                                       .child = SizedBox::make({.width = 200, .child = Text::make({.text = "Side"})})}),
                  SizedBox::make({.width = 2000})}})}));
    controller->jumpTo(100);
    host.pump();
    auto found = find::text(host, "Side");
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found.front().rect.left, -50, 0.01);
}

TEST(ParallaxOutside, AnElementOutsideAnyScrollableIsDrawnInPlace) {
    HeadlessHost host({300, 300});
    host.pumpWidget(Column::make(
        {.children = {ParallaxLayer::make(
             {.rate = 0.5, .child = SizedBox::make({.height = 50, .child = Text::make({.text = "In place"})})})}}));
    auto found = find::text(host, "In place");
    ASSERT_FALSE(found.empty());
    EXPECT_DOUBLE_EQ(found.front().rect.top, 0);
    auto layers = host.findRenderObjects([](const RenderBox& box) { return box.debugName() == "RenderParallax"; });
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_FALSE(static_cast<RenderParallax*>(layers.front())->paintTransform());
}

} // namespace
} // namespace talvoapps
