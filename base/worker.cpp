/*
 * Runs a handler on a thread of its own, feeds it messages from a queue and posts the outcomes to
 * the loop. The public calls put jobs in the queue under a mutex, and the thread takes them out
 * one at a time in order. Lists and maps are mutable and unlocked, so values are deep-copied on
 * the way in and out unless they are known to be unshared. Stopping sets a flag, takes the
 * unhandled jobs and answers them with an error; the ways to stop differ in whether they join,
 * leave or detach the thread.
 */
#include "base/worker.h"

#include "base/guarded.h"
#include "base/log.h"
#include "base/loop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace base {

WorkerHandler::~WorkerHandler() = default;

namespace {

struct Job {
    Value message;
    Worker::ReplyCallback onReply; // may be empty
    /// A send: the loop hears of the message only when it fails, so a message that succeeds costs
    /// the loop no wake-up.
    bool onlyFailures = false;
};

void deliver(Worker::ReplyCallback onReply, Result<Value> reply) {
    if (!onReply) return;
    Loop::post([onReply = std::move(onReply), reply = std::move(reply)]() mutable { onReply(std::move(reply)); });
}

} // namespace

// Owned jointly by the Worker and its thread, so it outlives whichever goes first. The mutex
// guards the queue, both flags and `onEnded`; the name is set before the thread starts and can be
// read without it.
struct Worker::Shared {
    std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    bool joinClaimed = false;      // one caller joins the thread
    std::function<void()> onEnded; // posted to the loop once the thread has ended
    std::thread thread;

    Error stoppedError() const { return Error("The worker " + name + " was stopped before it handled the message."); }

    // The thread's whole life: the handler is created, used, disposed and destroyed here, so it
    // stays on one thread. A failed start does not end the loop; each message is answered with the
    // start failure until the worker is stopped.
    void run(const Factory& factory) {
        std::unique_ptr<WorkerHandler> handler;
        std::string startFailure;
        try {
            handler = factory();
            if (!handler) startFailure = "The worker " + name + " could not start.";
        } catch (const std::exception& error) {
            startFailure = "The worker " + name + " could not start: " + error.what();
        } catch (...) {
            startFailure = "The worker " + name + " could not start.";
        }

        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // The predicate covers spurious wake-ups and jobs queued before the wait began.
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // Stopping wins over queued work; `beginStop` has already taken those jobs to fail
                // them. The lock is released before a job is handled, so callers can queue more
                // meanwhile.
                if (stopping) break;
                job = std::move(queue.front());
                queue.pop_front();
            }
            if (!startFailure.empty()) {
                deliver(std::move(job.onReply), Error(startFailure));
                continue;
            }
            try {
                Value reply = handler->handle(job.message);
                if (job.onlyFailures) continue;
                // The handler may still hold lists or maps that are in its reply, so they are
                // copied before the loop's thread can reach them. A handler that reports fresh
                // replies skips this cost.
                if (!handler->freshReplies()) reply = reply.deepCopy();
                deliver(std::move(job.onReply), std::move(reply));
            } catch (const std::exception& error) {
                deliver(std::move(job.onReply), Error(error.what()));
            } catch (...) {
                deliver(std::move(job.onReply), Error("The worker " + name + " failed on a message."));
            }
        }

        if (handler) {
            guarded("Worker", name + ": dispose failed", [&] { handler->dispose(); });
            // The handler is destroyed before `onEnded` is posted, so that callback can count on
            // it being gone.
            handler.reset();
        }
        std::function<void()> ended;
        {
            std::lock_guard lock(mutex);
            ended = std::move(onEnded);
        }
        if (ended) Loop::post(std::move(ended));
    }

    // True for the one caller that takes the thread over, to join it or to leave it.
    bool claimThread() {
        // `exchange` returns the old flag, so the first caller gets true and later ones false. Two
        // threads must not join or detach the same `std::thread`.
        std::lock_guard lock(mutex);
        return !std::exchange(joinClaimed, true);
    }

    // Marks the worker stopping and takes the queued jobs; false when it was stopping already.
    bool beginStop(std::deque<Job>& unanswered, std::function<void()> ended) {
        // The flag, the callback and the queue change under one lock, so no job can slip in after
        // the swap. On a repeated stop, `ended` is dropped and `unanswered` stays empty.
        std::lock_guard lock(mutex);
        if (stopping) return false;
        stopping = true;
        onEnded = std::move(ended);
        unanswered.swap(queue);
        wake.notify_all();
        return true;
    }

    void failAll(std::deque<Job>& jobs) const {
        for (auto& job : jobs) deliver(std::move(job.onReply), stoppedError());
    }
};

