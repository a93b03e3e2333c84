#include "base/worker.h"

#include "base/log.h"
#include "base/loop.h"
#include "base/tests/returns_promptly.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using base::Value;

// Doubles numbers; fails on text "boom"; blocks on "hold" until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

class Doubler final : public base::WorkerHandler {
public:
    Doubler(Gate* gate, std::atomic<std::thread::id>* disposedOn) : gate_(gate), disposedOn_(disposedOn) {}

    Value handle(const Value& message) override {
        if (message.isString() && message.asString() == "boom") throw base::Exception("boom failed");
        if (message.isString() && message.asString() == "hold") {
            std::unique_lock lock(gate_->mutex);
            gate_->entered = true;
            gate_->changed.notify_all();
            gate_->changed.wait(lock, [this] { return gate_->released; });
            return Value("held");
        }

        return Value(message.asInt() * 2);
    }
    void dispose() override { disposedOn_->store(std::this_thread::get_id()); }

private:
    Gate* gate_;
    std::atomic<std::thread::id>* disposedOn_;
};

struct WorkerFixture : ::testing::Test {
    Gate gate;
    std::atomic<std::thread::id> disposedOn{};
    std::unique_ptr<base::Worker> worker =
        base::Worker::start("doubler", [this] { return std::make_unique<Doubler>(&gate, &disposedOn); });
};

TEST_F(WorkerFixture, RoundTripAndFailedReply) {
    EXPECT_EQ(base::runTask(worker->call(Value(21))).asInt(), 42);

    try {
        base::runTask(worker->call(Value("boom")));
        FAIL() << "a handler exception must fail the call";
    } catch (const base::Exception& error) {
        EXPECT_STREQ(error.what(), "boom failed");
    }
    // The worker goes on after a failure.
    EXPECT_EQ(base::runTask(worker->call(Value(5))).asInt(), 10);
}

// A send that succeeds wakes the loop for nothing; one that fails is still logged there.
TEST_F(WorkerFixture, ASendPostsToTheLoopOnlyWhenItFails) {
    base::LogCapture capture;
    while (base::Loop::runPending()) {}
    worker->send(Value(21));
    worker->send(Value("hold"));
    {
        // The worker has handled the first send once it holds the second.
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [this] { return gate.entered; });
    }
    EXPECT_FALSE(base::Loop::runPending());
    {
        std::lock_guard lock(gate.mutex);
        gate.released = true;
    }
    gate.changed.notify_all();
    worker->send(Value("boom"));
    ASSERT_TRUE(base::Loop::runUntil([&] { return !capture.lines().empty(); }, 5000));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[Worker] doubler: boom failed"});
}

TEST_F(WorkerFixture, StopFinishesTheRunningCallAndFailsTheQueuedOne) {
    std::optional<base::Result<Value>> first, second, late;
    worker->request(Value("hold"), [&](base::Result<Value> r) { first = std::move(r); });
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.entered; });
    }
    worker->request(Value(1), [&](base::Result<Value> r) { second = std::move(r); });

    std::thread stopper([&] { worker->stop(); });
    while (worker->isRunning()) std::this_thread::yield();
    {
        std::lock_guard lock(gate.mutex);
        gate.released = true;
    }
    gate.changed.notify_all();
    stopper.join();

    worker->request(Value(2), [&](base::Result<Value> r) { late = std::move(r); });
    ASSERT_TRUE(base::Loop::runUntil([&] { return first && second && late; }, 5000));
    ASSERT_TRUE(first->ok());
    EXPECT_EQ(first->value().asString(), "held");
    ASSERT_FALSE(second->ok());
    EXPECT_EQ(second->error().message, "The worker doubler was stopped before it handled the message.");
    EXPECT_FALSE(late->ok());

    EXPECT_NE(disposedOn.load(), std::thread::id{});
    EXPECT_NE(disposedOn.load(), std::this_thread::get_id());
}

TEST_F(WorkerFixture, StopWithoutWaitingReturnsWhileTheCallRuns) {
    std::optional<base::Result<Value>> first, second;
    bool ended = false;
    worker->request(Value("hold"), [&](base::Result<Value> r) { first = std::move(r); });
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.entered; });
    }
    worker->request(Value(1), [&](base::Result<Value> r) { second = std::move(r); });

    worker->stopWithoutWaiting([&] { ended = true; });
    EXPECT_FALSE(worker->isRunning());
    // The queued message fails at once, while the running call still holds the thread.
    ASSERT_TRUE(base::Loop::runUntil([&] { return second.has_value(); }, 5000));
    EXPECT_FALSE(second->ok());
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(ended);

    {
        std::lock_guard lock(gate.mutex);
        gate.released = true;
    }
    gate.changed.notify_all();
    ASSERT_TRUE(base::Loop::runUntil([&] { return ended && first; }, 5000));
    EXPECT_TRUE(first->ok());
    EXPECT_NE(disposedOn.load(), std::thread::id{});
    worker.reset(); // the thread has ended: nothing to wait for
}

TEST_F(WorkerFixture, AnAbandonedWorkerIsDestroyedWithoutWaitingForItsRunningCall) {
    std::optional<base::Result<Value>> queued;
    worker->request(Value("hold"), {});
    {
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.entered; });
    }
    worker->request(Value(1), [&](base::Result<Value> r) { queued = std::move(r); });
    worker->abandon();
    EXPECT_FALSE(worker->isRunning());

    EXPECT_TRUE(base::testing::returnsBeforeReleased([&] { worker.reset(); },
                                                     [&] {
                                                         {
                                                             std::lock_guard lock(gate.mutex);
                                                             gate.released = true;
                                                         }
                                                         gate.changed.notify_all();
                                                     }))
        << "destroying an abandoned worker waited for its running call";
    ASSERT_TRUE(base::Loop::runUntil([&] { return queued.has_value(); }, 5000));
    EXPECT_FALSE(queued->ok());
    // The thread still ends on its own: it disposes its handler once the call returns.
    while (disposedOn.load() == std::thread::id{}) std::this_thread::yield();
}

TEST(Worker, FactoryFailureFailsEveryRequest) {
    auto worker = base::Worker::start(
        "broken", []() -> std::unique_ptr<base::WorkerHandler> { throw base::Exception("no model file"); });
    try {
        base::runTask(worker->call(Value(1)));
        FAIL();
    } catch (const base::Exception& error) {
        EXPECT_STREQ(error.what(), "The worker broken could not start: no model file");
    }
}

TEST(Worker, MessagesAreCopiedAcrossThreads) {
    struct Appender final : base::WorkerHandler {
        Value handle(const Value& message) override {
            Value list = message;
            list.push(Value(99));
            return list;
        }
    };
    auto worker = base::Worker::start("appender", [] { return std::make_unique<Appender>(); });
    Value original = Value::list({Value(1)});
    Value reply = base::runTask(worker->call(original));
    EXPECT_EQ(original.size(), 1u);
    EXPECT_EQ(reply.size(), 2u);
}

// The thread's entry catches what dispose throws, of any type: the process goes on and the line names the worker.
TEST(Worker, AThrowingDisposeIsLoggedAndTheThreadEnds) {
    struct Thrower final : base::WorkerHandler {
        Value handle(const Value& message) override { return message; }
        void dispose() override { throw 7; }
    };
    base::LogCapture capture;
    auto worker = base::Worker::start("thrower", [] { return std::make_unique<Thrower>(); });
    EXPECT_EQ(base::runTask(worker->call(Value(3))), Value(3));
    worker->stop();
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{"[Worker] thrower: dispose failed: An unknown failure occurred."});
}

} // namespace
