#pragma once

// A one-shot timer for recognizer deadlines (press, long press, double tap), on the current
// base::Clock so tests drive it with base::FakeClock.

#include <chrono>
#include <functional>
#include <memory>

namespace base {
class Timer;
}

namespace toolkit {

class GestureTimer {
public:
    GestureTimer();
    ~GestureTimer();
    GestureTimer(const GestureTimer&) = delete;
    GestureTimer& operator=(const GestureTimer&) = delete;

    /// (Re)starts the timer; a running one is cancelled first.
    void start(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancel();
    bool isActive() const;

private:
    std::unique_ptr<base::Timer> timer_;
};

} // namespace toolkit
