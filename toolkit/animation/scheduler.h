#pragma once

// The frame scheduler: one SchedulerBinding per host runs each frame in phases — transient
// frame callbacks (tickers, with the frame timestamp), persistent callbacks (the host's build,
// layout and paint pass), then post-frame callbacks (once each, after layout and paint).
// scheduleFrame asks the host for a frame; the host answers with handleBeginFrame and
// handleDrawFrame. Timestamps are microseconds on the clock the host reads (base::FakeClock in
// tests), so virtual time drives animations.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace toolkit {

/// Frame timestamps and durations: microseconds, as on base::Clock.
using Duration = std::chrono::microseconds;

enum class SchedulerPhase {
    idle,
    transientCallbacks,
    midFrameMicrotasks,
    persistentCallbacks,
    postFrameCallbacks,
};

/// When a frame's pixels were made: the start and finish of its raster (paint) phase, in
/// microseconds of the steady clock.
struct FrameTiming {
    Duration rasterStart{0};
    Duration rasterFinish{0};
    Duration rasterDuration() const { return rasterFinish - rasterStart; }
};

class SchedulerBinding {
public:
    using FrameCallback = std::function<void(Duration timestamp)>;
    using TimingsCallback = std::function<void(const FrameTiming& timing)>;

    /// `onRequestFrame` is called (once per pending frame) when a frame is needed. The new
    /// binding becomes the current one until it is destroyed or another is made current.
    explicit SchedulerBinding(std::function<void()> onRequestFrame = {});
    SchedulerBinding(const SchedulerBinding&) = delete;
    SchedulerBinding& operator=(const SchedulerBinding&) = delete;
    ~SchedulerBinding();

    /// The current binding (the most recently created or made current one still alive), or null.
    static SchedulerBinding* instance();
    void makeCurrent();

    void setOnRequestFrame(std::function<void()> callback) { onRequestFrame_ = std::move(callback); }

    /// Runs `callback` at the start of the next frame, once. Returns an id for cancelFrameCallback.
    int scheduleFrameCallback(FrameCallback callback);
    void cancelFrameCallback(int id);
    int transientCallbackCount() const { return static_cast<int>(transientCallbacks_.size()); }

    /// Runs `callback` in every frame, after the transient callbacks.
    void addPersistentFrameCallback(FrameCallback callback);
    /// Runs `callback` once, at the end of the next frame (scheduling none by itself).
    void addPostFrameCallback(FrameCallback callback);
    void addPostFrameCallback(std::function<void()> callback);

    /// Runs `callback` with the timing of every frame the host rasters from now on; the id is for
    /// removeTimingsCallback.
    int addTimingsCallback(TimingsCallback callback);
    void removeTimingsCallback(int id);
    /// The host's report of a frame's raster, handed to the timings callbacks.
    void reportFrameTiming(const FrameTiming& timing);

    SchedulerPhase schedulerPhase() const { return phase_; }
    bool hasScheduledFrame() const { return hasScheduledFrame_; }
    /// Asks the host for a frame unless one is already pending.
    void scheduleFrame();
    /// Asks for a frame unless the frame in progress will still pick the change up (dirty
    /// elements and render objects during build, layout and paint).
    void ensureVisualUpdate();

    /// Starts a frame: runs the transient callbacks with `timestamp` (the current clock's time
    /// when none is given).
    void handleBeginFrame(std::optional<Duration> timestamp = std::nullopt);
    /// Finishes the frame begun by handleBeginFrame: persistent, then post-frame callbacks.
    void handleDrawFrame();

    /// The timestamp of the frame in progress (or the last one).
    Duration currentFrameTimeStamp() const { return currentFrameTimeStamp_; }
    /// Frames completed by this binding.
    int frameCount() const { return frameCount_; }

private:
    std::function<void()> onRequestFrame_;
    std::map<int, FrameCallback> transientCallbacks_; // id order is scheduling order
    std::vector<int> cancelledDuringFrame_;
    std::vector<FrameCallback> persistentCallbacks_;
    std::vector<FrameCallback> postFrameCallbacks_;
    std::map<int, TimingsCallback> timingsCallbacks_;
    Duration currentFrameTimeStamp_{0};
    SchedulerPhase phase_ = SchedulerPhase::idle;
    int nextCallbackId_ = 1;
    int frameCount_ = 0;
    bool hasScheduledFrame_ = false;
};

} // namespace toolkit
