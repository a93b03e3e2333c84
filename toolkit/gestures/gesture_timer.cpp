/*
 * Runs a callback once after a delay by wrapping base::Timer; start cancels the previous timer and
 * replaces it, so one object tracks a single deadline.
 */
#include "toolkit/gestures/gesture_timer.h"

#include "base/clock.h"

namespace toolkit {

GestureTimer::GestureTimer() = default;
GestureTimer::~GestureTimer() = default;

void GestureTimer::start(std::chrono::milliseconds delay, std::function<void()> fn) {
    cancel();
    timer_ = std::make_unique<base::Timer>(base::Timer::once(delay, std::move(fn)));
}

void GestureTimer::cancel() {
    if (timer_) timer_->cancel();
}

bool GestureTimer::isActive() const { return timer_ && timer_->isActive(); }

} // namespace toolkit
