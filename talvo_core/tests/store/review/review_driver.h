#pragma once

// Runs a store task whose waits go through a `StoreSleep` on a FakeClock: the loop turns for the
// loopback fakes' answers, and the clock moves only by a wait the task asked for, so no request's
// own time limit can fire while an answer is on its way.

#include "base/clock.h"
#include "base/loop.h"
#include "base/task.h"
#include "talvo_core/src/store/review/store_submitter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace talvo_core::testing {

struct SleepLog {
    std::vector<std::chrono::milliseconds> sleeps;
    std::optional<std::chrono::milliseconds> waiting; // the wait asked for and not yet given
};

inline base::Task<void> loggedSleep(SleepLog* log, std::chrono::milliseconds duration) {
    log->sleeps.push_back(duration);
    log->waiting = duration;
    co_await base::delay(duration);
}

inline StoreSleep sleepInto(SleepLog& log) {
    SleepLog* into = &log;
    return [into](std::chrono::milliseconds duration) { return loggedSleep(into, duration); };
}

template <typename T>
T runWithSleeps(base::FakeClock& clock, SleepLog& log, base::Task<T> task) {
    base::ClockOverride useClock(clock);
    base::detail::Outcome<T> outcome;
    base::Task<void> driver = base::detail::captureOutcome(std::move(task), &outcome);
    driver.start();
    while (!outcome.finished) {
        const bool moved = base::Loop::runUntil([&] { return outcome.finished || log.waiting.has_value(); }, 10000);
        if (!moved) throw base::Exception("The store task did not finish in time.");
        if (!log.waiting) continue;
        const std::chrono::milliseconds by = *log.waiting;
        log.waiting.reset();
        clock.advance(by);
    }
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

} // namespace talvo_core::testing
