#pragma once

// Coroutine tasks on the loop: `Task<T>`, `delay`, `spawn`, the callback bridge `Completer<T>`
// and `runTask` for tests and tools.
//
// A `Task<T>` starts lazily: its body runs when it is first awaited, spawned or run with
// `runTask`, and then runs on the calling (loop) thread until it suspends. It resumes on the loop
// thread: timers fire there and a `Completer` completed elsewhere posts the resumption there.
// A task fails by throwing (`base::Exception` or any `std::exception`); awaiting it rethrows.
// The `Task` object owns its coroutine frame: destroying it destroys the frame exactly once, and
// whatever the frame was waiting on (a delay's timer, a completer) forgets it, so a destroyed
// task never resumes. Each task is awaited at most once.
// Because the body starts later, a coroutine takes its parameters by value: a reference parameter
// may point at a caller's temporary that is gone by the time the body runs.

#include "base/clock.h"
#include "base/error.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <typename T = void>
class Task;

namespace detail {

struct PromiseBase {
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> done) noexcept {
            auto next = done.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };

    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool started = false;
};

template <typename T>
struct Promise : PromiseBase {
    Task<T> get_return_object() noexcept;
    template <typename U>
    void return_value(U&& result) {
        value.emplace(std::forward<U>(result));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
    std::optional<T> value;
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

enum class Resume { nowOnLoopThread, later };
/// Runs `resume` now when called on the loop thread with `Resume::nowOnLoopThread`, otherwise
/// posts it to the loop.
void resumeOnLoop(std::function<void()> resume, Resume when);

} // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    /// True once the body has returned or thrown.
    bool done() const { return handle_ && handle_.done(); }

    auto operator co_await() & noexcept { return Awaiter{handle_}; }
    auto operator co_await() && noexcept { return Awaiter{handle_}; }

    /// Starts the body if it has not started; used by the drivers (`spawn`, `runTask`).
    void start() {
        if (handle_ && !handle_.promise().started) {
            handle_.promise().started = true;
            handle_.resume();
        }
    }
    /// The result of a finished task (rethrows its failure).
    T result() { return handle_.promise().take(); }

private:
    struct Awaiter {
        Handle handle;
        bool await_ready() const noexcept { return !handle || handle.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
            auto& promise = handle.promise();
            promise.continuation = awaiting;
            if (promise.started) return std::noop_coroutine(); // already running: its end resumes us
            promise.started = true;
            return handle;
        }
        T await_resume() {
            if (!handle) throw Exception("An empty task was awaited.");
            return handle.promise().take();
        }
    };

    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

} // namespace detail

/// Suspends for `duration` on `Clock::current()` (a FakeClock drives it in tests). Even a zero
/// delay suspends until the clock fires it. Destroying the waiting task cancels the timer.
class DelayAwaiter {
public:
    explicit DelayAwaiter(Duration duration) : duration_(duration) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() const noexcept {}

private:
    Duration duration_;
    Timer timer_;
};

inline DelayAwaiter delay(Duration duration) { return DelayAwaiter(duration); }
inline DelayAwaiter delay(std::int64_t milliseconds) { return DelayAwaiter(std::chrono::milliseconds(milliseconds)); }

/// Starts `task` at once, without waiting for it. A failure is caught and logged as
/// "[Task] name: message"; nothing escapes into the loop. The frame is freed when the task ends.
void spawn(Task<void> task, std::string name);

namespace detail {
template <typename T>
Task<void> discardResult(Task<T> task) {
    co_await std::move(task);
}
} // namespace detail

template <typename T>
void spawn(Task<T> task, std::string name) {
    spawn(detail::discardResult(std::move(task)), std::move(name));
}

/// Number of spawned tasks still running.
std::size_t spawnedCount();
/// Destroys every spawned task that is still suspended (for test teardown and shutdown); their
/// timers are cancelled and their completers forget them. Never call it from a spawned task.
void cancelSpawnedTasks();

/// The message of a caught exception, for logs and `Error`s.
std::string exceptionMessage(const std::exception_ptr& error);

namespace detail {

inline constexpr const char* kDroppedCompleter = "The operation ended without a result.";

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
struct CompleterState {
    std::mutex mutex;
    std::optional<std::variant<Stored<T>, Error>> outcome;
    std::coroutine_handle<> waiter;
    std::function<void()> onAbandoned;

    static void resumeWaiter(const std::shared_ptr<CompleterState>& state) {
        std::coroutine_handle<> waiter;
        {
            std::lock_guard lock(state->mutex);
            waiter = std::exchange(state->waiter, {});
        }
        if (waiter) waiter.resume();
    }

