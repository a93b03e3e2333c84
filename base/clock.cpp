/*
 * Runs delayed calls either on GLib's main loop or on a virtual time that moves only when told to.
 * A Timer keeps its data in a shared State, while the clock holds just a callback with a weak
 * pointer to it, so a firing whose handle is gone does nothing. Control goes from the clock's
 * one-shot schedule to Timer::fire, which re-arms a periodic timer before calling the user's
 * function. Both clocks forget a call before they run it, so a callback can schedule or cancel
 * freely.
 */
#include "base/clock.h"

#include "base/guarded.h"
#include "base/log.h"
#include "base/loop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>

namespace base {

namespace {

std::atomic<Clock*> currentOverride{nullptr};

void runGuarded(const std::function<void()>& fn) { guarded("Timer", fn); }

} // namespace

Clock::~Clock() = default;

Clock& Clock::current() {
    if (Clock* clock = currentOverride.load(std::memory_order_acquire)) return *clock;
    return RealClock::instance();
}

// RealClock

struct RealClock::Source {
    RealClock* clock;
    TimerId id;
    GSource* source;
    std::function<void()> fn;
};

RealClock::RealClock() = default;

RealClock::~RealClock() {
    for (auto& [id, source] : sources_) {
        g_source_destroy(source->source);
        g_source_unref(source->source);
        delete source;
    }
}

RealClock& RealClock::instance() {
    // Never destroyed: timers may be cancelled from static destructors.
    static RealClock* clock = new RealClock();
    return *clock;
}

TimePoint RealClock::now() const { return TimePoint{g_get_monotonic_time()}; }

int RealClock::dispatch(void* data) {
    auto* source = static_cast<Source*>(data);
    RealClock* clock = source->clock;
    // The function moves to a local because the Source that held it is deleted before the call.
    // With the entry already gone, a callback that cancels its own id finds nothing to free twice.
    std::function<void()> fn = std::move(source->fn);
    clock->sources_.erase(source->id);
    // Drops only the reference from g_timeout_source_new. GLib holds its own while dispatching and
    // destroys the source on G_SOURCE_REMOVE.
    g_source_unref(source->source);
    delete source;
    runGuarded(fn);
    return G_SOURCE_REMOVE;
}

Clock::TimerId RealClock::schedule(Duration delay, std::function<void()> fn) {
    Loop::assertLoopThread("RealClock::schedule");
    auto micros = std::max<std::int64_t>(0, delay.count());
    // Rounds up so that a timer does not fire early: 1500 µs becomes 2 ms, 1 µs becomes 1 ms and 0
    // stays 0. Longer delays are capped at what GLib's unsigned interval can hold.
    auto millis = static_cast<guint>(std::min<std::int64_t>((micros + 999) / 1000, G_MAXUINT));
    auto* source = new Source{this, nextId_++, g_timeout_source_new(millis), std::move(fn)};
    g_source_set_callback(source->source, reinterpret_cast<GSourceFunc>(&RealClock::dispatch), source, nullptr);
    g_source_attach(source->source, nullptr);
    sources_.emplace(source->id, source);
    return source->id;
}

void RealClock::cancel(TimerId id) {
    Loop::assertLoopThread("RealClock::cancel");
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    Source* source = it->second;
    sources_.erase(it);
    // Destroying detaches the source from the main context, so dispatch cannot run later with the
    // Source deleted below.
    g_source_destroy(source->source);
    g_source_unref(source->source);
    delete source;
}

// FakeClock

FakeClock::FakeClock(TimePoint start) : now_(start) {}

FakeClock::~FakeClock() = default;

Clock::TimerId FakeClock::schedule(Duration delay, std::function<void()> fn) {
    TimerId id = nextId_++;
    TimePoint due = now_ + std::max(delay, Duration::zero());
    timers_.emplace(Key{due, id}, std::move(fn));
    // Timers are ordered by due time, so cancel needs this second index to rebuild the full key
    // from an id. Both maps must change together.
    dueById_.emplace(id, due);
    return id;
}

void FakeClock::cancel(TimerId id) {
    auto it = dueById_.find(id);
    if (it == dueById_.end()) return;
    timers_.erase(Key{it->second, id});
    dueById_.erase(it);
}

std::optional<TimePoint> FakeClock::nextDue() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.due;
}

