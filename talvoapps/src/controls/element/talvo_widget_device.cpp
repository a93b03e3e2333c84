// The element's device events and keys: shake and rotate handling with the rotation and
// orientation variables, the orientation at each build, the "haptic" attribute, the `@on.key`
// handlers and the focus callbacks.

#include "talvoapps/src/controls/element/talvo_widget_device.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/ryx_haptics.h"
#include "talvoapps/src/controls/device/sensor_use.h"
#include "talvoapps/src/controls/element/gesture_specs.h"
#include "talvoapps/src/controls/element/ryx_keys.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/task.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvoapps {

// Turns accelerometer samples, gyroscope readings and screen sizes into element events, and
// supplies key, focus and dwell handling for a build. initialize collects the shake handlers,
// acquires the sensors named in the attributes and subscribes only to the motion sources that are
// needed; stop undoes this. Event data, and for rotation and orientation the device variables too,
// are written before host_.handleEvent runs, so a handler reads the current values. The variables
// are made lazily, with made_ recording how far that has gone, while a fallback reads the same
// members for event data. Callbacks that may outlive the element test its alive token first.
void TalvoWidgetDevice::triggerHaptic(std::string_view value) {
    if (value == "light" || value == "medium" || value == "heavy" || value == "selection")
        base::spawn(RyxHaptics::play(std::string(value)), "haptic");
}

namespace {

// The position of each name matches that of its value in rotationValues(), and the loops below
// pair the two by index. Reordering one without the other would publish a reading under the wrong
// name.
constexpr std::array<std::string_view, 6> kRotationNames = {"rotation_x",       "rotation_y",       "rotation_z",
                                                            "total_rotation_x", "total_rotation_y", "total_rotation_z"};
constexpr std::array<std::string_view, 3> kOrientationNames = {"orientation", "is_portrait", "is_landscape"};

// The values follow the order of kOrientationNames: portrait gives "portrait", true, false and
// landscape gives "landscape", false, true.
std::array<base::Value, 3> orientationValues(TalvoOrientation orientation) {
    const bool portrait = orientation == TalvoOrientation::portrait;
    return {base::Value(portrait ? "portrait" : "landscape"), base::Value(portrait), base::Value(!portrait)};
}

bool isDeviceVariable(std::string_view name) {
    return std::find(kRotationNames.begin(), kRotationNames.end(), name) != kRotationNames.end() ||
           std::find(kOrientationNames.begin(), kOrientationNames.end(), name) != kOrientationNames.end();
}

bool asksFor(const TalvoWidget& config, std::string_view trigger) {
    for (const HypermediaAction& action : config.actions())
        if (action.trigger == trigger) return true;
    return false;
}

} // namespace

std::array<double, 6> TalvoWidgetDevice::rotationValues() const {
    return {rotation_[0], rotation_[1], rotation_[2], totalRotation_[0], totalRotation_[1], totalRotation_[2]};
}

// An existing variable is updated in place, so holders of the same object see the new value; a
// missing one is added with the value already in it.
void TalvoWidgetDevice::publishLocal(const std::string& name, base::Value value) {
    // Asked for during a build, the value is set after the frame.
    if (RyxVariablePtr variable = host_.vars().local(name)) {
        // The deferred call can run after the element has ended. The captured pointer keeps the
        // variable itself alive, and the token stops the write once the element is gone.
        std::weak_ptr<bool> alive = host_.aliveToken();
        outsideBuild([variable, value = std::move(value), alive] {
            if (auto live = alive.lock(); live && *live) variable->setValue(value);
        });
        return;
    }
    host_.vars().addLocal(name, std::make_shared<RyxVariable>(std::move(value)));
}

// Moves made_ on only from none, so a later reading never takes back Made::all. Each value goes
// out twice, as a variable for bindings and as event data for handlers.
void TalvoWidgetDevice::setRotationVariables() {
    if (made_ == Made::none) made_ = Made::rotation;
    const std::array<double, 6> values = rotationValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name(kRotationNames[i]);
        publishLocal(name, base::Value(values[i]));
        host_.eventData().setEventData(name, base::Value(values[i]));
    }
}

void TalvoWidgetDevice::setOrientationVariables() {
    // Before the first build there is no orientation to publish, so made_ stays as it was and the
    // orientation part is made by a later call.
    if (!orientation_) return;
    // The rotation variables were made before: at the start, or by the caller.
    made_ = Made::all;
    const std::array<base::Value, 3> values = orientationValues(*orientation_);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name(kOrientationNames[i]);
        publishLocal(name, values[i]);
        host_.eventData().setEventData(name, values[i]);
    }
}

