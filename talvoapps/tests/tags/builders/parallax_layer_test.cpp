// The parallax layer: its rate words and numbers, the drift and cover painted while the page
// scrolls (without laying anything out again), taps that land where it is drawn, and an element
// outside any scrollable drawn in place.

#include "talvoapps/src/tags/builders/parallax_layer.h"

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
    for (double offset : {40.0, 120.0, 180.0}) {
        scrollTo(offset);
        auto found = find::text(host_, "Back");
        ASSERT_FALSE(found.empty());
        EXPECT_NEAR(found.front().rect.top, 0, 0.01) << offset;
        ASSERT_TRUE(parallax()->paintTransform());
    }
    EXPECT_EQ(layouts_, laidOut) << "scrolling repaints the layer only";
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
