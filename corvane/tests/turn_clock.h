#pragma once

// TurnClock: a loop whose timers fire one a turn, for tests and benchmarks that look at each turn
// of the loop apart (what runs between two keys). A HeadlessHost's own clock fires every timer due
// in a window at once; this clock, made current over it, keeps the timers scheduled meanwhile and
// fires them when asked, at the time of the host's clock or later.

#include "base/clock.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

namespace corvane::testing {

class TurnClock final : public base::Clock {
public:
    explicit TurnClock(base::FakeClock& host) : host_(host), now_(host.now()) {}

    base::TimePoint now() const override { return now_; }
    TimerId schedule(base::Duration delay, std::function<void()> fn) override {
        const TimerId id = nextId_++;
        timers_.emplace(std::pair{now_ + std::max(delay, base::Duration{0}), id}, std::move(fn));
        return id;
    }
    void cancel(TimerId id) override {
        std::erase_if(timers_, [id](const auto& timer) { return timer.first.second == id; });
    }

    /// Fires the earliest timer due by `end` alone (one turn); false when none is.
    bool fireNext(base::TimePoint end) {
        if (timers_.empty() || timers_.begin()->first.first > end) return false;
        auto first = timers_.begin();
        now_ = std::max(now_, first->first.first);
        std::function<void()> fn = std::move(first->second);
        timers_.erase(first);
        fn();
        return true;
    }
    /// Fires the earliest timer due now alone.
    bool fireNext() { return fireNext(now_); }
    /// Time moves on to `end`, the host's clock with it; timers due meanwhile stay for `fireNext`.
    void moveTo(base::TimePoint end) {
        now_ = std::max(now_, end);
        host_.advance(now_ - host_.now());
    }

private:
    base::FakeClock& host_;
    base::TimePoint now_;
    TimerId nextId_ = 1;
    std::map<std::pair<base::TimePoint, TimerId>, std::function<void()>> timers_;
};

} // namespace corvane::testing
