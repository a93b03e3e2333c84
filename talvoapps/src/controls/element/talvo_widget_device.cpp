// The element's device events and keys: shake and rotate handling with the rotation and
// orientation variables, the "haptic" attribute, the `@on.key` handlers and the focus callbacks.

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/device/motion_sensors.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/device/ryx_haptics.h"
#include "talvoapps/src/controls/element/gesture_specs.h"
#include "talvoapps/src/controls/element/ryx_keys.h"
#include "talvoapps/src/controls/element/tag_events.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/task.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvoapps {

void TalvoWidgetState::triggerHaptic(std::string_view value) {
    if (value == "light" || value == "medium" || value == "heavy" || value == "selection")
        base::spawn(RyxHaptics::play(std::string(value)), "haptic");
}

namespace {

/// Sets an element variable's value, or makes the variable: bindings on it follow. Asked for
/// during a build, the value is set after the frame.
void publishLocal(TalvoWidgetState& state, const std::string& name, base::Value value) {
    if (auto found = state.localVars.find(name); found != state.localVars.end()) {
        RyxVariablePtr variable = found->second;
        std::weak_ptr<bool> alive = state.aliveToken();
        outsideBuild([variable, value = std::move(value), alive] {
            if (auto live = alive.lock(); live && *live) variable->setValue(value);
        });
        return;
    }
    state.localVars.emplace(name, std::make_shared<RyxVariable>(std::move(value)));
    state.localOrder.push_back(name);
}

} // namespace

namespace {

constexpr std::array<std::string_view, 6> kRotationNames = {"rotation_x",       "rotation_y",       "rotation_z",
                                                            "total_rotation_x", "total_rotation_y", "total_rotation_z"};
constexpr std::array<std::string_view, 3> kOrientationNames = {"orientation", "is_portrait", "is_landscape"};

std::array<double, 6> rotationValues(const TalvoWidgetState& state) {
    return {state.rotationX,      state.rotationY,      state.rotationZ,
            state.totalRotationX, state.totalRotationY, state.totalRotationZ};
}

std::array<base::Value, 3> orientationValues(TalvoOrientation orientation) {
    const bool portrait = orientation == TalvoOrientation::portrait;
    return {base::Value(portrait ? "portrait" : "landscape"), base::Value(portrait), base::Value(!portrait)};
}

bool isDeviceVariable(std::string_view name) {
    return std::find(kRotationNames.begin(), kRotationNames.end(), name) != kRotationNames.end() ||
           std::find(kOrientationNames.begin(), kOrientationNames.end(), name) != kOrientationNames.end();
}

} // namespace

void TalvoWidgetState::setRotationVariables() {
    rotationVarsMade = true;
    const std::array<double, 6> values = rotationValues(*this);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name(kRotationNames[i]);
        publishLocal(*this, name, base::Value(values[i]));
        eventData.setEventData(name, base::Value(values[i]));
    }
}

void TalvoWidgetState::setOrientationVariables() {
    if (!orientation) return;
    orientationVarsMade = true;
    const std::array<base::Value, 3> values = orientationValues(*orientation);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string name(kOrientationNames[i]);
        publishLocal(*this, name, values[i]);
        eventData.setEventData(name, values[i]);
    }
}

void TalvoWidgetState::makeDeviceVariables() {
    if (!rotationVarsMade) {
        rotationVarsMade = true;
        const std::array<double, 6> values = rotationValues(*this);
        for (std::size_t i = 0; i < values.size(); ++i)
            publishLocal(*this, std::string(kRotationNames[i]), base::Value(values[i]));
    }
    if (!orientationVarsMade && orientation) {
        orientationVarsMade = true;
        const std::array<base::Value, 3> values = orientationValues(*orientation);
        for (std::size_t i = 0; i < values.size(); ++i)
            publishLocal(*this, std::string(kOrientationNames[i]), values[i]);
    }
}

RyxVariablePtr TalvoWidgetState::deviceVariable(std::string_view name) {
    if ((rotationVarsMade && (orientationVarsMade || !orientation)) || !isDeviceVariable(name)) return nullptr;
    makeDeviceVariables();
    auto found = localVars.find(name);
    return found == localVars.end() ? nullptr : found->second;
}

base::Value TalvoWidgetState::deviceEventData(const void* state, std::string_view key) {
    const auto& self = *static_cast<const TalvoWidgetState*>(state);
    for (std::size_t i = 0; i < kRotationNames.size(); ++i)
        if (key == kRotationNames[i]) return base::Value(rotationValues(self)[i]);
    if (!self.orientation) return base::Value();
    for (std::size_t i = 0; i < kOrientationNames.size(); ++i)
        if (key == kOrientationNames[i]) return orientationValues(*self.orientation)[i];
    return base::Value();
}

