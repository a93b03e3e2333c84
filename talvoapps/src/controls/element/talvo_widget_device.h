#pragma once

// TalvoWidgetDevice: an element's device events and keys — shake and rotate handling with the
// rotation and orientation variables, the orientation at each build, the "haptic" attribute, the
// `@on.key` handlers and the focus callbacks. A part of `TalvoWidgetState`, which owns it and
// reaches it only through `TalvoDeviceHost`.
//
// UI thread only.

#include "talvoapps/src/controls/device/sensor_use.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class RyxEventData;
class TalvoWidget;
class TalvoWidgetVars;
struct HypermediaAction;
struct OnEvent;

/// What the device events reach of their element: its configuration, life, event data and
/// variables, and its run of events. The element state implements it.
class TalvoDeviceHost {
public:
    const TalvoWidget& config() const;
    std::weak_ptr<bool> aliveToken() const;
    RyxEventData& eventData();
    TalvoWidgetVars& vars();
    void handleEvent(std::string_view name, const HypermediaAction* action, const std::string* expression);

protected:
    TalvoDeviceHost() = default;
    ~TalvoDeviceHost() = default;
};

enum class TalvoOrientation { portrait, landscape };

class TalvoWidgetDevice {
public:
    explicit TalvoWidgetDevice(TalvoDeviceHost& host) : host_(host) {}
    TalvoWidgetDevice(const TalvoWidgetDevice&) = delete;
    TalvoWidgetDevice& operator=(const TalvoWidgetDevice&) = delete;

    /// Reads the shake and rotate handlers and listens to the sensors they need; once, when the
    /// state is created (after its variables).
    void initialize();
    /// Stops listening to the sensors and releases the sensor readings the element names.
    void stop();
    /// The element was rebuilt with new attributes: a changed set of "$sensor." names is
    /// acquired, then the old one released.
    void attributesChanged();

    /// The device variable of that name, made now if it was not yet; null for other names.
    RyxVariablePtr deviceVariable(std::string_view name);
    /// Records the orientation of the screen at a build: the first build stores it; a change is
    /// reported only to elements that ask.
    void followOrientation(toolkit::Size screen);
    /// The orientation at the last build; none before the first.
    const std::optional<TalvoOrientation>& orientation() const { return orientation_; }

    /// One gyroscope reading (radians per second).
    void onGyroscope(double x, double y, double z);
    /// One accelerometer sample with gravity removed (metres per second squared).
    void onAcceleration(std::chrono::milliseconds at, double x, double y, double z);

    // Keys and focus.
    toolkit::WidgetPtr withKeys(toolkit::WidgetPtr view, const std::vector<OnEvent>& events);
    std::function<void()> focusHandler(const std::vector<OnEvent>& events, std::string_view name);
    static std::chrono::milliseconds dwellTime(const std::vector<OnEvent>& events);

    /// Plays a "haptic" attribute of "light", "medium", "heavy" or "selection"; nothing for others.
    static void triggerHaptic(std::string_view value);

private:
    /// Which of the element's device variables exist. The rotation variables come first: the
    /// orientation ones are made only once the orientation is known.
    enum class Made : std::uint8_t { none, rotation, all };
    struct ShakeHandler {
        std::function<void()> fire;
        std::optional<std::string> axis;
        double threshold = 15;
        std::int64_t lastFiredMs = 946684800000; // 2000-01-01
    };

    void setRotationVariables();
    void setOrientationVariables();
    /// Makes the rotation and orientation variables not made yet, with the values last published;
    /// they are made when first read or changed, as few elements ever read them.
    void makeDeviceVariables();
    std::array<double, 6> rotationValues() const;
    /// Sets an element variable's value, or makes the variable: bindings on it follow.
    void publishLocal(const std::string& name, base::Value value);
    /// The rotation and orientation event values, read where the element keeps them.
    static base::Value deviceEventData(const void* device, std::string_view key);

    /// The "$sensor." names of every attribute value.
    SensorNames sensorNames() const;

    TalvoDeviceHost& host_;
    SensorNames sensors_; // acquired from the sensor owner until `stop`
    std::vector<ShakeHandler> shakeHandlers_;
    std::function<void()> shakeSubscription_;
    std::function<void()> gyroSubscription_;
    std::array<double, 3> rotation_{};            // the last gyroscope reading (radians per second)
    std::array<double, 3> totalRotation_{};       // the sum of the readings' magnitudes
    std::optional<TalvoOrientation> orientation_; // at the last build
    Made made_ = Made::none;
    bool declared_ = false; // a `var-`/`data-` attribute names one of the device variables
};

} // namespace talvoapps
