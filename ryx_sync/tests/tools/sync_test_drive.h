#pragma once

// Runs a task to its end in a sync test: the loop turns (loopback I/O moves on) and timers due at
// the fake clock's current time fire, but virtual time moves only when the test advances it, so a
// request's time-out never fires while a loopback answer is on its way.

#include "base/clock.h"
#include "base/loop.h"
#include "base/task.h"

#include <glib.h>

#include <exception>
#include <optional>
#include <stdexcept>

namespace ryx_sync::testing {

/// Turns the loop until `done` holds (or 20 s of real time pass), firing due fake timers.
template <typename Done>
void turnUntil(base::FakeClock& clock, const Done& done) {
    const std::int64_t deadline = g_get_monotonic_time() + 20'000'000;
    while (!done()) {
        base::Loop::runPending();
        clock.advance(base::Duration(0));
        if (done()) return;
        if (g_get_monotonic_time() > deadline) throw std::runtime_error("the sync test did not finish in time");
        base::Loop::runUntil(done, 2);
    }
}

template <typename T>
T drive(base::FakeClock& clock, base::Task<T> task) {
    bool finished = false;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> value;
    std::exception_ptr error;
    auto run = [&]() -> base::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value.emplace(0);
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    };
    base::Task<void> driver = run();
    driver.start();
    turnUntil(clock, [&] { return finished; });
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

} // namespace ryx_sync::testing