void TalvoWidgetState::initializeDeviceEvents() {
    // The device variables are made when first read; the event values are read from the element.
    // A declared variable of the same name is set to the reading at once, as it always was.
    eventData.setFallback(&TalvoWidgetState::deviceEventData, this);
    deviceVarsDeclared = std::any_of(localVars.begin(), localVars.end(),
                                     [](const auto& entry) { return isDeviceVariable(entry.first); });
    if (deviceVarsDeclared) {
        setRotationVariables();
        setOrientationVariables();
    }
    auto addShake = [this](const std::string& modifier, const std::string& place, std::function<void()> fire) {
        std::string dotted = modifier;
        std::replace(dotted.begin(), dotted.end(), ' ', '.');
        std::optional<ShakeSpec> spec = ShakeSpec::parse(dotted);
        if (!spec) {
            RyxWarnings::warn(RyxWarningKind::event, "Unknown shake modifier \"" + modifier + "\" in " + place +
                                                         " \u2014 using the default md threshold (15)");
            spec = ShakeSpec{};
        }
        shakeHandlers.push_back({.fire = std::move(fire), .axis = spec->axis, .threshold = spec->threshold});
    };
    for (const auto& [name, value] : config().attributes()) {
        if (name != "@on.shake" && !name.starts_with("@on.shake.")) continue;
        const std::string modifier = name == "@on.shake" ? std::string() : name.substr(10);
        addShake(modifier, name, [this, expression = value] { handleEvent("shake", nullptr, &expression); });
    }
    for (const HypermediaAction& action : config().actions()) {
        const std::string& trigger = action.trigger;
        if (trigger != "shake" && !trigger.starts_with("shake.") && !trigger.starts_with("shake ")) continue;
        addShake(trigger.substr(std::min<std::size_t>(6, trigger.size())), "trigger=" + trigger,
                 [this, action] { handleEvent("shake", &action, nullptr); });
    }
    std::weak_ptr<bool> alive = aliveToken();
    if (!shakeHandlers.empty()) {
        shakeSubscription = AccelSource::listen([this, alive](const AccelSample& sample) {
            if (auto live = alive.lock(); live && *live)
                onAcceleration(std::chrono::milliseconds(sample.timeMs), sample.x, sample.y, sample.z);
        });
    }
    const bool rotates = config().attributes().contains("@on.rotate") ||
                         std::any_of(config().actions().begin(), config().actions().end(),
                                     [](const HypermediaAction& action) { return action.trigger == "rotate"; });
    if (rotates && PlatformSupport::require(RyxFeature::sensors,
                                            "$sensor values stay at rest and shake / tilt / rotate never fire")) {
        gyroSubscription = GyroSource::listen([this, alive](const GyroSample& sample) {
            if (auto live = alive.lock(); live && *live) onGyroscope(sample.x, sample.y, sample.z);
        });
    }
}

void TalvoWidgetState::onAcceleration(std::chrono::milliseconds at, double x, double y, double z) {
    const AccelSample sample{.timeMs = at.count(), .x = x, .y = y, .z = z};
    const double magnitude = sample.valueFor(std::nullopt);
    for (std::size_t i = 0; i < shakeHandlers.size(); ++i) {
        ShakeHandler& handler = shakeHandlers[i];
        const double watched =
            sample.valueFor(handler.axis ? std::optional<std::string_view>(*handler.axis) : std::nullopt);
        if (!(watched > handler.threshold) || at.count() - handler.lastFiredMs < 500) continue;
        handler.lastFiredMs = at.count();
        eventData.setEventData("magnitude", base::Value(magnitude));
        eventData.setEventData("x", base::Value(x));
        eventData.setEventData("y", base::Value(y));
        eventData.setEventData("z", base::Value(z));
        std::function<void()> fire = handler.fire; // the handler may change the element
        fire();
    }
}

void TalvoWidgetState::onGyroscope(double x, double y, double z) {
    if (!(std::abs(x) > 2 || std::abs(y) > 2 || std::abs(z) > 2)) return;
    makeDeviceVariables(); // with the readings before this one
    rotationX = x;
    rotationY = y;
    rotationZ = z;
    totalRotationX += std::abs(x);
    totalRotationY += std::abs(y);
    totalRotationZ += std::abs(z);
    setRotationVariables();
    if (const std::string* onRotate = config().attributes().find("@on.rotate")) {
        const std::string expression = *onRotate;
        handleEvent("rotate", nullptr, &expression);
    }
    const std::vector<HypermediaAction> actions = config().actions();
    for (const HypermediaAction& action : actions)
        if (action.trigger == "rotate") handleEvent("rotate", &action, nullptr);
}

toolkit::WidgetPtr TalvoWidgetState::withKeys(toolkit::WidgetPtr view, const std::vector<OnEvent>& events) {
    std::weak_ptr<bool> alive = aliveToken();
    auto handlers = RyxKeys::handlersOf(events, [this, alive](const std::string& statements) {
        if (auto live = alive.lock(); live && *live) handleEvent("key", nullptr, &statements);
    });
    if (handlers.empty()) return view;
    return RyxKeyHandler::make({.handlers = std::move(handlers), .child = std::move(view)});
}

std::function<void()> TalvoWidgetState::focusHandler(const std::vector<OnEvent>& events, std::string_view name) {
    std::vector<std::string> expressions;
    for (const OnEvent& event : events)
        if (event.name == name) expressions.push_back(event.statements);
    if (expressions.empty()) return {};
    std::weak_ptr<bool> alive = aliveToken();
    return [this, alive, expressions = std::move(expressions), trigger = std::string(name)] {
        for (const std::string& expression : expressions) {
            auto live = alive.lock();
            if (!live || !*live) return;
            handleEvent(trigger, nullptr, &expression);
        }
    };
}

std::chrono::milliseconds TalvoWidgetState::dwellTime(const std::vector<OnEvent>& events) {
    for (const OnEvent& event : events) {
        if (event.name != "dwell" || !event.qualifier) continue;
        std::string digits = *event.qualifier;
        for (std::size_t at = digits.find("ms"); at != std::string::npos; at = digits.find("ms")) digits.erase(at, 2);
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const long long ms = std::stoll(digits);
        if (ms > 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1200);
}

} // namespace talvoapps
