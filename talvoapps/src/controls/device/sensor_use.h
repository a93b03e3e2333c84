#pragma once

// Which sensor readings an element names, and who is told. An element's attribute values name
// readings as "$sensor.<name>" ("$sensor.accel_x", "$sensor.battery"); the element run time
// collects the names of every value when an element is created and tells the sensor owner
// (`SensorUse::hook`, filled in by the sensor bridge) to acquire them, acquires a changed set
// before it releases the old one, and releases the set when the element goes.
//
// UI thread only.

#include "base/hook.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace talvoapps {

using SensorNames = std::set<std::string, std::less<>>;

struct SensorUse {
    std::function<void(const SensorNames& names)> acquire;
    std::function<void(const SensorNames& names)> release;

    static base::Hook<SensorUse>& hook();
};

/// Adds to `names` every NAME of "$sensor.NAME" in the text, NAME being the longest run of ASCII
/// letters, digits and "_" after the dot, taken as written.
void addSensorNames(std::string_view text, SensorNames& names);

} // namespace talvoapps