// Works in two stages because the orientation may still be unknown when a name is first read. A
// read before the first build makes the rotation variables only, and a later call adds the
// orientation ones. Event data is not written here, as deviceEventData serves the same members.
void TalvoWidgetDevice::makeDeviceVariables() {
    if (made_ == Made::none) {
        made_ = Made::rotation;
        const std::array<double, 6> values = rotationValues();
        for (std::size_t i = 0; i < values.size(); ++i)
            publishLocal(std::string(kRotationNames[i]), base::Value(values[i]));
    }
    if (made_ == Made::rotation && orientation_) {
        made_ = Made::all;
        const std::array<base::Value, 3> values = orientationValues(*orientation_);
        for (std::size_t i = 0; i < values.size(); ++i) publishLocal(std::string(kOrientationNames[i]), values[i]);
    }
}

// Returns null at once for a foreign name, and also when nothing is left to make. Made::rotation
// without an orientation counts as nothing left, so asking again before the first build does not
// repeat the work.
RyxVariablePtr TalvoWidgetDevice::deviceVariable(std::string_view name) {
    if (made_ == Made::all || (made_ == Made::rotation && !orientation_) || !isDeviceVariable(name)) return nullptr;
    makeDeviceVariables();
    return host_.vars().local(name);
}

// The cast is unchecked, so device must be the object that initialize registered with the
// fallback. An unknown key gives an empty Value, and so does an orientation key before the first
// build.
base::Value TalvoWidgetDevice::deviceEventData(const void* device, std::string_view key) {
    const auto& self = *static_cast<const TalvoWidgetDevice*>(device);
    for (std::size_t i = 0; i < kRotationNames.size(); ++i)
        if (key == kRotationNames[i]) return base::Value(self.rotationValues()[i]);
    if (!self.orientation_) return base::Value();
    for (std::size_t i = 0; i < kOrientationNames.size(); ++i)
        if (key == kOrientationNames[i]) return orientationValues(*self.orientation_)[i];
    return base::Value();
}

void TalvoWidgetDevice::followOrientation(toolkit::Size screen) {
    // The comparison is strict, so a square screen counts as portrait: 800 by 600 is landscape,
    // 600 by 600 is portrait.
    const TalvoOrientation now =
        screen.width > screen.height ? TalvoOrientation::landscape : TalvoOrientation::portrait;
    // The first size is only a starting point and fires no event. Variables are published here
    // only if the element declared one of their names; otherwise they wait until they are read or
    // a change is reported.
    if (!orientation_) {
        orientation_ = now;
        if (declared_) setOrientationVariables();
        return;
    }
    if (*orientation_ == now) return;
    const TalvoWidget& view = host_.config();
    const std::string* onOrientation = view.attributes().find("@on.orientation");
    if (!onOrientation && !asksFor(view, "orientation")) return;
    makeDeviceVariables(); // with the orientation before this change
    orientation_ = now;
    // The variables already exist with the old value, so this updates them in place and bindings
    // see a real change, for example from "portrait" to "landscape".
    setOrientationVariables();
    // The handler gets a pointer to this local copy, which stays valid even if the handler leads
    // to new attributes.
    const std::string expression = onOrientation ? *onOrientation : std::string();
    if (onOrientation) host_.handleEvent("orientation", nullptr, &expression);
    for (const HypermediaAction& action : view.actions())
        if (action.trigger == "orientation") host_.handleEvent("orientation", &action, nullptr);
}

// Each subscription is moved out of its member before it is called, so a second stop has none left
// to cancel.
void TalvoWidgetDevice::stop() {
    if (shakeSubscription_) std::exchange(shakeSubscription_, {})();
    if (gyroSubscription_) std::exchange(gyroSubscription_, {})();
    if (!sensors_.empty())
        if (const auto& release = SensorUse::hook()->release) release(std::exchange(sensors_, {}));
}

SensorNames TalvoWidgetDevice::sensorNames() const {
    SensorNames names;
    for (const auto& [name, value] : host_.config().attributes()) addSensorNames(value, names);
    return names;
}

