#include "toolkit/animation/animated_switcher.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/gestures/gesture_detector.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/basic.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

WidgetPtr box(const std::string& name) {
    return SizedBox::make({.key = makeKey(name), .width = 100, .height = 100});
}

WidgetPtr switcher(WidgetPtr child) {
    return AnimatedSwitcher::make({.duration = 300ms, .child = std::move(child)});
}

// The opacity painted over the box keyed `name` (the fade of its transition). The switcher
// keys each transition with its child's key, so the box is the last (deepest) match.
std::optional<double> opacityOf(HeadlessHost& host, const std::string& name) {
    auto found = find::byKey(host, makeKey(name));
    if (found.empty() || !found.back().box) return std::nullopt;
    for (RenderObject* p = found.back().box->parent(); p; p = p->parent())
        if (auto* o = dynamic_cast<RenderOpacity*>(p)) return o->opacity();
    return std::nullopt;
}

TEST(AnimatedSwitcherTest, KeepsTheOldChildDuringTheCrossFadeAndRemovesItAfter) {
    HeadlessHost host;
    host.setRoot(switcher(box("a")));
    host.pumpFrame();
    EXPECT_EQ(opacityOf(host, "a"), 1.0);  // the first child appears at once

    host.setRoot(switcher(box("b")));
    host.pumpFrame();
    host.pump(150ms);
    auto a = opacityOf(host, "a");
    auto b = opacityOf(host, "b");
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(*a, 0.5, 0.06);
    EXPECT_NEAR(*b, 0.5, 0.06);

    host.pump(200ms);
    host.pumpFrame();
    EXPECT_TRUE(find::byKey(host, makeKey("a")).empty());
    EXPECT_EQ(opacityOf(host, "b"), 1.0);
    EXPECT_TRUE(host.pumpAndSettle().ok());
}

TEST(AnimatedSwitcherTest, SameKeyUpdatesInPlaceWithoutAnimating) {
    HeadlessHost host;
    host.setRoot(switcher(box("a")));
    host.pumpFrame();
    host.setRoot(switcher(SizedBox::make({.key = makeKey("a"), .width = 50, .height = 50})));
    host.pumpFrame();
    auto found = find::byKey(host, makeKey("a"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().rect.width(), 50);
    EXPECT_EQ(opacityOf(host, "a"), 1.0);
    EXPECT_FALSE(host.scheduler().hasScheduledFrame());
}

TEST(GestureDetectorTest, TapOnTheDetectorCallsBackAndMissesOutside) {
    HeadlessHost host;
    int taps = 0;
    host.setRoot(Align::make({.alignment = Alignment::topLeft(),
                              .child = GestureDetector::make({.onTap = [&taps] { ++taps; },
                                                              .behavior = HitTestBehavior::opaque,
                                                              .child = box("target")})}));
    host.pumpFrame();
    host.tapAt({50, 50});
    host.tapAt({150, 50});
    EXPECT_EQ(taps, 1);
}

} // namespace
} // namespace toolkit
