/*
 * Drives the animation controller, ticker, curved and tween animations one frame at a time on a
 * fake clock, and samples the motion simulations directly at chosen times. In the frame tests time
 * moves only when the fixture advances the clock, so elapsed times and the values derived from
 * them can be worked out by hand. A run needs one frame to start its clock before any time counts,
 * so a bare frame() precedes the timed steps where exact values are checked. The simulation tests
 * need neither clock nor scheduler.
 */
#include "base/clock.h"
#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/animations.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/simulation.h"
#include "toolkit/animation/tween.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// Pumps 60 Hz frames through a scheduler on a fake clock.
class FrameTest : public ::testing::Test {
protected:
    // The tests create controllers and tickers without naming a scheduler, so the fixture's own
    // has to be the current one before a test body runs.
    FrameTest() { scheduler.makeCurrent(); }
    /// Runs frames while one is scheduled, up to `maxFrames`; returns the number run.
    int pump(int maxFrames = 1000) {
        int frames = 0;
        // Both conditions matter: the first ends the loop when nothing asks for another frame, the
        // second bounds an animation that would keep asking. The default 1000 frames are about
        // 16.7 s of fake time.
        while (scheduler.hasScheduledFrame() && frames < maxFrames) {
            clock.advance(16667us);
            scheduler.handleBeginFrame();
            scheduler.handleDrawFrame();
            ++frames;
        }
        return frames;
    }
    // Unlike pump(), this runs a frame even if none is scheduled, and lets a test choose how far
    // time jumps, so one call can land on an exact point of a run.
    void frame(Duration step = 16667us) {
        clock.advance(step);
        scheduler.handleBeginFrame();
        scheduler.handleDrawFrame();
    }

    base::FakeClock clock;
    // Declaration order counts here: the override refers to the clock above it, and the scheduler
    // below is built after the override and destroyed before it ends.
    base::ClockOverride useClock{clock};
    SchedulerBinding scheduler;
};

TEST_F(FrameTest, ForwardReachesTheEndAndReportsCompletedOnce) {
    AnimationController controller(300ms);
    std::vector<AnimationStatus> statuses;
    std::vector<double> values;
    controller.addStatusListener([&](AnimationStatus s) { statuses.push_back(s); });
    // Declared after the controller and the vector it writes to, so it is destroyed before both.
    base::ListenerHandle valueHandle(controller, [&] { values.push_back(controller.value()); });
    controller.forward();
    EXPECT_EQ(controller.status(), AnimationStatus::forward);
    int frames = pump();
    // 300 ms at 60 Hz: the first frame starts the clock, then 18 frames of 16.7 ms pass 300 ms.
    EXPECT_EQ(frames, 20);
    EXPECT_EQ(controller.value(), 1);
    EXPECT_EQ(controller.status(), AnimationStatus::completed);
    EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::forward, AnimationStatus::completed}));
    ASSERT_FALSE(values.empty());
    // Equal neighbours are allowed; only a step backwards fails. An empty list would pass this
    // loop unseen, hence the assertion before it.
    for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
    EXPECT_FALSE(scheduler.hasScheduledFrame());
    // With nothing scheduled this returns at once. Had frames been left over, they would run here
    // and a second completed status would show in the count.
    pump();
    EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(FrameTest, ReverseUsesReverseDurationAndEndsDismissed) {
    // Starts at the upper bound, so reverse() has the whole range from 1 to 0 to cover.
    AnimationController controller(1s, nullptr, 0, 1, 1.0);
    controller.reverseDuration = 100ms;
    std::vector<AnimationStatus> statuses;
    controller.addStatusListener([&](AnimationStatus s) { statuses.push_back(s); });
    controller.reverse();
    int frames = pump();
    // At 16.667 ms a frame, 100 ms takes 6 frames after the one that starts the clock. The forward
    // duration of 1 s would need about 60, so the limit of 8 tells the two apart.
    EXPECT_LE(frames, 8);
    EXPECT_EQ(controller.value(), 0);
    EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::reverse, AnimationStatus::dismissed}));
}