    void settle(const std::shared_ptr<CompleterState>& self, std::variant<Stored<T>, Error> result,
                Resume when = Resume::nowOnLoopThread) {
        {
            std::lock_guard lock(mutex);
            if (outcome) return;
            outcome = std::move(result);
            if (!waiter) return;
        }
        resumeOnLoop([self] { resumeWaiter(self); }, when);
    }
};

template <typename T>
struct CompleterAwaiter {
    std::shared_ptr<CompleterState<T>> state;

    CompleterAwaiter(std::shared_ptr<CompleterState<T>> s) : state(std::move(s)) {}
    CompleterAwaiter(const CompleterAwaiter&) = delete;
    CompleterAwaiter& operator=(const CompleterAwaiter&) = delete;
    ~CompleterAwaiter() {
        std::function<void()> abandoned;
        {
            std::lock_guard lock(state->mutex);
            // Still waiting at destruction: the task was destroyed before a result came.
            if (state->waiter && !state->outcome) abandoned = std::move(state->onAbandoned);
            state->waiter = {};
        }
        if (abandoned) abandoned();
    }

    bool await_ready() {
        std::lock_guard lock(state->mutex);
        return state->outcome.has_value();
    }
    bool await_suspend(std::coroutine_handle<> waiting) {
        std::lock_guard lock(state->mutex);
        if (state->outcome) return false;
        state->waiter = waiting;
        return true;
    }
    T await_resume() {
        std::unique_lock lock(state->mutex);
        auto result = std::move(*state->outcome);
        lock.unlock();
        if (auto* error = std::get_if<Error>(&result)) throw Exception(error->message);
        if constexpr (!std::is_void_v<T>) return std::move(std::get<0>(result));
    }
};

template <typename T>
Task<T> awaitCompleter(std::shared_ptr<CompleterState<T>> state) {
    co_return co_await CompleterAwaiter<T>(std::move(state));
}

template <>
inline Task<void> awaitCompleter(std::shared_ptr<CompleterState<void>> state) {
    co_await CompleterAwaiter<void>(std::move(state));
}

} // namespace detail

/// Bridges a callback API into a task. Copies share one result; the first `complete` or `fail`
/// wins. Completing on the loop thread resumes the awaiting task at once; completing on another
/// thread posts the resumption to the loop. When the last copy is dropped without a result, the
/// awaiter fails with "The operation ended without a result."
template <typename T = void>
class Completer {
public:
    Completer() : producer_(std::make_shared<Producer>()) {}

    void complete(detail::Stored<T> value) const requires(!std::is_void_v<T>) { settle(std::move(value)); }
    void complete() const requires std::is_void_v<T> { settle(std::monostate{}); }
    void fail(Error error) const { settle(std::move(error)); }

    bool isCompleted() const {
        std::lock_guard lock(producer_->state->mutex);
        return producer_->state->outcome.has_value();
    }

    /// The task that waits for the result; ask for it once.
    Task<T> task() const { return detail::awaitCompleter<T>(producer_->state); }

    /// Calls `fn` when the waiting task is destroyed while it waits (before any result), so the
    /// producer can cancel its work. Runs where the task is destroyed (the loop thread).
    void onAbandoned(std::function<void()> fn) const {
        std::lock_guard lock(producer_->state->mutex);
        producer_->state->onAbandoned = std::move(fn);
    }

private:
    using State = detail::CompleterState<T>;
    struct Producer {
        std::shared_ptr<State> state = std::make_shared<State>();
        // Posted, so a completer dropped inside some other teardown does not resume code there.
        ~Producer() { state->settle(state, Error(detail::kDroppedCompleter), detail::Resume::later); }
    };

    void settle(std::variant<detail::Stored<T>, Error> result) const {
        producer_->state->settle(producer_->state, std::move(result));
    }

    std::shared_ptr<Producer> producer_;
};

namespace detail {

template <typename T>
struct Outcome {
    std::optional<Stored<T>> value;
    std::exception_ptr error;
    bool finished = false;
};

template <typename T>
Task<void> captureOutcome(Task<T> task, Outcome<T>* outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace();
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
}

/// Drives the loop, and the current clock when it is a FakeClock, until `finished` is set.
/// Throws when `timeout` of real time passes first.
void driveUntil(const bool& finished, Duration timeout);

} // namespace detail

/// Runs `task` to its end and returns its value or rethrows its failure (for tests and tools).
/// It iterates the loop; under a FakeClock, when nothing else is ready, it advances virtual time
/// to the next due timer. Throws `base::Exception` when `timeout` of real time passes first.
template <typename T>
T runTask(Task<T> task, Duration timeout = std::chrono::seconds(30)) {
    detail::Outcome<T> outcome;
    Task<void> driver = detail::captureOutcome(std::move(task), &outcome);
    driver.start();
    detail::driveUntil(outcome.finished, timeout);
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

} // namespace base
