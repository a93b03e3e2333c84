#pragma once

// The motion sensors: the platform's raw facility (`MotionFacility`: accelerometer, gyroscope and
// magnetometer events at a sampling period) and the shared streams the elements listen to.
// `AccelSource` is the one producer of `AccelSample`s (acceleration with gravity removed): the
// shake triggers, the shake sensor element and tap strength all read it. `GyroSource` carries the
// rotation rates. Each starts its facility subscription with its first listener and ends it with
// its last; where the platform lacks motion sensors (this desktop) the start records the
// "platform" warning and nothing arrives, unless a host feeds samples in through `emit`.
//
// UI thread only.

#include "base/hook.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct AccelSample {
    std::int64_t timeMs = 0; // wall time of the reading, milliseconds since 1970
    double x = 0, y = 0, z = 0;
    /// |x|, |y| or |z| for that axis; the magnitude otherwise.
    double valueFor(std::optional<std::string_view> axis) const;
};

struct GyroSample {
    double x = 0, y = 0, z = 0; // radians per second
};

/// One raw event of a motion facility, in its own units (m/s² with gravity, rad/s, µT).
struct MotionEvent {
    std::int64_t timeMs = 0;
    double x = 0, y = 0, z = 0;
};

enum class MotionKind { accelerometer, gyroscope, magnetometer };

/// The platform's motion sensors. `subscribe` delivers events of one kind at about the period
/// asked for until the returned function is called; errors go to `onError`.
class MotionFacility {
public:
    using Cancel = std::function<void()>;
    virtual ~MotionFacility();
    virtual Cancel subscribe(MotionKind kind, std::chrono::milliseconds period,
                             std::function<void(const MotionEvent&)> onEvent,
                             std::function<void(const std::string& error)> onError) = 0;

    /// The running platform's facility; none on this desktop (tests set a scripted one).
    static base::Hook<std::shared_ptr<MotionFacility>()>& platform();
};

/// The consequence every motion-sensor start names in its warning.
inline constexpr std::string_view kMotionConsequence =
    "$sensor values stay at rest and shake / tilt / rotate never fire";

/// The platform-support check of motion sensors: true when they exist, else the warning and false.
bool motionSensorsAvailable();

class AccelSource {
public:
    using Listener = std::function<void(const AccelSample&)>;
    /// Joins the stream; the returned function leaves it. The first listener starts the
    /// accelerometer at a 20 ms period, the last one to leave stops it.
    static std::function<void()> listen(Listener listener);
    /// Hands a sample to every listener (a host's own source, a test).
    static void emit(const AccelSample& sample);
    static std::size_t listenerCount();
};

class GyroSource {
public:
    using Listener = std::function<void(const GyroSample&)>;
    static std::function<void()> listen(Listener listener);
    static void emit(const GyroSample& sample);
};

} // namespace talvoapps
