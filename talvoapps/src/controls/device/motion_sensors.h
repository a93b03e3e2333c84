#pragma once

// The motion sensors the elements listen to: the accelerometer (gravity removed) and the
// gyroscope, each one broadcast shared by every listener. This desktop platform has none: the
// first listener records the "platform" warning and nothing is delivered, unless a host feeds
// readings in through `emit` (an attached device, a test).
//
// UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

class AccelSource {
public:
    using Listener = std::function<void(const AccelSample&)>;
    /// Joins the stream; the returned function leaves it.
    static std::function<void()> listen(Listener listener);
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
