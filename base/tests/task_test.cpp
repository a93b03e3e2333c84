#include "base/task.h"

#include "base/hook.h"
#include "base/log.h"
#include "base/loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class TaskTest : public ::testing::Test {
protected:
    ~TaskTest() override { base::cancelSpawnedTasks(); }

    base::FakeClock clock;
    base::ClockOverride use{clock};
};

base::Task<int> value(int n) { co_return n; }

base::Task<int> failing(std::string message) {
    co_await base::delay(5);
    throw base::Exception(message);
}

base::Task<int> sumAfterDelays(std::vector<std::string>* trace) {
    trace->push_back("start");
    co_await base::delay(10ms);
    trace->push_back("after 10 at " + std::to_string(base::Clock::current().nowMs()));
    int a = co_await value(2);
    co_await base::delay(5);
    trace->push_back("after 5 at " + std::to_string(base::Clock::current().nowMs()));
    co_return a + co_await value(3);
}

TEST_F(TaskTest, LazyStartAndDelaysFollowTheFakeClock) {
    std::vector<std::string> trace;
    int result = 0;
    auto outer = [](std::vector<std::string>* t, int* out) -> base::Task<void> { *out = co_await sumAfterDelays(t); };
    base::Task<void> task = outer(&trace, &result);
    EXPECT_TRUE(trace.empty()); // nothing runs before it is started
    base::spawn(std::move(task), "sum");
    EXPECT_EQ(trace, (std::vector<std::string>{"start"}));
    clock.advance(9ms);
    EXPECT_EQ(trace.size(), 1u);
    clock.advance(1ms);
    EXPECT_EQ(trace.back(), "after 10 at 10");
    clock.advance(5ms);
    EXPECT_EQ(trace.back(), "after 5 at 15");
    EXPECT_EQ(result, 5);
    EXPECT_EQ(base::spawnedCount(), 0u);
}

TEST_F(TaskTest, FailureInAChainRethrowsAndSpawnLogsIt) {
    base::LogCapture capture;
    auto chain = []() -> base::Task<void> {
        int n = co_await value(1);
        try {
            co_await failing("inner failed");
        } catch (const base::Exception& e) {
            EXPECT_STREQ(e.what(), "inner failed");
            ++n;
        }
        EXPECT_EQ(n, 2);
        co_await failing("The second step failed.");
    };
    base::spawn(chain(), "chain");
    base::spawn(
        []() -> base::Task<void> {
            throw std::runtime_error("not a base error");
            co_return;
        }(),
        "plain");
    clock.advance(20ms);
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[Task] plain: not a base error", "[Task] chain: The second step failed."}));
    EXPECT_EQ(base::spawnedCount(), 0u);
}

TEST_F(TaskTest, RunTaskReturnsValueRethrowsAndAdvancesFakeTime) {
    std::vector<std::string> trace;
    EXPECT_EQ(base::runTask(sumAfterDelays(&trace)), 5);
    EXPECT_EQ(clock.nowMs(), 15);
    EXPECT_THROW(base::runTask(failing("bad")), base::Exception);
    base::runTask([]() -> base::Task<void> { co_await base::delay(0); }());
}

TEST_F(TaskTest, DestroyedTaskNeverResumesAndCancelsItsDelay) {
    bool resumed = false;
    auto sleeper = [](bool* flag) -> base::Task<void> {
        co_await base::delay(10);
        *flag = true;
    };
    {
        auto task = sleeper(&resumed);
        task.start();
        EXPECT_EQ(clock.pendingCount(), 1u);
    }
    EXPECT_EQ(clock.pendingCount(), 0u);
    base::spawn(sleeper(&resumed), "sleeper");
    EXPECT_EQ(base::spawnedCount(), 1u);
    base::cancelSpawnedTasks();
    EXPECT_EQ(base::spawnedCount(), 0u);
    clock.advance(100ms);
    EXPECT_FALSE(resumed);
}