Worker::Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::unique_ptr<Worker> Worker::start(std::string name, Factory factory) {
    auto shared = std::make_shared<Shared>();
    shared->name = std::move(name);
    // The lambda holds the shared state, which keeps it alive even when the Worker is destroyed
    // first.
    shared->thread = std::thread([shared, factory = std::move(factory)] {
        guarded("Worker", shared->name + " stopped", [&] { shared->run(factory); });
    });
    return std::unique_ptr<Worker>(new Worker(shared));
}

// Blocks until the message in progress is finished, also after `stopWithoutWaiting`, which leaves
// the thread unclaimed. After `abandon` there is nothing left to join.
Worker::~Worker() { stop(); }

namespace {

/// Whether no list or map inside the value is held by anything but the value itself, so that no
/// other thread can reach any of it.
bool soleOwner(const Value& value) {
    if (value.isList()) {
        // Taken by reference, as a copied handle would itself raise the count. A list that appears
        // twice in the message, or contains itself, has a count of at least 2 and is refused,
        // which also ends the recursion on cycles.
        const ListPtr& list = value.asList();
        if (list.use_count() != 1) return false;
        for (const Value& item : *list)
            if (!soleOwner(item)) return false;
    } else if (value.isMap()) {
        const MapPtr& map = value.asMap();
        if (map.use_count() != 1) return false;
        for (const auto& [key, item] : *map)
            if (!soleOwner(item)) return false;
    }
    return true;
}

} // namespace

void Worker::request(const Value& message, ReplyCallback onReply) { enqueue(message.deepCopy(), std::move(onReply)); }

// `owned` must share no list or map with the caller, because the worker thread reads it without a
// lock. After a stop the callback still gets its answer, as an error posted to the loop.
void Worker::enqueue(Value owned, ReplyCallback onReply, bool onlyFailures) {
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stopping) {
            shared_->queue.push_back(Job{std::move(owned), std::move(onReply), onlyFailures});
            shared_->wake.notify_one();
            return;
        }
    }
    deliver(std::move(onReply), shared_->stoppedError());
}

void Worker::send(const Value& message) {
    enqueue(
        message.deepCopy(),
        [name = shared_->name](Result<Value> reply) {
            if (!reply.ok()) log("Worker", name + ": " + reply.error().message);
        },
        true);
}

Task<Value> Worker::call(Value message) {
    Completer<Value> completer;
    auto onReply = [completer](Result<Value> reply) {
        if (reply.ok()) completer.complete(std::move(reply.value()));
        else completer.fail(reply.error());
    };
    // A message moved in with nothing else holding its lists goes over without a copy; if the
    // caller kept a handle, the count is 2 and it is deep-copied.
    if (soleOwner(message)) enqueue(std::move(message), std::move(onReply));
    else request(message, std::move(onReply));
    co_return co_await completer.task();
}

// Joining before failing the rest posts the reply of the message in progress ahead of the errors
// for those queued behind it.
void Worker::stop() {
    std::deque<Job> unanswered;
    shared_->beginStop(unanswered, {});
    if (shared_->claimThread() && shared_->thread.joinable()) shared_->thread.join();
    shared_->failAll(unanswered);
}

// When the worker is already stopping, this returns at once and `onEnded` is not kept. Otherwise
// the thread is left for `stop` or the destructor to join.
void Worker::stopWithoutWaiting(std::function<void()> onEnded) {
    std::deque<Job> unanswered;
    if (!shared_->beginStop(unanswered, std::move(onEnded))) return;
    shared_->failAll(unanswered);
}

void Worker::abandon() {
    std::deque<Job> unanswered;
    shared_->beginStop(unanswered, {});
    // The thread holds the shared state itself, so it stays valid until the thread ends.
    if (shared_->claimThread() && shared_->thread.joinable()) shared_->thread.detach();
    shared_->failAll(unanswered);
}

// Turns false as soon as a stop begins, while the thread may still be finishing a message.
bool Worker::isRunning() const {
    std::lock_guard lock(shared_->mutex);
    return !shared_->stopping;
}

const std::string& Worker::name() const { return shared_->name; }

} // namespace base