void TalvoWidgetDevice::attributesChanged() {
    SensorNames names = sensorNames();
    if (names == sensors_) return;
    // The new set first, so a source both sets use never stops in between.
    const SensorUse& use = SensorUse::hook().get();
    if (!names.empty() && use.acquire) use.acquire(names);
    // sensors_ holds the new set before the release runs, so a later stop releases the new names.
    // Going from {a, b} to {b, c}, b is acquired again before its earlier use is released.
    SensorNames old = std::exchange(sensors_, std::move(names));
    if (!old.empty() && use.release) use.release(old);
}

void TalvoWidgetDevice::initialize() {
    // The device variables are made when first read; the event values are read from the element.
    // A declared variable of the same name is set to the reading at once, as it always was.
    host_.eventData().setFallback(&TalvoWidgetDevice::deviceEventData, this);
    declared_ = host_.vars().anyLocal([](std::string_view name) { return isDeviceVariable(name); });
    // If no orientation is known yet, the second call does nothing; declared_ is kept so that
    // followOrientation can publish it at the first build.
    if (declared_) {
        setRotationVariables();
        setOrientationVariables();
    }
    // Attributes and actions share this path. Spaces become dots before parsing, so "x md" is
    // parsed as "x.md". A modifier that does not parse keeps its handler, with the default
    // ShakeSpec.
    auto addShake = [this](const std::string& modifier, const std::string& place, std::function<void()> fire) {
        std::string dotted = modifier;
        std::replace(dotted.begin(), dotted.end(), ' ', '.');
        std::optional<ShakeSpec> spec = ShakeSpec::parse(dotted);
        if (!spec) {
            RyxWarnings::warn(RyxWarningKind::event, "Unknown shake modifier \"" + modifier + "\" in " + place +
                                                         " \u2014 using the default md threshold (15)");
            spec = ShakeSpec{};
        }
        shakeHandlers_.push_back({.fire = std::move(fire), .axis = spec->axis, .threshold = spec->threshold});
    };
    for (const auto& [name, value] : host_.config().attributes()) {
        if (name != "@on.shake" && !name.starts_with("@on.shake.")) continue;
        // "@on.shake." is 10 characters long, so "@on.shake.md" leaves "md".
        const std::string modifier = name == "@on.shake" ? std::string() : name.substr(10);
        addShake(modifier, name, [this, expression = value] { host_.handleEvent("shake", nullptr, &expression); });
    }
    for (const HypermediaAction& action : host_.config().actions()) {
        const std::string& trigger = action.trigger;
        if (trigger != "shake" && !trigger.starts_with("shake.") && !trigger.starts_with("shake ")) continue;
        // Drops "shake" and its separator, 6 characters, so "shake.md" leaves "md". A bare "shake"
        // has only 5, and the min keeps the start inside the string, as substr throws for a start
        // past the end.
        addShake(trigger.substr(std::min<std::size_t>(6, trigger.size())), "trigger=" + trigger,
                 [this, action] { host_.handleEvent("shake", &action, nullptr); });
    }
    sensors_ = sensorNames();
    if (!sensors_.empty())
        if (const auto& acquire = SensorUse::hook()->acquire) acquire(sensors_);
    std::weak_ptr<bool> alive = host_.aliveToken();
    // This test relies on both loops above having run: an element without shake handlers does not
    // subscribe at all.
    if (!shakeHandlers_.empty()) {
        shakeSubscription_ = AccelSource::listen([this, alive](const AccelSample& sample) {
            if (auto live = alive.lock(); live && *live)
                onAcceleration(std::chrono::milliseconds(sample.timeMs), sample.x, sample.y, sample.z);
        });
    }
    const bool rotates = host_.config().attributes().contains("@on.rotate") ||
                         std::any_of(host_.config().actions().begin(), host_.config().actions().end(),
                                     [](const HypermediaAction& action) { return action.trigger == "rotate"; });
    if (rotates) {
        gyroSubscription_ = GyroSource::listen([this, alive](const GyroSample& sample) {
            if (auto live = alive.lock(); live && *live) onGyroscope(sample.x, sample.y, sample.z);
        });
    }
}

