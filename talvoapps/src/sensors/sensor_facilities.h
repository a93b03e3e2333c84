#pragma once

// The platform facilities behind "$sensor." readings beside the motion sensors
// (`MotionFacility`): the battery and the location. Each is reached through its `platform` hook:
// the battery is the desktop's real one, UPower's display device on the system bus; this desktop
// has no location facility (the platform check says so first). Tests set scripted ones.
//
// Every operation runs on the UI loop; a failed read throws `base::Exception` with its reason.

#include "base/hook.h"
#include "base/task.h"

#include <functional>
#include <memory>
#include <string>

namespace talvoapps {

enum class BatteryState { unknown, charging, discharging, full };

class BatteryFacility {
public:
    using Cancel = std::function<void()>;
    virtual ~BatteryFacility();

    /// The level, a whole percentage.
    virtual base::Task<int> level() = 0;
    virtual base::Task<BatteryState> state() = 0;
    /// Tells every change of the state (and of the level, which the desktop reports apart) until
    /// the returned function is called; errors, such as the service going away, go to `onError`.
    virtual Cancel onChange(std::function<void(BatteryState)> onState,
                            std::function<void(const std::string& error)> onError) = 0;

    /// UPower on the system bus unless a test sets another.
    static base::Hook<std::shared_ptr<BatteryFacility>()>& platform();
};

/// UPower's display device ("/org/freedesktop/UPower/devices/DisplayDevice") on the bus at
/// `address`, or on the system bus when it is empty.
std::shared_ptr<BatteryFacility> upowerBattery(std::string address = {});

enum class LocationPermission { granted, denied, deniedForever };

struct LocationFix {
    double latitude = 0, longitude = 0, altitude = 0, speed = 0;
};

class LocationFacility {
public:
    using Cancel = std::function<void()>;
    virtual ~LocationFacility();

    virtual base::Task<bool> serviceEnabled() = 0;
    virtual base::Task<LocationPermission> permission() = 0;
    virtual base::Task<LocationPermission> requestPermission() = 0;
    virtual base::Task<LocationFix> current() = 0;
    virtual Cancel subscribe(std::function<void(const LocationFix&)> onFix,
                             std::function<void(const std::string& error)> onError) = 0;

    /// None on this desktop.
    static base::Hook<std::shared_ptr<LocationFacility>()>& platform();
};

} // namespace talvoapps