TEST_F(FrameTest, AnimateToMidwayTakesItsShareOfTheDurationAlongTheCurve) {
    AnimationController controller(1000ms);
    controller.animateTo(0.5, std::nullopt, Curves::easeIn); // half the range: 500 ms
    frame();                                                 // starts the ticker's clock
    frame(250ms);
    // 250 ms of 500 ms is t = 0.5. The curve shapes the way from 0 to 0.5, so its result of about
    // 0.3153 is scaled by 0.5, giving about 0.158.
    EXPECT_NEAR(controller.value(), 0.5 * Curves::easeIn.transform(0.5), 1e-9);
    frame(250ms);
    EXPECT_EQ(controller.value(), 0.5);
    // Reaching the requested target counts as completed, even though 0.5 is not the upper bound.
    EXPECT_EQ(controller.status(), AnimationStatus::completed);
    EXPECT_FALSE(controller.isAnimating());
}

TEST_F(FrameTest, RepeatWithReverseBouncesAndStopHalts) {
    AnimationController controller(100ms);
    controller.repeat(std::nullopt, std::nullopt, /*reverse=*/true);
    frame();
    frame(50ms);
    EXPECT_NEAR(controller.value(), 0.5, 1e-9);
    frame(100ms); // 150 ms: halfway back
    EXPECT_NEAR(controller.value(), 0.5, 1e-9);
    // This step proves the bounce: a repeat that restarted from 0 would also read 0.5 at 150 ms,
    // but 0.75 here. Going back gives (200 - 175) / 100 = 0.25.
    frame(25ms); // 175 ms
    EXPECT_NEAR(controller.value(), 0.25, 1e-9);
    EXPECT_TRUE(controller.isAnimating());
    controller.stop();
    // Fails only when both hold, so a frame still scheduled after stop() is accepted as long as
    // the controller is no longer animating.
    EXPECT_FALSE(scheduler.hasScheduledFrame() && controller.isAnimating());
    double held = controller.value();
    pump(5);
    EXPECT_EQ(controller.value(), held);
}

TEST_F(FrameTest, FlingSettlesOnTheBoundInTheDirectionOfTheVelocity) {
    for (double velocity : {2.0, -2.0}) {
        // Starting at 0.5, equally far from both bounds, leaves the sign of the velocity to decide
        // the end. The duration is zero, so it offers no time span for the motion.
        AnimationController controller(Duration{0}, nullptr, 0, 1, 0.5);
        controller.fling(velocity);
        int frames = pump();
        EXPECT_LT(frames, 200) << velocity;
        EXPECT_EQ(controller.value(), velocity > 0 ? 1 : 0);
        EXPECT_EQ(controller.status(), velocity > 0 ? AnimationStatus::completed : AnimationStatus::dismissed);
    }
}

TEST_F(FrameTest, UnboundedControllerFollowsAFrictionSimulationToRest) {
    auto controller = AnimationController::unbounded(10);
    // Starts at 10, the controller's own value, with velocity 500. The resting point is 10 + 500 /
    // ln 10, about 227.15, far outside 0 to 1, which is why the controller is unbounded.
    auto friction = std::make_shared<FrictionSimulation>(0.1, 10, 500);
    controller->animateWith(friction);
    EXPECT_EQ(controller->status(), AnimationStatus::forward);
    pump(2000);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_NEAR(controller->value(), friction->finalX(), 0.01);
    EXPECT_EQ(controller->status(), AnimationStatus::completed);
}

