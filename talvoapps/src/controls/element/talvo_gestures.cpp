#include "talvoapps/src/controls/element/talvo_gestures.h"

#include "talvoapps/src/controls/language/style_numbers.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include <algorithm>
#include <array>

namespace talvoapps {

namespace {

constexpr std::array<std::string_view, 6> kPhases = {"pinch.start", "pinch.move", "pinch.end",
                                                     "twist.start", "twist.move", "twist.end"};

bool isPhase(std::string_view name) { return std::find(kPhases.begin(), kPhases.end(), name) != kPhases.end(); }

bool isTapOrClick(std::string_view name) { return name == "tap" || name == "click"; }

/// The modifier of a "tap."/"click." trigger (after the first point), or none.
std::optional<std::string_view> tapModifier(std::string_view trigger) {
    if (!trigger.starts_with("tap.") && !trigger.starts_with("click.")) return std::nullopt;
    return trigger.substr(trigger.find('.') + 1);
}

bool runnable(const HypermediaAction& action) { return action.action.has_value() || action.swap == "delete"; }

bool isGestureTrigger(std::string_view trigger) {
    return trigger == "click" || trigger == "longpress" || trigger == "doubletap" || trigger == "drag" ||
           trigger.starts_with("tap.") || trigger.starts_with("click.") || trigger.starts_with("swipe");
}

std::string dotted(std::string_view trigger) {
    std::string out(trigger);
    std::replace(out.begin(), out.end(), ' ', '.');
    return out;
}

} // namespace

bool TalvoGestureHandlers::isPlainTapAction(const HypermediaAction& action) {
    if (action.trigger == "click") return true;
    std::optional<std::string_view> modifier = tapModifier(action.trigger);
    return modifier && !fingerCountOf(*modifier) && !TapBandSpec::parse(*modifier);
}

TalvoGestureHandlers TalvoGestureHandlers::sort(const std::vector<HypermediaAction>& actions,
                                                const TagAttributes& attributes, std::string_view tag) {
    TalvoGestureHandlers h;
    const bool mainWithoutTrigger = tag == "main" && !attributes.contains("trigger");
    const std::string* ownAction = attributes.find("action");
    for (const HypermediaAction& action : actions) {
        const bool pageSource =
            mainWithoutTrigger && action.trigger == "click" && ownAction && action.action == *ownAction;
        if (runnable(action) && !pageSource && isGestureTrigger(action.trigger)) {
            h.gestureActions.push_back(action);
            if (std::optional<std::string_view> modifier = tapModifier(action.trigger);
                modifier && !fingerCountOf(*modifier))
                if (std::optional<TapBandSpec> band = TapBandSpec::parse(*modifier))
                    h.bandActions.push_back({action, *band});
        }
        if (std::optional<std::string_view> modifier = tapModifier(action.trigger))
            if (std::optional<int> fingers = fingerCountOf(*modifier)) h.fingerActions[*fingers].push_back(action);
        if (action.trigger == "touch" || action.trigger.starts_with("touch.")) h.touchActions.push_back(action);
        if (!runnable(action)) continue;
        const std::string trigger = dotted(action.trigger);
        if (isPhase(trigger)) {
            h.phaseActions[trigger].push_back(action);
        } else if (trigger == "pinch" || trigger.starts_with("pinch.")) {
            const std::string_view modifier =
                trigger == "pinch" ? std::string_view() : std::string_view(trigger).substr(6);
            h.pinchActions.push_back({action, PinchSpec::parse(modifier).value_or(PinchSpec{})});
        } else if (trigger == "twist" || trigger.starts_with("twist.")) {
            const std::string_view modifier =
                trigger == "twist" ? std::string_view() : std::string_view(trigger).substr(6);
            h.twistActions.push_back({action, TwistSpec::parse(modifier)});
        }
    }

    for (const OnEvent& event : TagEvents::parseOnEvents(attributes)) {
        const std::optional<std::string_view> qualifier =
            event.qualifier ? std::optional<std::string_view>(*event.qualifier) : std::nullopt;
        if (isTapOrClick(event.name)) {
            if (std::optional<int> fingers = fingerCountOf(qualifier))
                h.fingerExpressions[*fingers].push_back(event.statements);
            else if (!TapBandSpec::isBandModifier(qualifier)) h.plainTapEvents.push_back(event);
        }
        if (event.name == "touch") h.touchEvents.push_back(event);
        if (event.name.starts_with("swipe")) h.swipeEvents.push_back(event);
        if (event.name == "longpress") h.longPressEvents.push_back(event);
        if (event.name == "doubletap") h.doubleTapEvents.push_back(event);
        if (event.name.starts_with("drag")) h.dragEvents.push_back(event);
        if (event.name == "focus" || event.name == "blur" || event.name == "dwell") h.focusEvents.push_back(event);
    }

    for (const auto& [name, value] : attributes) {
        std::string_view n = name;
        if (n.starts_with("@on.tap.") || n.starts_with("@on.click.")) {
            const std::string_view rest = n.substr(n.find('.', 4) + 1);
            if (!fingerCountOf(rest))
                if (std::optional<TapBandSpec> band = TapBandSpec::parse(rest))
                    h.bandExpressions.push_back({value, *band});
        }
        const bool pinch = n == "@on.pinch" || n.starts_with("@on.pinch.");
        const bool twist = n == "@on.twist" || n.starts_with("@on.twist.");
        if (!pinch && !twist) continue;
        const std::string_view modifier = n.size() > 10 ? n.substr(10) : std::string_view();
        if (modifier == "start" || modifier == "move" || modifier == "end") {
            h.phaseExpressions[std::string(pinch ? "pinch." : "twist.") + std::string(modifier)].push_back(value);
        } else if (pinch) {
            h.pinchExpressions.push_back({value, PinchSpec::parse(modifier).value_or(PinchSpec{})});
        } else {
            h.twistExpressions.push_back({value, TwistSpec::parse(modifier)});
        }
    }

    h.click = attributes.contains("@click");
    h.scaleNeeded = h.hasVerdictHandlers() || !h.phaseExpressions.empty() || !h.phaseActions.empty() ||
                    !h.fingerExpressions.empty() || !h.fingerActions.empty();
    h.touchTracking =
        !h.touchEvents.empty() || !h.touchActions.empty() || !h.fingerExpressions.empty() || !h.fingerActions.empty();
    auto named = [&](std::string_view name) {
        for (const HypermediaAction& action : h.gestureActions)
            if (action.trigger == name) return true;
        for (const OnEvent& event : h.swipeEvents)
            if (event.name == name) return true;
        return false;
    };
    h.swipe = named("swipe");
    h.horizontalSwipes = h.swipe || named("swipeleft") || named("swiperight");
    h.verticalSwipes = h.swipe || named("swipeup") || named("swipedown");
    auto gestureAction = [&](std::string_view name) {
        return std::any_of(h.gestureActions.begin(), h.gestureActions.end(),
                           [&](const HypermediaAction& action) { return action.trigger == name; });
    };
    h.longPress = gestureAction("longpress") || !h.longPressEvents.empty();
    h.doubleTap = gestureAction("doubletap") || !h.doubleTapEvents.empty();
    h.drag = gestureAction("drag") || !h.dragEvents.empty();
    if (const std::string* threshold = attributes.find("swipe-threshold"))
        h.swipeThreshold = StyleNumbers::decimal(*threshold).value_or(100);
    return h;
}

bool TalvoGestureHandlers::plainPath() const {
    return gestureActions.empty() && !click && plainTapEvents.empty() && swipeEvents.empty() &&
           longPressEvents.empty() && doubleTapEvents.empty() && dragEvents.empty() && focusEvents.empty() &&
           bandExpressions.empty() && !scaleNeeded && !touchTracking;
}

} // namespace talvoapps
