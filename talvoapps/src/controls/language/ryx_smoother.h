#pragma once

// RyxSmoother: the motion behind smooth(...) and ease(...). A value whose target changes glides to
// it over a duration on an ease-out curve, and a process-wide frame counter (`tick`) makes the
// elements that show such values evaluate again on every frame while anything moves.
//
// Each smoothed value is kept for its owners: an element holds a RyxSmootherOwner and passes it to
// its evaluations; when the last owner that used a value goes away, the value is released. Values
// used without an owner are kept in a bounded, least-recently-used set.
//
// UI thread only.

#include "base/notifier.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// Holds the smoothed values an element uses; releases them when destroyed. Move-only.
class RyxSmootherOwner {
public:
    RyxSmootherOwner();
    ~RyxSmootherOwner();
    RyxSmootherOwner(RyxSmootherOwner&& other) noexcept;
    RyxSmootherOwner& operator=(RyxSmootherOwner&& other) noexcept;
    RyxSmootherOwner(const RyxSmootherOwner&) = delete;
    RyxSmootherOwner& operator=(const RyxSmootherOwner&) = delete;

    std::uint64_t id() const { return id_; }

private:
    std::uint64_t id_ = 0;
};

class RyxSmoother {
public:
    /// How the smoother meets the frame scheduler: the time stamp of the latest frame (ms) and a way
    /// to ask for one frame callback. Without hooks, time comes from `base::Clock` and a 16 ms timer
    /// stands in for the frame.
    struct FrameHooks {
        std::function<std::optional<double>()> frameTimeMs;
        std::function<void(std::function<void()>)> scheduleFrame;
    };

    /// The value to show now for the key moving to `target` over `ms` milliseconds.
    static double value(std::string_view key, double target, double ms, RyxSmootherOwner* owner = nullptr);

    /// Whether the text holds a smooth( or ease( call (any case).
    static bool usedIn(std::string_view text);

    /// The frame counter, raised once per frame while a motion runs.
    static base::ValueNotifier<std::int64_t>& tick();

    static void setFrameHooks(FrameHooks hooks);

    /// Releases the values the owner used (also done by the owner's destructor).
    static void release(std::uint64_t ownerId);

    /// The number of stored motions.
    static std::size_t size();
    /// Whether a frame callback is pending.
    static bool ticking();

    /// Forgets every motion and restarts the time source (tests).
    static void reset();

    static constexpr std::size_t kUnownedLimit = 4096;

    /// The standard ease-out curve, cubic Bézier (0, 0) (0, 0) (0.58, 1) (1, 1), at progress t in 0..1.
    static double easeOut(double t);
};

} // namespace talvoapps
