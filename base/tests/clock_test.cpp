/*
 * Drives timers on a clock moved by hand and checks when, in what order and how often their
 * callbacks run. The fixture makes a FakeClock the current clock, so its tests' timers land there
 * and fire only when advance or flush moves time. Callbacks add entries to a shared list that is
 * compared whole, so a missing, extra or misplaced firing shows. The last test nests clocks by
 * hand instead.
 */
#include "base/clock.h"

#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class FakeClockTest : public ::testing::Test {
protected:
    // Records "name@ms" for each firing.
    std::function<void()> record(std::string name) {
        // The time is read when the timer fires, not when record is called.
        return [this, name] { fired.push_back(name + "@" + std::to_string(clock.nowMs())); };
    }

    base::FakeClock clock;
    // Must stay below `clock`: members are destroyed in reverse order, so the override ends before
    // the clock it refers to.
    base::ClockOverride use{clock};
    std::vector<std::string> fired;
};

TEST_F(FakeClockTest, FiresInDueOrderWithCancelAndRestart) {
    auto late = base::Timer::once(30ms, record("late"));
    auto cancelled = base::Timer::once(10ms, record("cancelled"));
    auto tieA = base::Timer::once(20ms, record("tieA"));
    auto tieB = base::Timer::once(20ms, record("tieB"));
    auto restarted = base::Timer::once(5ms, record("restarted"));

    clock.advance(4ms);
    EXPECT_TRUE(fired.empty());
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isActive());
    restarted.restart(); // due again 5 ms from now: 9 ms

    // Moves from 4 to 30 ms with the end included, so a timer due at exactly 30 fires. Equal due
    // times fire in the order of creation.
    clock.advance(26ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"restarted@9", "tieA@20", "tieB@20", "late@30"}));
    EXPECT_EQ(clock.nowMs(), 30);
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_FALSE(late.isActive());

    late.restart(); // a fired one-shot timer can be armed again
    EXPECT_TRUE(late.isActive());
    clock.advance(30ms);
    EXPECT_EQ(fired.back(), "late@60");
}

TEST_F(FakeClockTest, TimersScheduledDuringAdvanceFireInsideTheWindow) {
    base::Timer inner;
    auto outer = base::Timer::once(10ms, [&] {
        fired.push_back("outer@" + std::to_string(clock.nowMs()));
        // During a callback the clock reads the due time, 10, not the end of the window, so this
        // is due at 15. The handle lives outside the lambda, because destroying it on return would
        // cancel the timer.
        inner = base::Timer::once(5ms, record("inner"));
    });
    auto beyond = base::Timer::once(100ms, record("beyond"));
    clock.advance(20ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"outer@10", "inner@15"}));
    EXPECT_EQ(clock.nowMs(), 20);
    EXPECT_EQ(clock.pendingCount(), 1u);
}

TEST_F(FakeClockTest, PeriodicFiresOncePerIntervalUntilCancelled) {
    int count = 0;
    base::Timer periodic;
    periodic = base::Timer::periodic(10ms, [&] {
        ++count;
        if (count == 5) periodic.cancel(); // a callback may cancel its own timer
    });
    // Fires at 10, 20 and 30. The next advance adds 40 and 50, where the fifth call cancels, and
    // the rest of the window up to 135 stays silent.
    clock.advance(35ms);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(periodic.isActive());
    clock.advance(100ms);
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(periodic.isActive());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(FakeClockTest, DestroyingOrMovingHandlesCancels) {
    { auto dropped = base::Timer::once(1ms, record("dropped")); }
    auto moved = base::Timer::once(2ms, record("moved"));
    base::Timer target = std::move(moved);
    auto replaced = base::Timer::once(3ms, record("replaced"));
    replaced = base::Timer::once(4ms, record("replacement"));
    // A callback that destroys its own timer.
    auto selfDestroying = std::make_unique<base::Timer>();
    *selfDestroying = base::Timer::once(5ms, [&] {
        // The push below still uses the lambda's captures, so the callable must stay alive until
        // it returns, even with its Timer gone.
        selfDestroying.reset();
        fired.push_back("self");
    });
    clock.flush();
    EXPECT_EQ(fired, (std::vector<std::string>{"moved@2", "replacement@4", "self"}));
    EXPECT_FALSE(moved.isActive());
}

TEST_F(FakeClockTest, ThrowingCallbackIsLoggedAndOthersStillFire) {
    base::LogCapture capture;
    auto bad = base::Timer::once(1ms, [] { throw std::runtime_error("boom"); });
    auto good = base::Timer::once(2ms, record("good"));
    clock.advance(5ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"good@2"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[Timer] boom"}));
}

TEST_F(FakeClockTest, FlushStopsARunawayPeriodicTimer) {
    base::LogCapture capture;
    int count = 0;
    auto periodic = base::Timer::periodic(1ms, [&] { ++count; });
    // A periodic timer always has a next firing, so flush would never run dry without this limit.
    clock.flush(50);
    EXPECT_EQ(count, 50);
    EXPECT_TRUE(capture.contains("[Timer] FakeClock::flush stopped after 50 timers"));
}

TEST(ClockTest, OverridesNestAndTimerOutlivingItsClockIsHarmless) {
    base::Clock& real = base::Clock::current();
    base::Timer survivor;
    {
        base::FakeClock outer;
        base::ClockOverride useOuter(outer);
        {
            base::FakeClock inner(std::chrono::seconds(7));
            base::ClockOverride useInner(inner);
            EXPECT_EQ(base::Clock::current().nowMs(), 7000);
            survivor = base::Timer::once(1ms, [] {});
        }
        EXPECT_EQ(&base::Clock::current(), &outer);
        EXPECT_FALSE(survivor.isActive()); // its clock is gone
        // Neither call may touch the destroyed inner clock or crash.
        survivor.restart();
        survivor.cancel();
    }
    EXPECT_EQ(&base::Clock::current(), &real);
}

} // namespace
