#pragma once

// The readings of shake sensors: each sensor element registers a state under its id, keeps the
// recent accelerometer samples there, and a name "<id>.<path>" (for example "s.max.2s" or
// "s.x.avg.500ms") resolves to a notifier holding the path's statistic over those samples. The
// registry's two hooks let the element run time make each resolved reading a page variable and
// drop it again when its sensor goes.
//
// A path is tokens joined by ".": at most one axis ("x", "y", "z"), at most one mode ("value",
// "total", "avg", "max") and at most one window (a whole number with "s" or "ms", at most 60
// seconds); it needs a mode or a window.
//
// UI thread only.

#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/hook.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ShakeSensorState {
public:
    explicit ShakeSensorState(std::string id) : id(std::move(id)) {}

    /// Takes a sample and forgets those more than the longest window behind it.
    void addSample(const AccelSample& sample);
    /// The statistic the path names, rounded to the precision (the path must be valid).
    double compute(std::string_view path) const;
    /// Rewrites every resolved reading from the samples present.
    void refresh();

    static bool validPath(std::string_view path);
    static std::optional<std::chrono::microseconds> parseWindow(std::string_view token);

    const std::string id; ///< lower case
    std::deque<AccelSample> samples;
    std::map<std::string, RyxVariablePtr, std::less<>> readings;
    int precision = 3;

private:
    double rounded(double value) const;
};

class ShakeStateRegistry {
public:
    using Materialized = void(const std::string& name, const RyxVariablePtr& notifier);
    using Removed = void(const std::string& name);

    /// The state under the id in lower case, made on first use.
    static std::shared_ptr<ShakeSensorState> registerSensor(std::string_view id);
    /// Drops the state under the id and reports each of its readings to `onRemove`.
    static void unregisterSensor(std::string_view id);
    /// The reading's notifier, refreshed, for "<registered id>.<valid path>"; none otherwise.
    static RyxVariablePtr materialize(std::string_view name);

    static base::Hook<Materialized>& onMaterialize();
    static base::Hook<Removed>& onRemove();
};

} // namespace talvoapps
