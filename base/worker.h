#pragma once

// Worker: a thread with state of its own, fed by messages.
//
// The handler is created on the worker thread by the factory given to `start`, so everything it
// holds lives there. Messages are `base::Value`s, deep-copied on the way in and out so that the
// two threads never share a list or map. Replies are posted to the loop thread. Stopping is
// cooperative: the call in progress finishes, messages still queued are answered with a failure,
// the handler is disposed on the worker thread, and the thread is joined.

#include "base/error.h"
#include "base/task.h"
#include "base/value.h"

#include <functional>
#include <memory>
#include <string>

namespace base {

/// The worker's own state and behaviour; lives and dies on the worker thread.
class WorkerHandler {
public:
    virtual ~WorkerHandler();
    /// Handles one message and returns the reply. A thrown exception becomes a failed reply.
    virtual Value handle(const Value& message) = 0;
    /// Runs on the worker thread before the handler is destroyed.
    virtual void dispose() {}
    /// True when every reply is made afresh for its message and shares nothing the handler keeps:
    /// such a reply goes to the loop as it is, without the deep copy that keeps threads apart.
    virtual bool freshReplies() const { return false; }
};

class Worker {
public:
    using Factory = std::function<std::unique_ptr<WorkerHandler>()>;
    using ReplyCallback = std::function<void(Result<Value>)>;

    /// Starts the thread, which creates its handler with `factory`. A factory that throws makes
    /// every request fail with its message.
    static std::unique_ptr<Worker> start(std::string name, Factory factory);

    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker(); // stops

    /// Queues `message`; `onReply` runs on the loop thread with the reply or the failure.
    void request(const Value& message, ReplyCallback onReply);
    /// Queues `message` with no reply wanted; a failure is logged (on the loop thread). A message
    /// handled without failing posts nothing to the loop.
    void send(const Value& message);
    /// Queues `message` and waits for the reply; a failed reply fails the task. A message that
    /// nothing else holds goes to the worker as it is, without a copy.
    Task<Value> call(Value message);

    /// Cooperative stop (see above). Idempotent; blocks until the thread has ended.
    void stop();
    /// The same stop without waiting: queued messages fail at once, the call in progress finishes
    /// and the handler is disposed on the worker thread, which then ends; `onEnded` runs on the
    /// loop thread after that, when destroying the worker no longer waits.
    void stopWithoutWaiting(std::function<void()> onEnded = {});
    /// The same stop, for the end of the program: the thread is left to end on its own, so that
    /// destroying the worker never waits for the call in progress (a model's generation, say).
    void abandon();
    bool isRunning() const;
    const std::string& name() const;

private:
    struct Shared;
    explicit Worker(std::shared_ptr<Shared> shared);
    /// Queues a message that nothing else holds; with `onlyFailures`, `onReply` runs only for a
    /// failure.
    void enqueue(Value owned, ReplyCallback onReply, bool onlyFailures = false);
    std::shared_ptr<Shared> shared_;
};

} // namespace base