TEST_F(FrameTest, CurvedAnimationFollowsTheControllerWithReverseCurve) {
    auto controller = std::make_shared<AnimationController>(100ms);
    CurvedAnimation curved(controller, Curves::easeIn, Curves::easeOut);
    controller->forward();
    frame();
    frame(50ms);
    EXPECT_NEAR(curved.value(), Curves::easeIn.transform(0.5), 1e-9);
    // Turning back mid-way keeps the forward curve (no jump); from the end the reverse one is used.
    controller->reverse();
    EXPECT_NEAR(curved.value(), Curves::easeIn.transform(0.5), 1e-9);
    // Puts the controller at its end, so that the next reverse() starts from there and picks the
    // reverse curve.
    controller->setValue(1);
    controller->reverse();
    frame();
    frame(50ms);
    // The controller is at 0.5 again, but ease-out gives about 0.6847 where ease-in gives about
    // 0.3153, so the two curves cannot be confused.
    EXPECT_NEAR(curved.value(), Curves::easeOut.transform(0.5), 1e-9);
    int heard = 0;
    curved.addListener([&heard] { ++heard; });
    pump();
    EXPECT_GT(heard, 0);
    EXPECT_EQ(curved.value(), 0);
}

TEST_F(FrameTest, TweenAnimationFollowsItsParentAndSharesItsListeners) {
    auto controller = std::make_shared<AnimationController>(100ms);
    auto colour = std::make_shared<const ColorTween>(Color(0xff000000), Color(0xffffffff))->animate(controller);
    auto offset = animate<Offset>(std::make_shared<const OffsetTween>(Offset{0, 0}, Offset{100, -50}),
                                  std::make_shared<CurvedAnimation>(controller, Curves::decelerate));
    int heard = 0;
    base::ListenerHandle handle(*colour, [&heard] { ++heard; });
    controller->setValue(0.5);
    EXPECT_EQ(heard, 1);
    // Each channel is half of 255, 127.5, which rounds up to 0x80.
    EXPECT_EQ(colour->value(), Color(0xff808080));
    // Decelerate maps 0.5 to 0.75, hence 75 and -37.5. Nothing listens to this animation, yet its
    // value is current when read.
    EXPECT_EQ(offset->value(), (Offset{75, -37.5}));
    // A value set by hand strictly between the bounds reads as forward, though no run was started.
    EXPECT_EQ(colour->status(), AnimationStatus::forward);
}

TEST_F(FrameTest, TickerDestroyedWhileAnotherSchedulerIsCurrentNeverTicks) {
    int ticks = 0;
    auto ticker = std::make_unique<Ticker>([&ticks](Duration) { ++ticks; });
    ticker->start();
    {
        SchedulerBinding other; // a second host's scheduler is current now
        ticker.reset();         // so the callback on `scheduler` cannot be cancelled
    }
    scheduler.makeCurrent();
    // The callback left on this scheduler comes due now, after its ticker is gone, and must not
    // reach the tick function.
    frame();
    EXPECT_EQ(ticks, 0);
}

TEST_F(FrameTest, MutedTickerStopsFramesButKeepsTime) {
    std::vector<Duration> ticks;
    Ticker ticker([&](Duration elapsed) { ticks.push_back(elapsed); });
    ticker.start();
    frame();
    frame();
    ticker.setMuted(true);
    // Muting withdraws the pending frame callback, so a muted ticker does not keep frames coming.
    EXPECT_EQ(scheduler.transientCallbackCount(), 0);
    frame();
    clock.advance(1s);
    ticker.setMuted(false);
    frame();
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0], Duration{0});
    // The start time survives muting: the gap holds the frame run while muted, the 1 s jump and
    // the frame after unmuting.
    EXPECT_EQ(ticks[2], ticks[1] + 1s + 2 * 16667us);
}

// --- simulations ------------------------------------------------------------------------------

struct SpringCase {
    const char* name;
    SpringDescription spring;
    // The type the simulation must report. With mass 1 and stiffness 100 critical damping is 2 *
    // sqrt(1 * 100) = 20, so a damping of 4 is under and 40 is over.
    SpringType type;
};

class SpringSettles : public ::testing::TestWithParam<SpringCase> {};

