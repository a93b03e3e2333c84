/*
 * Drives the process-wide loop by hand: tests post work or start timers, then pump the queue with
 * runPending or runUntil and look at what ran. Nothing runs until the test pumps, which lets it
 * check the state before and after. The queue outlives a test while callbacks capture its locals
 * by reference, so the tests drain what they posted before they return.
 */
#include "base/loop.h"

#include "base/clock.h"
#include "base/error.h"
#include "base/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(LoopTest, PostedWorkRunsLaterInOrderAndFailuresAreLogged) {
    base::LogCapture capture;
    std::vector<std::string> order;
    base::Loop::post([&] {
        order.push_back("first");
        base::Loop::post([&] { order.push_back("posted while running"); });
    });
    base::Loop::post([] { throw base::Exception("The callback failed."); });
    base::Loop::post([&] { order.push_back("second"); });
    EXPECT_TRUE(order.empty()); // never inline, even on the loop thread
    // The nested post joins the back of the queue, behind "second", yet runs in this same call.
    // The exception costs only its own callback: its message is logged and "second" still runs.
    EXPECT_TRUE(base::Loop::runPending());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted while running"}));
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[Loop] The callback failed."}));
    EXPECT_FALSE(base::Loop::runPending());
}

TEST(LoopTest, PostFromAnotherThreadRunsOnTheLoopThread) {
    EXPECT_TRUE(base::Loop::isLoopThread());
    // Starts as true so that the final check passes only if the worker really stored false.
    std::atomic<bool> workerIsLoop{true};
    bool ranOnLoop = false;
    std::thread worker([&] {
        workerIsLoop = base::Loop::isLoopThread();
        base::Loop::post([&] { ranOnLoop = base::Loop::isLoopThread(); });
    });
    EXPECT_TRUE(base::Loop::runUntil([&] { return ranOnLoop; }, 10000));
    // The worker refers to locals of this test, so it has to end before they do; the join also
    // makes its result final before it is read.
    worker.join();
    EXPECT_FALSE(workerIsLoop);
}

TEST(LoopTest, RunUntilGivesUpAtItsTimeout) {
    // With a limit of 0 the condition is still tested, as the next line shows by succeeding.
    EXPECT_FALSE(base::Loop::runUntil([] { return false; }, 0));
    EXPECT_TRUE(base::Loop::runUntil([] { return true; }, 0));
}

TEST(LoopTest, RunPendingIsBoundedAgainstWorkThatRepostsItself) {
    base::LogCapture capture;
    std::function<void()> again = [&] { base::Loop::post(again); };
    base::Loop::post(again);
    base::Loop::runPending();
    EXPECT_TRUE(capture.contains("[Loop] runPending stopped"));
    // The closure still queued refers to the variable, so it now posts this empty function and the
    // next runPending drains the queue for good.
    again = [] {};
    base::Loop::runPending();
}

TEST(LoopTest, MainThreadChecksStopACallerOnAnotherThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out in builds without assertions";
#else
    BASE_ASSERT_LOOP_THREAD("The loop's own thread");
    // The threadsafe style runs the death test in a freshly started process instead of continuing
    // in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([] { BASE_ASSERT_LOOP_THREAD("A main-thread-only cache"); });
            other.join();
        },
        "\\[Loop\\] A main-thread-only cache must be called on the loop thread\\.");
#endif
}

TEST(RealClockTest, TimersFireThroughTheLoopAndCancelledOnesDoNot) {
    std::vector<std::string> fired;
    auto kept = base::Timer::once(0ms, [&] { fired.push_back("kept"); });
    auto cancelled = base::Timer::once(0ms, [&] { fired.push_back("cancelled"); });
    cancelled.cancel();
    auto before = base::Clock::current().now();
    EXPECT_TRUE(base::Loop::runUntil([&] { return !fired.empty(); }, 10000));
    // Gives the cancelled timer another chance to fire, since runUntil may return as soon as the
    // first one has.
    base::Loop::runPending();
    EXPECT_EQ(fired, (std::vector<std::string>{"kept"}));
    EXPECT_GE(base::Clock::current().now(), before);
}

} // namespace