// A task left waiting on the clock of a window that has gone can never end: once the
// process-wide state is put back it is no longer counted (the next test waits for its own tasks
// alone), and a cancel still destroys it with what its frame holds.
TEST(SpawnedTasksReset, ATaskLeftWaitingOnAClockThatHasGoneIsNotCountedAfterTheReset) {
    auto held = std::make_shared<int>(0);
    {
        base::FakeClock gone;
        base::ClockOverride use(gone);
        base::spawn(
            [](std::shared_ptr<int> kept) -> base::Task<void> {
                co_await base::delay(200ms);
                ++*kept;
            }(held),
            "left waiting");
    }
    EXPECT_EQ(base::spawnedCount(), 1u);
    base::ResettableState::resetAll();
    EXPECT_EQ(base::spawnedCount(), 0u);

    // A task of before the reset that ends after it leaves the count of the new ones as it is.
    base::FakeClock clock;
    base::ClockOverride use(clock);
    base::Completer<void> earlier;
    base::spawn([](base::Completer<void> c) -> base::Task<void> { co_await c.task(); }(earlier), "earlier");
    base::ResettableState::resetAll();
    base::spawn([]() -> base::Task<void> { co_await base::delay(10ms); }(), "new");
    EXPECT_EQ(base::spawnedCount(), 1u);
    earlier.complete();
    base::Loop::runPending();
    EXPECT_EQ(base::spawnedCount(), 1u);
    clock.advance(10ms);
    EXPECT_EQ(base::spawnedCount(), 0u);

    EXPECT_EQ(held.use_count(), 2) << "set aside, not destroyed";
    base::cancelSpawnedTasks();
    EXPECT_EQ(held.use_count(), 1) << "the frame and what it held are gone";
    EXPECT_EQ(*held, 0);
}

TEST_F(TaskTest, CompleterResumesAwaiterWithValueOrError) {
    base::Completer<std::string> text;
    base::Completer<void> done;
    base::Completer<int> failed;
    std::vector<std::string> trace;
    auto waiter = [](base::Completer<std::string> c, base::Completer<void> d, base::Completer<int> f,
                     std::vector<std::string>* t) -> base::Task<void> {
        t->push_back(co_await c.task());
        co_await d.task();
        t->push_back("done");
        try {
            co_await f.task();
        } catch (const base::Exception& e) {
            t->push_back(e.what());
        }
    };
    base::spawn(waiter(text, done, failed, &trace), "waiter");
    EXPECT_TRUE(trace.empty());
    text.complete("hello");
    text.complete("ignored: the first result wins");
    EXPECT_EQ(trace, (std::vector<std::string>{"hello"}));
    done.complete();
    failed.fail(base::Error("The server refused the request."));
    EXPECT_EQ(trace, (std::vector<std::string>{"hello", "done", "The server refused the request."}));

    // Completed before anyone waits: the awaiter does not suspend.
    base::Completer<int> early;
    early.complete(42);
    EXPECT_TRUE(early.isCompleted());
    EXPECT_EQ(base::runTask(early.task()), 42);
}

TEST_F(TaskTest, DroppedCompleterFailsItsAwaiter) {
    base::Task<int> waiting;
    {
        base::Completer<int> completer;
        waiting = completer.task();
    }
    try {
        base::runTask(std::move(waiting));
        FAIL() << "expected a failure";
    } catch (const base::Exception& e) {
        EXPECT_STREQ(e.what(), "The operation ended without a result.");
    }
}

TEST_F(TaskTest, CompletingFromAnotherThreadResumesOnTheLoopThread) {
    base::Completer<int> completer;
    auto onThread = [](base::Completer<int> c) -> base::Task<bool> {
        co_await c.task();
        co_return base::Loop::isLoopThread();
    };
    auto task = onThread(completer);
    std::thread worker([completer] { completer.complete(1); });
    worker.join();
    EXPECT_TRUE(base::runTask(std::move(task)));
}

TEST_F(TaskTest, DestroyedAwaiterIsForgottenByItsCompleterWhichHearsOfIt) {
    base::Completer<int> completer;
    int abandoned = 0;
    completer.onAbandoned([&] { ++abandoned; });
    {
        auto task = completer.task();
        task.start();
    }
    EXPECT_EQ(abandoned, 1);
    completer.complete(3); // must not resume the destroyed frame
    base::Loop::runPending();

    // A task that got its result is not abandoned.
    base::Completer<int> answered;
    answered.onAbandoned([&] { ++abandoned; });
    auto task = answered.task();
    task.start();
    answered.complete(4);
    EXPECT_EQ(task.result(), 4);
    EXPECT_EQ(abandoned, 1);
}

TEST(RealClockTaskTest, RunTaskDrivesRealTimersThroughTheLoop) {
    auto task = []() -> base::Task<int> {
        co_await base::delay(0);
        co_await base::delay(1ms);
        co_return 7;
    };
    EXPECT_EQ(base::runTask(task()), 7);
}

} // namespace