TEST_P(SpringSettles, ReachesTheEndAndStops) {
    const SpringCase& c = GetParam();
    SpringSimulation sim(c.spring, 0, 100, 0);
    EXPECT_EQ(sim.type(), c.type);
    EXPECT_EQ(sim.x(0), 0);
    double t = 0;
    while (!sim.isDone(t) && t < 30) t += 1.0 / 60;
    EXPECT_LT(t, 30);
    EXPECT_NEAR(sim.x(t), 100, 1e-3);
    EXPECT_NEAR(sim.dx(t), 0, 1e-3);
    // Only an under-damped spring overshoots.
    double peak = 0;
    // Samples four times as finely as the loop above, so that a short peak is not stepped over.
    // The under-damped case has ratio 4 / 20 = 0.2 and peaks near 153.
    for (double s = 0; s < t; s += 1.0 / 240) peak = std::max(peak, sim.x(s));
    if (c.type == SpringType::underDamped) EXPECT_GT(peak, 100.5);
    else EXPECT_LE(peak, 100 + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Animation, SpringSettles,
                         ::testing::Values(SpringCase{"critical", SpringDescription::withDampingRatio(1, 100, 1),
                                                      SpringType::criticallyDamped},
                                           SpringCase{"under", SpringDescription{1, 100, 4}, SpringType::underDamped},
                                           SpringCase{"over", SpringDescription{1, 100, 40}, SpringType::overDamped}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimulationTest, FrictionStopsAtItsFinalPositionAndKnowsWhenItPasses) {
    FrictionSimulation sim(0.1, 0, 1000);
    EXPECT_NEAR(sim.finalX(), 1000 / std::log(10.0), 1e-9);
    double half = sim.finalX() / 2;
    // A round trip through both functions: half the distance is covered when 0.1^t = 0.5, at about
    // 0.301 s.
    EXPECT_NEAR(sim.x(sim.timeAtX(half)), half, 1e-9);
    // A position beyond the resting point is never reached, which is reported as infinity.
    EXPECT_TRUE(std::isinf(sim.timeAtX(sim.finalX() + 1)));
    EXPECT_FALSE(sim.isDone(0));
    EXPECT_TRUE(sim.isDone(10));
}

TEST(SimulationTest, ClampingScrollDeceleratesToRestWithoutOvershoot) {
    ClampingScrollSimulation sim(0, 3000);
    EXPECT_GT(sim.duration(), 0.5);
    EXPECT_LT(sim.duration(), 5);
    double last = 0;
    for (double t = 0; t <= sim.duration(); t += 1.0 / 60) {
        ASSERT_GE(sim.x(t), last);
        last = sim.x(t);
    }
    EXPECT_NEAR(sim.x(sim.duration()), sim.distance(), 1e-6);
    EXPECT_NEAR(sim.dx(sim.duration()), 0, 1);
    EXPECT_TRUE(sim.isDone(sim.duration()));
    EXPECT_LT(ClampingScrollSimulation(0, -3000).x(1), 0);
}

TEST(SimulationTest, BouncingScrollOvershootsTheEdgeAndSpringsBack) {
    // A ratio of 1.1 is slightly over-damped, so passing the edge comes from the speed carried
    // into the spring and not from oscillation.
    SpringDescription spring = SpringDescription::withDampingRatio(0.5, 100, 1.1);
    BouncingScrollSimulation sim(90, 2000, 0, 100, spring);
    double t = 0, peak = 0;
    while (!sim.isDone(t) && t < 10) {
        peak = std::max(peak, sim.x(t));
        t += 1.0 / 60;
    }
    EXPECT_GT(peak, 100);
    EXPECT_LT(t, 10);
    EXPECT_NEAR(sim.x(t), 100, 0.01);
    // Starting beyond the leading edge it springs back to it.
    BouncingScrollSimulation back(-50, 0, 0, 100, spring);
    EXPECT_NEAR(back.x(5), 0, 0.01);
}

} // namespace
} // namespace toolkit
