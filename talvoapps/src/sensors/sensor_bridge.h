#pragma once

// SensorBridge: the thirty "$sensor." readings ("$sensor.accel_x", "$sensor.compass",
// "$sensor.battery", "$sensor.lat", …), registered as element readings under the id "sensor".
// A reading's source starts when the first element naming it is created and stops when the last
// one goes; users are counted per stream ("accel", "gyro", "mag", "location", "battery", and in
// watch mode "wear:<name>" for the eight readings the watch serves through `WearSensors`), so one
// subscription serves every element. Readings keep their last value after a stop.
//
// `install` makes the bridge the element run time's sensor owner (`SensorUse`). Each app's run
// starts the bridge afresh.
//
// UI thread only.

#include "talvoapps/src/controls/device/sensor_use.h"

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// The heading in degrees, 0 up to 360, of a magnetometer's x and y.
double compassHeading(double x, double y);

class SensorBridge {
public:
    SensorBridge() = delete;

    /// Every NAME of "$sensor.NAME" in the text.
    static SensorNames sensorsIn(std::string_view text);
    static void acquire(const SensorNames& names);
    static void release(const SensorNames& names);
    /// "accel", "gyro", "mag", "location", "battery", "wear:<name>" in watch mode, or none.
    static std::optional<std::string> streamFor(std::string_view name);
    /// Fills in `SensorUse` and joins the app run's reset.
    static void install();

    /// The users of a stream (0 when it is not running).
    static int useCount(std::string_view stream);
    static bool started(std::string_view name);
    /// The reading's current value (0 before it is registered).
    static base::Value reading(std::string_view name);
};

/// The eight readings a watch serves ("heartrate", "temperature", "pressure", "humidity",
/// "light", "proximity", "steps", "spo2"): started and stopped over
/// "com.talvoapps.wear/sensors", their values arriving as "event" calls on
/// "com.talvoapps.wear/sensor_events".
class WearSensors {
public:
    static constexpr std::string_view kMethods = "com.talvoapps.wear/sensors";
    static constexpr std::string_view kEvents = "com.talvoapps.wear/sensor_events";

    WearSensors() = delete;

    static void init();
    static void start(std::vector<std::string> names);
    static void stop(std::vector<std::string> names);
    /// False for a heart rate or blood oxygen value of at most 0, or one whose accuracy is an
    /// integer of at most 0: the watch has no reading yet.
    static bool isReading(std::string_view type, const base::Value& value, const base::Value& accuracy);
    static bool initialized();
};

} // namespace talvoapps