// Needs at least one pending timer; the callers check this first.
void FakeClock::fireFirst() {
    auto it = timers_.begin();
    Key key = it->first;
    std::function<void()> fn = std::move(it->second);
    timers_.erase(it);
    dueById_.erase(key.id);
    now_ = std::max(now_, key.due);
    runGuarded(fn);
}

void FakeClock::advance(Duration by) {
    // Timers due at 10 and 30 with now at 0: advance(20) fires the first at time 10 and ends at
    // 20. A call scheduled from that callback with delay 5 is due at 15 and fires too.
    TimePoint target = now_ + std::max(by, Duration::zero());
    while (!timers_.empty() && timers_.begin()->first.due <= target) fireFirst();
    // A callback may itself have advanced the clock beyond the target; time must not go back.
    now_ = std::max(now_, target);
}

bool FakeClock::advanceToNext() {
    auto due = nextDue();
    if (!due) return false;
    advance(std::max(Duration::zero(), *due - now_));
    return true;
}

void FakeClock::flush(int maxFires) {
    for (int fired = 0; !timers_.empty(); ++fired) {
        if (fired >= maxFires) {
            log("Timer", format("FakeClock::flush stopped after {} timers; {} still pending.", fired, timers_.size()));
            return;
        }
        fireFirst();
    }
}

// ClockOverride

ClockOverride::ClockOverride(Clock& clock) : previous_(currentOverride.exchange(&clock)) {}

// Overrides must end in reverse order of creation, since each restores the clock it found.
ClockOverride::~ClockOverride() { currentOverride.store(previous_); }

// Timer

struct Timer::State {
    Clock* clock = nullptr;
    std::weak_ptr<void> clockAlive;
    Duration delay{0};
    bool periodic = false;
    std::function<void()> fn;
    Clock::TimerId pending = 0;   // 0 when nothing is scheduled
    std::uint64_t generation = 0; // bumped on every arm, so a stale firing is ignored

    bool clockGone() const { return clockAlive.expired(); }
    void unschedule() {
        // The raw clock pointer may be used only while the clock's lifetime token is alive.
        if (pending != 0 && !clockGone()) clock->cancel(pending);
        pending = 0;
        ++generation;
    }
};

void Timer::arm(const std::shared_ptr<State>& state) {
    // Leaves at most one call pending and starts a new generation, which the callback below
    // captures.
    state->unschedule();
    if (state->clockGone()) return;
    std::weak_ptr<State> weak = state;
    std::uint64_t generation = state->generation;
    state->pending = state->clock->schedule(state->delay, [weak, generation] { fire(weak, generation); });
}

void Timer::fire(const std::weak_ptr<State>& weak, std::uint64_t generation) {
    std::shared_ptr<State> state = weak.lock();
    if (!state || state->generation != generation) return;
    // The clock has already dropped this id, so a re-arm has nothing to cancel.
    state->pending = 0;
    if (state->periodic) arm(state); // before the call, so the callback may cancel or restart it
    // Copy: the callback may destroy the Timer, or replace the function by restarting.
    std::function<void()> fn = state->fn;
    if (fn) fn();
}

Timer Timer::once(Duration delay, std::function<void()> fn) {
    Timer timer;
    timer.state_ = std::make_shared<State>();
    Clock& clock = Clock::current();
    timer.state_->clock = &clock;
    timer.state_->clockAlive = clock.lifetime();
    timer.state_->delay = delay;
    timer.state_->fn = std::move(fn);
    arm(timer.state_);
    return timer;
}

Timer Timer::periodic(Duration interval, std::function<void()> fn) {
    // The minimum interval matters with FakeClock: a zero interval would always be due again and
    // advance would never end. Setting the function after arming works because neither clock calls
    // back from within schedule.
    Timer timer = once(std::max<Duration>(interval, std::chrono::milliseconds(1)), {});
    timer.state_->periodic = true;
    timer.state_->fn = std::move(fn);
    return timer;
}

Timer::~Timer() { cancel(); }

Timer::Timer(Timer&& other) noexcept : state_(std::move(other.state_)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Without this the old call would stay in its clock until due, though it would do nothing.
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void Timer::cancel() {
    if (state_) state_->unschedule();
}

void Timer::restart() {
    if (state_) arm(state_);
}

bool Timer::isActive() const { return state_ && state_->pending != 0 && !state_->clockGone(); }

} // namespace base
