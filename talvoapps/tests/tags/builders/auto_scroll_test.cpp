// Boxes that scroll by themselves, on the host's fake clock: the page or the box's own content
// moves at the speed, loops or stays at the end, stops for a user's drag and starts again the
// restart delay after it comes to rest; pages too short to scroll and unknown targets do nothing.

#include "talvoapps/src/tags/builders/auto_scroll.h"

#include "talvoapps/src/controls/language/ryx_run_once.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace talvoapps {
namespace {

using namespace toolkit;
using namespace std::chrono_literals;

class AutoScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);
        RyxRunOnce::startRun();
    }

    /// A 400 high page whose content is an auto-scrolling box `contentHeight` high.
    void showPage(AutoScrollWidgetArgs args, double contentHeight) {
        args.child = SizedBox::make({.height = contentHeight});
        host_.pumpWidget(SingleChildScrollView::make({.controller = page_, .child = AutoScrollWidget::make(args)}));
    }

    void wait(base::Duration time) { host_.pump(time); }
    double offset() const { return page_->offset(); }

    HeadlessHost host_{{300, 400}, 1};
    std::shared_ptr<ScrollController> page_ = std::make_shared<ScrollController>();
};

TEST_F(AutoScrollTest, ThePageMovesLinearlyAtTheSpeedAfterTheDelay) {
    // 1000 pixels to go at 50 a second: 20 seconds, after a delay of 2.
    showPage({.speed = 50, .delay = 2}, 1400);
    wait(1900ms);
    EXPECT_EQ(offset(), 0);
    wait(10100ms); // 10 s of the run
    EXPECT_NEAR(offset(), 500, 2);
    wait(5s);
    EXPECT_NEAR(offset(), 750, 2);
    wait(6s);
    EXPECT_DOUBLE_EQ(offset(), 1000);
    // Without a loop it stays at the end.
    wait(30s);
    EXPECT_DOUBLE_EQ(offset(), 1000);
}

TEST_F(AutoScrollTest, WithALoopTheRunAtTheEndJumpsToTheTopAndGoesAgain) {
    // From 1 s to 11 s to the end; its own run came to rest there, so the restart delay (the
    // delay, 1 s) later it jumps to the top and runs again.
    showPage({.speed = 100, .delay = 1, .loop = true}, 1400);
    wait(11500ms);
    EXPECT_DOUBLE_EQ(offset(), 1000);
    wait(2500ms);
    EXPECT_GT(offset(), 150);
    EXPECT_LT(offset(), 250);
}

TEST_F(AutoScrollTest, WithRestartOffItRunsOnceEvenWithALoop) {
    showPage({.speed = 100, .loop = true, .restart = -1}, 1400);
    wait(11s);
    EXPECT_DOUBLE_EQ(offset(), 1000);
    wait(60s);
    EXPECT_DOUBLE_EQ(offset(), 1000);
}

TEST_F(AutoScrollTest, ADragStopsTheRunWhichStartsAgainTheRestartDelayAfterItRests) {
    showPage({.speed = 50, .restart = 3}, 1400);
    wait(4s);
    // The run started from the top at once; the own run's start already counts as a scroll, so
    // the drag's rest is what restarts it.
    EXPECT_NEAR(offset(), 200, 2);
    host_.dragFrom({150, 200}, {0, 100}, 10);
    ASSERT_TRUE(host_.pumpAndSettle().ok());
    const double rest = offset();
    EXPECT_LT(rest, 200);
    wait(2900ms);
    EXPECT_DOUBLE_EQ(offset(), rest);
    wait(2s);
    EXPECT_GT(offset(), rest + 50);
}

TEST_F(AutoScrollTest, APageShorterThanItsViewNeverMoves) {
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        showPage({.speed = 100, .loop = loop}, 300);
        wait(5s);
        EXPECT_EQ(offset(), 0);
        EXPECT_FALSE(host_.scheduler().hasScheduledFrame()) << "no frames spent on nothing";
        host_.pumpWidget(SizedBox::make({}));
    }
}

TEST_F(AutoScrollTest, AnUnknownTargetScrollsNothing) {
    showPage({.speed = 100, .target = "sideways"}, 1400);
    wait(5s);
    EXPECT_EQ(offset(), 0);
}

TEST_F(AutoScrollTest, ASelfBoxWithAHeightScrollsItsOwnContentAndNotThePage) {
    auto inner = Column::make({.children = {SizedBox::make({.key = std::make_shared<ValueKey<int>>(1), .height = 50}),
                                            SizedBox::make({.height = 950})}});
    host_.pumpWidget(SingleChildScrollView::make({
        .controller = page_,
        .child = Column::make({.children = {SizedBox::make({.height = 200,
                                                            .child = AutoScrollWidget::make(
                                                                {.child = inner, .speed = 100, .target = "self"})}),
                                            SizedBox::make({.height = 1000})}}),
    }));
    auto top = [this] {
        auto found = find::byKey(host_, std::make_shared<ValueKey<int>>(1));
        return found.empty() ? -1 : found[0].rect.top;
    };
    EXPECT_EQ(top(), 0);
    wait(3s);
    EXPECT_NEAR(top(), -300, 2);
    EXPECT_EQ(offset(), 0);
    EXPECT_TRUE(RyxWarnings::list().empty());
}

TEST_F(AutoScrollTest, ASelfBoxWithoutAHeightWarnsOnceAndScrollsNothing) {
    host_.pumpWidget(SingleChildScrollView::make({
        .controller = page_,
        .child = Column::make(
            {.children = {AutoScrollWidget::make(
                              {.child = SizedBox::make({.height = 1000}), .speed = 100, .target = "self"}),
                          AutoScrollWidget::make(
                              {.child = SizedBox::make({.height = 1000}), .speed = 100, .target = "self"})}}),
    }));
    wait(5s);
    EXPECT_EQ(offset(), 0);
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
    EXPECT_EQ(RyxWarnings::list().front().kind, "scroll");
}

TEST(AutoScrollTimes, SecondsBecomeWholeMillisecondsNeverBelowZero) {
    EXPECT_EQ(AutoScrollWidget::millisecondsOf(1.2345), 1235);
    EXPECT_EQ(AutoScrollWidget::millisecondsOf(-3), 0);
    EXPECT_EQ(AutoScrollWidget::millisecondsOf(std::nan("")), 0);
    EXPECT_EQ(AutoScrollWidget::millisecondsOf(1e300), 24LL * 60 * 60 * 1000);
}

// Through markup: a box with a speed moves the page it sits in.
TEST(AutoScrollMarkup, ABoxWithASpeedMovesThePage) {
    std::string body;
    for (int i = 0; i < 30; ++i) body += "<box style=\"h-100\"><text>Line " + std::to_string(i) + "</text></box>";
    RyxRenderInput input{".", "<app><screen><main><box autoscroll-speed=\"50\" autoscroll_delay=\"1\">" + body +
                                  "</box></main></screen></app>"};
    RyxRenderOptions options = drivenRenderOptions();
    std::optional<double> before;
    std::optional<double> after;
    options.beforePaint = [&](HeadlessHost& host) {
        auto top = [&host]() -> std::optional<double> {
            if (auto rect = laidOutTextRect(host, "Line 0")) return rect->top;
            return std::nullopt;
        };
        host.pump(100ms);
        before = top();
        host.pump(3s);
        after = top();
    };
    auto result = renderRyxScreen(input, options);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(before && after);
    // One second of delay from the first frame, then 2.1 s of motion at 50 a second.
    EXPECT_NEAR(*before - *after, 105, 2);
}

} // namespace
} // namespace talvoapps
