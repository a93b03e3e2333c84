/*
 * Stores callbacks by phase and runs them when the host calls handleBeginFrame and then
 * handleDrawFrame. The one-shot collections are emptied into locals before they run, so a callback
 * that schedules another leaves it for a later frame; persistent callbacks stay registered. The
 * current binding is the last entry of a list kept per thread.
 */
#include "toolkit/animation/scheduler.h"

#include "base/clock.h"
#include "base/guarded.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace toolkit {
namespace {

// Live bindings, the current one last.
std::vector<SchedulerBinding*>& bindings() {
    // Each thread has its own list, so a binding has to be created, made current and destroyed on
    // one thread.
    static thread_local std::vector<SchedulerBinding*> stack;
    return stack;
}

} // namespace

SchedulerBinding::SchedulerBinding(std::function<void()> onRequestFrame) : onRequestFrame_(std::move(onRequestFrame)) {
    bindings().push_back(this);
}

SchedulerBinding::~SchedulerBinding() {
    auto& stack = bindings();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
}

SchedulerBinding* SchedulerBinding::instance() {
    auto& stack = bindings();
    return stack.empty() ? nullptr : stack.back();
}

void SchedulerBinding::makeCurrent() {
    auto& stack = bindings();
    // Taken out before it is added again, so a binding is listed once and the others keep their
    // order.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    stack.push_back(this);
}

int SchedulerBinding::scheduleFrameCallback(FrameCallback callback) {
    int id = nextCallbackId_++;
    transientCallbacks_.emplace(id, std::move(callback));
    scheduleFrame();
    return id;
}

void SchedulerBinding::cancelFrameCallback(int id) {
    transientCallbacks_.erase(id);
    // The callback may already sit in handleBeginFrame's local map, where the erase above cannot
    // reach it. The recorded id makes that loop skip it.
    if (phase_ == SchedulerPhase::transientCallbacks) cancelledDuringFrame_.push_back(id);
}

void SchedulerBinding::addPersistentFrameCallback(FrameCallback callback) {
    persistentCallbacks_.push_back(std::move(callback));
}

void SchedulerBinding::addPostFrameCallback(FrameCallback callback) {
    postFrameCallbacks_.push_back(std::move(callback));
}

void SchedulerBinding::addPostFrameCallback(std::function<void()> callback) {
    postFrameCallbacks_.push_back([cb = std::move(callback)](Duration) { cb(); });
}

void SchedulerBinding::scheduleFrame() {
    if (hasScheduledFrame_) return;
    // Set before the host is called, so a nested scheduleFrame() returns at once.
    hasScheduledFrame_ = true;
    if (onRequestFrame_) onRequestFrame_();
}

void SchedulerBinding::ensureVisualUpdate() {
    // Post-frame callbacks run after the persistent pass, so a change made there needs another
    // frame.
    if (phase_ == SchedulerPhase::idle || phase_ == SchedulerPhase::postFrameCallbacks) scheduleFrame();
}

void SchedulerBinding::handleBeginFrame(std::optional<Duration> timestamp) {
    currentFrameTimeStamp_ = timestamp.value_or(base::Clock::current().now());
    // Cleared before the callbacks run, so one that schedules itself again can request the next
    // frame.
    hasScheduledFrame_ = false;
    phase_ = SchedulerPhase::transientCallbacks;
    // Callbacks scheduled while these run belong to the next frame.
    auto callbacks = std::exchange(transientCallbacks_, {});
    cancelledDuringFrame_.clear();
    for (auto& [id, callback] : callbacks) {
        if (std::find(cancelledDuringFrame_.begin(), cancelledDuringFrame_.end(), id) != cancelledDuringFrame_.end()) {
            continue;
        }
        base::guarded("Scheduler", "Frame callback failed",
                      [&, &callback = callback] { callback(currentFrameTimeStamp_); });
    }
    cancelledDuringFrame_.clear();
    phase_ = SchedulerPhase::midFrameMicrotasks;
}

void SchedulerBinding::handleDrawFrame() {
    phase_ = SchedulerPhase::persistentCallbacks;
    for (size_t i = 0; i < persistentCallbacks_.size(); ++i) {
        base::guarded("Scheduler", "Persistent frame callback failed",
                      [&] { persistentCallbacks_[i](currentFrameTimeStamp_); });
    }
    phase_ = SchedulerPhase::postFrameCallbacks;
    auto callbacks = std::exchange(postFrameCallbacks_, {});
    for (auto& callback : callbacks) {
        base::guarded("Scheduler", "Post-frame callback failed", [&] { callback(currentFrameTimeStamp_); });
    }
    phase_ = SchedulerPhase::idle;
    ++frameCount_;
}

int SchedulerBinding::addTimingsCallback(TimingsCallback callback) {
    // The counter is shared with frame callbacks but the maps are separate, so an id works only
    // with its own removal method.
    const int id = nextCallbackId_++;
    timingsCallbacks_.emplace(id, std::move(callback));
    return id;
}

void SchedulerBinding::removeTimingsCallback(int id) { timingsCallbacks_.erase(id); }

void SchedulerBinding::reportFrameTiming(const FrameTiming& timing) {
    // A callback may remove itself or another: each is looked up again before it runs.
    std::vector<int> ids;
    ids.reserve(timingsCallbacks_.size());
    // Callbacks added during this report are not in the list and wait for the next one.
    for (const auto& entry : timingsCallbacks_) ids.push_back(entry.first);
    for (int id : ids) {
        auto found = timingsCallbacks_.find(id);
        if (found == timingsCallbacks_.end()) continue;
        // Runs a copy, because a callback that removes itself would otherwise destroy the function
        // being executed.
        TimingsCallback callback = found->second;
        base::guarded("Scheduler", "Frame timings callback failed", [&] { callback(timing); });
    }
}

} // namespace toolkit