// One sample can fire several handlers, each judged by its own axis, threshold and last firing.
// The published magnitude is the value without an axis, even for a handler that watches a single
// one.
void TalvoWidgetDevice::onAcceleration(std::chrono::milliseconds at, double x, double y, double z) {
    const AccelSample sample{.timeMs = at.count(), .x = x, .y = y, .z = z};
    const double magnitude = sample.valueFor(std::nullopt);
    for (std::size_t i = 0; i < shakeHandlers_.size(); ++i) {
        ShakeHandler& handler = shakeHandlers_[i];
        const double watched =
            sample.valueFor(handler.axis ? std::optional<std::string_view>(*handler.axis) : std::nullopt);
        // A value equal to the threshold does not fire. After firing at time t, a handler skips a
        // sample at t + 499 ms and can fire again at t + 500 ms. Other handlers are not held back
        // by it.
        if (!(watched > handler.threshold) || at.count() - handler.lastFiredMs < 500) continue;
        handler.lastFiredMs = at.count();
        RyxEventData& eventData = host_.eventData();
        eventData.setEventData("magnitude", base::Value(magnitude));
        eventData.setEventData("x", base::Value(x));
        eventData.setEventData("y", base::Value(y));
        eventData.setEventData("z", base::Value(z));
        std::function<void()> fire = handler.fire; // the handler may change the element
        fire();
    }
}

void TalvoWidgetDevice::onGyroscope(double x, double y, double z) {
    // One axis beyond 2 in either direction is enough. A reading of 1.9 on all three axes is
    // dropped whole and does not count towards the totals either.
    if (!(std::abs(x) > 2 || std::abs(y) > 2 || std::abs(z) > 2)) return;
    makeDeviceVariables(); // with the readings before this one
    rotation_ = {x, y, z};
    // The totals add magnitudes, so opposite turns do not cancel out: readings of 3 and then -3 on
    // x leave rotation_x at -3 and total_rotation_x at 6.
    totalRotation_[0] += std::abs(x);
    totalRotation_[1] += std::abs(y);
    totalRotation_[2] += std::abs(z);
    setRotationVariables();
    if (const std::string* onRotate = host_.config().attributes().find("@on.rotate")) {
        const std::string expression = *onRotate;
        host_.handleEvent("rotate", nullptr, &expression);
    }
    // Copied, so the loop does not depend on the element's own list while handlers run.
    const std::vector<HypermediaAction> actions = host_.config().actions();
    for (const HypermediaAction& action : actions)
        if (action.trigger == "rotate") host_.handleEvent("rotate", &action, nullptr);
}

toolkit::WidgetPtr TalvoWidgetDevice::withKeys(toolkit::WidgetPtr view, const std::vector<OnEvent>& events) {
    std::weak_ptr<bool> alive = host_.aliveToken();
    auto handlers = RyxKeys::handlersOf(events, [this, alive](const std::string& statements) {
        if (auto live = alive.lock(); live && *live) host_.handleEvent("key", nullptr, &statements);
    });
    // Without key handlers the view goes back unwrapped, and no extra widget enters the tree.
    if (handlers.empty()) return view;
    return RyxKeyHandler::make({.handlers = std::move(handlers), .child = std::move(view)});
}

// An empty function means that no event has this name. Otherwise the statements and the name are
// copied into the callback, which therefore does not depend on the events list or on the view
// behind name.
std::function<void()> TalvoWidgetDevice::focusHandler(const std::vector<OnEvent>& events, std::string_view name) {
    std::vector<std::string> expressions;
    for (const OnEvent& event : events)
        if (event.name == name) expressions.push_back(event.statements);
    if (expressions.empty()) return {};
    std::weak_ptr<bool> alive = host_.aliveToken();
    return [this, alive, expressions = std::move(expressions), trigger = std::string(name)] {
        for (const std::string& expression : expressions) {
            // Tested again before each expression, because an earlier one may have ended the
            // element.
            auto live = alive.lock();
            if (!live || !*live) return;
            host_.handleEvent(trigger, nullptr, &expression);
        }
    };
}

// Takes the first dwell event with a usable qualifier and falls back to 1200 ms. "800ms" and "800"
// both give 800, while "0ms", "fast" and "1.5" are passed over.
std::chrono::milliseconds TalvoWidgetDevice::dwellTime(const std::vector<OnEvent>& events) {
    for (const OnEvent& event : events) {
        if (event.name != "dwell" || !event.qualifier) continue;
        std::string digits = *event.qualifier;
        for (std::size_t at = digits.find("ms"); at != std::string::npos; at = digits.find("ms")) digits.erase(at, 2);
        // At most 9 digits are accepted, so stoll always gets a number in its range and does not
        // throw.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long long ms = std::stoll(digits);
        if (ms > 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1200);
}

} // namespace talvoapps
