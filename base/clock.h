#pragma once

// Time and timers: the abstract `Clock` (monotonic time in microseconds plus one-shot timer
// scheduling), `RealClock` over GLib timeout sources, `FakeClock` with virtual time for tests,
// the process-wide current clock with a scoped override, and the `Timer` handle.
//
// Every timer in the program goes through `Clock::current()`, so a test that installs a
// `FakeClock` drives all timers, delays and animations by calling `advance`.
// Timers are loop-thread objects: schedule, cancel and fire on the loop thread. `now()` may be
// read from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace base {

/// Monotonic time and durations are microseconds throughout the base layer.
using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::microseconds; // since an arbitrary, fixed origin

class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock();

    /// Monotonic time since an arbitrary origin.
    virtual TimePoint now() const = 0;
    /// `now()` in whole milliseconds.
    std::int64_t nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now()).count(); }

    /// Calls `fn` once, on the loop thread, when `delay` has passed (a negative delay counts as
    /// zero). Returns an id for `cancel`; ids are never reused by one clock.
    virtual TimerId schedule(Duration delay, std::function<void()> fn) = 0;
    /// Cancels a scheduled call; an unknown or already fired id is ignored.
    virtual void cancel(TimerId id) = 0;

    /// The process-wide clock: a `RealClock` unless a `ClockOverride` is alive.
    static Clock& current();

    /// Expires when this clock is destroyed, so handles that outlive it stop talking to it.
    std::weak_ptr<void> lifetime() const { return lifetime_; }

private:
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

/// Wall-independent real time (g_get_monotonic_time) and GLib timeout sources on the default
/// main context. Timeouts have millisecond granularity and round up.
class RealClock final : public Clock {
public:
    RealClock();
    ~RealClock() override;

    TimePoint now() const override;
    TimerId schedule(Duration delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    /// The default clock of the process.
    static RealClock& instance();

private:
    struct Source;
    static int dispatch(void* data);
    std::map<TimerId, Source*> sources_;
    TimerId nextId_ = 1;
};

/// Virtual time for tests. Nothing fires until `advance` or `flush` is called; then due timers
/// fire in due-time order (ties in scheduling order), each with `now()` equal to its own due
/// time, including timers scheduled by callbacks when they fall due inside the window.
/// A callback that throws is logged ("[Timer] …") and the advance goes on.
class FakeClock final : public Clock {
public:
    explicit FakeClock(TimePoint start = TimePoint{0});
    ~FakeClock() override;

    TimePoint now() const override { return now_; }
    TimerId schedule(Duration delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    /// Moves time forward by `by` (a negative amount counts as zero), firing what falls due.
    void advance(Duration by);
    /// Advances to the next due timer and fires it (and any tied with it). False when none.
    bool advanceToNext();
    /// Fires every pending timer, moving time to each one's due time, until none is left. Stops
    /// (and logs) after `maxFires` calls so a periodic timer cannot spin forever.
    void flush(int maxFires = 10000);
    /// Timers scheduled and not yet fired or cancelled.
    std::size_t pendingCount() const { return timers_.size(); }
    /// Due time of the earliest pending timer, if any.
    std::optional<TimePoint> nextDue() const;

private:
    void fireFirst();

    struct Key {
        TimePoint due;
        TimerId id; // scheduling order breaks ties
        bool operator<(const Key& other) const { return due != other.due ? due < other.due : id < other.id; }
    };
    TimePoint now_{0};
    TimerId nextId_ = 1;
    std::map<Key, std::function<void()>> timers_;
    std::map<TimerId, TimePoint> dueById_;
};

/// Makes `clock` the current clock while alive; overrides nest and restore the previous one.
class ClockOverride {
public:
    explicit ClockOverride(Clock& clock);
    ~ClockOverride();
    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    Clock* previous_ = nullptr;
};

/// A scheduled call on the clock that was current when it was made. Move-only; destroying it or
/// calling `cancel` stops it. A callback may destroy, cancel or restart its own timer.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    /// Calls `fn` once after `delay`.
    [[nodiscard]] static Timer once(Duration delay, std::function<void()> fn);
    /// Calls `fn` every `interval` (at least 1 ms apart) until cancelled.
    [[nodiscard]] static Timer periodic(Duration interval, std::function<void()> fn);

    void cancel();
    /// Re-arms the timer from now with its original delay (also after it fired or was cancelled).
    void restart();
    /// True while a call is pending (a periodic timer stays active until cancelled).
    bool isActive() const;

private:
    struct State;
    static void fire(const std::weak_ptr<State>& weak, std::uint64_t generation);
    static void arm(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

} // namespace base
