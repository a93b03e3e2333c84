#include "base/task.h"

#include "base/hook.h"
#include "base/log.h"
#include "base/loop.h"

#include <glib.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>

namespace base {

namespace detail {

void resumeOnLoop(std::function<void()> resume, Resume when) {
    if (when == Resume::nowOnLoopThread && Loop::isLoopThread()) {
        resume();
        return;
    }
    Loop::post(std::move(resume));
}

void driveUntil(const bool& finished, Duration timeout) {
    const std::int64_t deadline = g_get_monotonic_time() + timeout.count();
    while (!finished) {
        Loop::runPending();
        if (finished) return;
        auto* fake = dynamic_cast<FakeClock*>(&Clock::current());
        if (fake && fake->advanceToNext()) continue;
        std::int64_t left = deadline - g_get_monotonic_time();
        if (left <= 0) throw Exception("The task did not finish in time.");
        // Wait on real events (loopback I/O, other threads) until something can move on.
        Loop::runUntil([&] { return finished || (fake && fake->pendingCount() > 0); },
                       static_cast<int>(std::clamp<std::int64_t>(left / 1000, 1, 60000)));
    }
}

} // namespace detail

void DelayAwaiter::await_suspend(std::coroutine_handle<> waiting) {
    timer_ = Timer::once(duration_, [waiting] { waiting.resume(); });
}

namespace {

// A spawned task's owner: starts at once, destroys itself when the task ends.
struct Detached {
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        promise_type();
        ~promise_type();
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { log("Task", exceptionMessage(std::current_exception())); }
    };
};

/// The spawned tasks still suspended: those begun since the process-wide state was last put back,
/// which `spawnedCount` counts, and those left from before it.
struct LiveSpawned {
    std::unordered_set<void*> counted;
    std::unordered_set<void*> earlier;
};

LiveSpawned& liveSpawned() {
    static LiveSpawned live;
    return live;
}

Detached::promise_type::promise_type() { liveSpawned().counted.insert(Handle::from_promise(*this).address()); }

Detached::promise_type::~promise_type() {
    void* address = Handle::from_promise(*this).address();
    liveSpawned().counted.erase(address);
    liveSpawned().earlier.erase(address);
}

Detached runDetached(Task<void> task, std::string name) {
    try {
        co_await std::move(task);
    } catch (...) {
        log("Task", format("{}: {}", name, exceptionMessage(std::current_exception())));
    }
}

} // namespace

void spawn(Task<void> task, std::string name) {
    if (!task.valid()) return;
    runDetached(std::move(task), std::move(name));
}

std::size_t spawnedCount() { return liveSpawned().counted.size(); }

void cancelSpawnedTasks() {
    for (std::unordered_set<void*>* tasks : {&liveSpawned().counted, &liveSpawned().earlier}) {
        while (!tasks->empty()) {
            void* address = *tasks->begin();
            // Destroying the frame runs the promise destructor, which unregisters it.
            Detached::Handle::from_address(address).destroy();
        }
    }
}

namespace {

// The state put back starts with no task counted, as the program does. A task still suspended
// then (a test's splash waiting on the virtual clock of a window that has gone, which can never
// end) is set aside, not destroyed: a worker may still hold what its frame owns.
const std::uint64_t kSpawnedTasksJoin = ResettableState::join("spawned tasks", [] {
    LiveSpawned& live = liveSpawned();
    live.earlier.merge(live.counted);
    live.counted.clear();
});

} // namespace

std::string exceptionMessage(const std::exception_ptr& error) {
    if (!error) return "No failure.";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown failure occurred.";
    }
}

} // namespace base
