// The element's gesture wiring at build: the recognizers its handlers need, the tap dispatch, the
// long press, double tap and drag callbacks, swipes, two-finger phases and verdicts, touch phases
// and taps with several fingers.

#include "talvoapps/src/controls/element/talvo_widget_gestures.h"

#include "talvoapps/src/controls/element/hypermedia_controls.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/element/behavior_scope.h"
#include "talvoapps/src/controls/element/ryx_confirm.h"
#include "talvoapps/src/controls/element/ryx_peek.h"
#include "talvoapps/src/controls/element/talvo_gestures.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"

#include "toolkit/overlay/overlay.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/gesture_detector.h"

#include <cmath>

namespace talvoapps {

base::Hook<TapStrengthTracker::Hooks>& TapStrengthTracker::hooks() {
    static base::Hook<Hooks> hook("TapStrengthTracker");
    return hook;
}

void TapStrengthTracker::recordDown(const toolkit::PointerEvent& event) {
    lastDown() = TapDown{.at = event.timeStamp,
                         .radius = event.radiusMajor,
                         .pressure = event.pressure,
                         .pressureMin = event.pressureMin,
                         .pressureMax = event.pressureMax};
    if (const auto& down = hooks()->down) down(*lastDown());
}

double TapStrengthTracker::strength() {
    const auto& score = hooks()->strength;
    if (!lastDown() || !score) return 0;
    return std::clamp(score(*lastDown()), 0.0, 100.0);
}

std::optional<TapDown>& TapStrengthTracker::lastDown() {
    static std::optional<TapDown> down;
    return down;
}

std::optional<int> TalvoWidgetGestures::fingersOf(std::optional<std::string_view> qualifier) {
    return fingerCountOf(qualifier);
}

TalvoWidgetState* TalvoWidgetGestures::navigateAncestor() {
    for (TalvoWidgetState* state = state_.parentState(); state; state = state->parentState())
        if (state->config().tagName() == "navigate") return state;
    return nullptr;
}

void TalvoWidgetGestures::confirmThen(std::function<void()> fn) {
    std::optional<RyxConfirmSpec> spec = RyxConfirmSpec::parse(state_.config().attributes(), state_.config().tagName());
    if (!spec) {
        fn();
        return;
    }
    std::optional<toolkit::Rect> anchor;
    if (auto* box = dynamic_cast<toolkit::RenderBox*>(state_.context().findRenderObject()); box && box->hasSize())
        anchor = toolkit::globalRectOf(state_.context());
    std::weak_ptr<bool> alive = state_.aliveToken();
    RyxConfirm::ask(state_.context(),
                    spec->withText([this](std::string_view text) { return state_.vars().resolveVarsInString(text); }),
                    anchor, [this, alive, fn = std::move(fn)](bool confirmed) {
                        auto live = alive.lock();
                        // The person's answer to the confirmation is their tap.
                        UserActivation answer;
                        if (confirmed && live && *live && state_.isMounted()) fn();
                    });
}

void TalvoWidgetGestures::triggerDefaultAction() {
    confirmThen([this] {
        if (const std::string* click = state_.config().attributes().find("@click"))
            state_.handleEvent("click", nullptr, click);
        if (!state_.config().actions().empty()) state_.handleTrigger(state_.config().actions().front());
    });
}

void TalvoWidgetGestures::runTap(const TalvoGestureHandlers& h) {
    if (h.touchTracking && touch_.maxTouches() >= 2) return;
    TalvoWidgetDevice::triggerHaptic(state_.config().attributes().get("haptic"));
    const double strength = TapStrengthTracker::strength();
    state_.eventData().setEventData("strength", base::Value(strength));
    auto handlers = std::make_shared<const TalvoGestureHandlers>(h);
    confirmThen([this, handlers, strength] {
        const TalvoGestureHandlers& g = *handlers;
        bool ranAction = false;
        if (const std::string* click = state_.config().attributes().find("@click"))
            state_.handleEvent("click", nullptr, click);
        for (const OnEvent& event : g.plainTapEvents) state_.handleEvent("click", nullptr, &event.statements);
        for (const auto& band : g.bandExpressions)
            if (band.spec.matches(strength)) state_.handleEvent("click", nullptr, &band.handler);
        for (const auto& band : g.bandActions) {
            if (!band.spec.matches(strength)) continue;
            state_.handleEvent("click", &band.handler, nullptr);
            ranAction = true;
        }
        for (const HypermediaAction& action : g.gestureActions) {
            if (!TalvoGestureHandlers::isPlainTapAction(action)) continue;
            state_.handleEvent("click", &action, nullptr);
            ranAction = true;
        }
        if (!ranAction && state_.config().tagName() != "navigate")
            if (TalvoWidgetState* navigate = navigateAncestor()) navigate->gestures().triggerDefaultAction();
    });
}

void TalvoWidgetGestures::runNamed(std::string_view trigger, const std::vector<OnEvent>& events,
                                   const std::vector<HypermediaAction>& actions) {
    for (const OnEvent& event : events) state_.handleEvent(trigger, nullptr, &event.statements);
    for (const HypermediaAction& action : actions)
        if (action.trigger == trigger) state_.handleEvent(trigger, &action, nullptr);
}

void TalvoWidgetGestures::fireSwipeEvents(toolkit::Offset velocity, const std::vector<OnEvent>& events,
                                          const std::vector<HypermediaAction>& actions, double threshold) {
    const SwipeVerdict verdict = classifySwipe(velocity, threshold);
    state_.eventData().setEventData("swipe_angle", base::Value(verdict.angle));
    state_.eventData().setEventData("swipe_speed", base::Value(verdict.speed));
    state_.eventData().setEventData("swipe_dx", base::Value(verdict.dx));
    state_.eventData().setEventData("swipe_dy", base::Value(verdict.dy));
    for (const OnEvent& event : events) {
        if (!verdict.firesFor(event.name)) continue;
        if (!verdict.passesQualifier(event.qualifier ? std::optional<std::string_view>(*event.qualifier)
                                                     : std::nullopt))
            continue;
        state_.handleEvent(event.name, nullptr, &event.statements);
    }
    for (const HypermediaAction& action : actions)
        if (verdict.firesFor(action.trigger)) state_.handleEvent(action.trigger, &action, nullptr);
}

void TalvoWidgetGestures::firePhase(std::string_view phase, toolkit::Offset focal, int pointers,
                                    const TalvoGestureHandlers& h, double scale, double rotation, double velocity) {
    state_.eventData().setEventData("scale", base::Value(scale));
    state_.eventData().setEventData("rotation", base::Value(wrapDegrees(toDegrees(rotation))));
    state_.eventData().setEventData("velocity", base::Value(velocity));
    state_.eventData().setEventData("focal_x", base::Value(focal.dx));
    state_.eventData().setEventData("focal_y", base::Value(focal.dy));
    state_.eventData().setEventData("touches", base::Value(pointers));
    state_.eventData().setEventData("phase", base::Value(std::string(phase)));
    for (std::string_view kind : {"pinch", "twist"}) {
        const std::string name = std::string(kind) + "." + std::string(phase);
        if (auto it = h.phaseExpressions.find(name); it != h.phaseExpressions.end())
            for (const std::string& expression : it->second) state_.handleEvent(name, nullptr, &expression);
        if (auto it = h.phaseActions.find(name); it != h.phaseActions.end())
            for (const HypermediaAction& action : it->second) state_.handleEvent(name, &action, nullptr);
    }
}

void TalvoWidgetGestures::fireScaleEnd(double speed, const TalvoGestureHandlers& h) {
    bool pinch = !h.pinchExpressions.empty() || !h.pinchActions.empty();
    bool twist = !h.twistExpressions.empty() || !h.twistActions.empty();
    if (pinch && twist) {
        pinch = scaleWinner(pinchScale_, pinchRotation_) == ScaleKind::pinch;
        twist = !pinch;
    }
    const double degrees = toDegrees(pinchRotation_);
    state_.eventData().setEventData("scale", base::Value(pinchScale_));
    state_.eventData().setEventData("velocity", base::Value(speed));
    state_.eventData().setEventData("rotation", base::Value(degrees));
    if (pinch) {
        for (const auto& entry : h.pinchExpressions)
            if (entry.spec.matches(pinchScale_)) state_.handleEvent("pinch", nullptr, &entry.handler);
        for (const auto& entry : h.pinchActions)
            if (entry.spec.matches(pinchScale_)) state_.handleEvent("pinch", &entry.handler, nullptr);
    }
    if (twist) {
        for (const auto& entry : h.twistExpressions)
            if (entry.spec.matches(degrees)) state_.handleEvent("twist", nullptr, &entry.handler);
        for (const auto& entry : h.twistActions)
            if (entry.spec.matches(degrees)) state_.handleEvent("twist", &entry.handler, nullptr);
    }
}

void TalvoWidgetGestures::fireTouch(std::string_view phase, const TalvoGestureHandlers& h) {
    if (h.touchEvents.empty() && h.touchActions.empty()) return;
    const toolkit::Offset focal = touch_.focal();
    state_.eventData().setEventData("touches", base::Value(static_cast<std::int64_t>(touch_.count())));
    state_.eventData().setEventData("points", base::Value(touchPointsJson(touch_.points())));
    state_.eventData().setEventData("focal_x", base::Value(focal.dx));
    state_.eventData().setEventData("focal_y", base::Value(focal.dy));
    state_.eventData().setEventData("phase", base::Value(std::string(phase)));
    publishDrawingTouch(focal);
    const std::string trigger = "touch." + std::string(phase);
    for (const OnEvent& event : h.touchEvents)
        if (!event.qualifier || *event.qualifier == phase) state_.handleEvent(trigger, nullptr, &event.statements);
    for (const HypermediaAction& action : h.touchActions)
        if (action.trigger == "touch" || action.trigger == trigger) state_.handleEvent(trigger, &action, nullptr);
}

void TalvoWidgetGestures::publishDrawingTouch(toolkit::Offset focal) {
    // A drawing tool's touches also in the drawing coordinates of its surface (none while that
    // surface is not live).
    const std::string& tag = state_.config().tagName();
    if (tag != "canvas-tool" && tag != "draw-tool") return;
    const std::string* pad = state_.config().attributes().find("_pad");
    if (!pad || pad->empty()) return;
    const auto* box = dynamic_cast<const toolkit::RenderBox*>(state_.context().findRenderObject());
    auto onDrawing = [&](toolkit::Offset local) -> std::optional<toolkit::Offset> {
        if (!box || !box->hasSize()) return std::nullopt;
        return touchOnDrawing()(*pad, box->localToGlobal(local));
    };
    std::optional<toolkit::Offset> at = onDrawing(focal);
    std::vector<std::pair<int, toolkit::Offset>> points;
    for (const auto& [pointer, position] : touch_.points())
        if (std::optional<toolkit::Offset> point = onDrawing(position)) points.emplace_back(pointer, *point);
    state_.eventData().setEventData("canvas_points", at ? base::Value(touchPointsJson(points)) : base::Value());
    state_.eventData().setEventData("canvas_x", at ? base::Value(at->dx) : base::Value());
    state_.eventData().setEventData("canvas_y", at ? base::Value(at->dy) : base::Value());
}

void TalvoWidgetGestures::touchUp(const toolkit::PointerEvent& event, bool cancelled, const TalvoGestureHandlers& h) {
    if (!touch_.beginUp(event.pointer, event.timeStamp)) return;
    fireTouch(cancelled ? "cancel" : "end", h);
    std::optional<int> fingers = touch_.endUp(event.pointer, event.timeStamp, cancelled);
    if (!fingers) return;
    const auto expressions = h.fingerExpressions.find(*fingers);
    const auto actions = h.fingerActions.find(*fingers);
    if (expressions == h.fingerExpressions.end() && actions == h.fingerActions.end()) return;
    if (!touch_.tapped(event.timeStamp)) return;
    TalvoWidgetDevice::triggerHaptic(state_.config().attributes().get("haptic"));
    const toolkit::Offset at = touch_.downFocal();
    state_.eventData().setEventData("touches", base::Value(*fingers));
    state_.eventData().setEventData("strength", base::Value(TapStrengthTracker::strength()));
    state_.eventData().setEventData("tap_x", base::Value(at.dx));
    state_.eventData().setEventData("tap_y", base::Value(at.dy));
    if (expressions != h.fingerExpressions.end())
        for (const std::string& expression : expressions->second) state_.handleEvent("click", nullptr, &expression);
    if (actions != h.fingerActions.end())
        for (const HypermediaAction& action : actions->second) state_.handleEvent("click", &action, nullptr);
}

toolkit::WidgetPtr TalvoWidgetGestures::withGestures(toolkit::WidgetPtr view) {
    auto h = std::make_shared<const TalvoGestureHandlers>(
        TalvoGestureHandlers::sort(state_.config().actions(), state_.config().attributes(), state_.config().tagName()));
    std::weak_ptr<bool> alive = state_.aliveToken();
    auto live = [this, alive] {
        auto token = alive.lock();
        return token && *token && state_.isMounted();
    };
    // The markup peek takes the long press of an element that has none of its own.
    const bool peek = ControlsConfig::showRyx() == "longpress" && !h->longPress &&
                      !BehaviorScope::switchedOff(state_.context()).contains("show-ryx");
    auto peekHandler = [this, live] {
        if (live() && !RyxPeek::ownPeekOff(state_.config().attributes())) RyxPeek::showFor(state_.context(), &state_);
    };
    if (h->plainPath()) {
        if (!peek) return view;
        toolkit::GestureDetectorArgs longPress;
        longPress.behavior = toolkit::HitTestBehavior::translucent;
        longPress.onLongPress = peekHandler;
        longPress.child = std::move(view);
        return toolkit::GestureDetector::make(std::move(longPress));
    }

    toolkit::GestureDetectorArgs gestures;
    gestures.behavior = toolkit::HitTestBehavior::translucent;
    gestures.onTapDown = [this, live](const toolkit::TapDownDetails& details) {
        if (!live()) return;
        state_.eventData().setEventData("tap_x", base::Value(details.localPosition.dx));
        state_.eventData().setEventData("tap_y", base::Value(details.localPosition.dy));
        state_.eventData().setEventData("tap_global_x", base::Value(details.globalPosition.dx));
        state_.eventData().setEventData("tap_global_y", base::Value(details.globalPosition.dy));
    };
    gestures.onTap = [this, live, h] {
        UserActivation tap;
        if (live()) runTap(*h);
    };
    if (h->doubleTap)
        gestures.onDoubleTap = [this, live, h] {
            if (!live()) return;
            UserActivation tap;
            TalvoWidgetDevice::triggerHaptic(state_.config().attributes().get("haptic"));
            runNamed("doubletap", h->doubleTapEvents, h->gestureActions);
        };
    if (h->longPress)
        gestures.onLongPress = [this, live, h] {
            if (!live()) return;
            UserActivation press;
            TalvoWidgetDevice::triggerHaptic(state_.config().attributes().get("haptic"));
            runNamed("longpress", h->longPressEvents, h->gestureActions);
        };
    if (h->drag)
        gestures.onPanUpdate = [this, live, h](const toolkit::DragUpdateDetails& details) {
            if (!live()) return;
            state_.eventData().setEventData("drag_dx", base::Value(details.delta.dx));
            state_.eventData().setEventData("drag_dy", base::Value(details.delta.dy));
            for (const OnEvent& event : h->dragEvents) state_.handleEvent("drag", nullptr, &event.statements);
            for (const HypermediaAction& action : h->gestureActions)
                if (action.trigger == "drag") state_.handleEvent("drag", &action, nullptr);
        };
    auto swipeEnd = [this, live, h](const toolkit::DragEndDetails& details) {
        if (live())
            fireSwipeEvents(details.velocity.pixelsPerSecond, h->swipeEvents, h->gestureActions, h->swipeThreshold);
    };
    if (h->drag && (h->horizontalSwipes || h->verticalSwipes)) {
        gestures.onPanEnd = swipeEnd;
    } else {
        if (h->horizontalSwipes) gestures.onHorizontalDragEnd = swipeEnd;
        if (h->verticalSwipes) gestures.onVerticalDragEnd = swipeEnd;
    }
    if (peek) gestures.onLongPress = peekHandler;
    // An element that answers long presses keeps the markup peek away from everything inside it.
    if (h->longPress) view = BehaviorScope::make({.without = {"show-ryx"}, .with = {}, .child = std::move(view)});
    gestures.child = std::move(view);
    toolkit::WidgetPtr wrapped = toolkit::GestureDetector::make(std::move(gestures));

    if (h->scaleNeeded) {
        // The eager recognizer claims the gesture as soon as a second finger is down, so a pinch
        // or twist is not taken by an enclosing scroller, drag or tap first.
        auto configure = [this, live, h](EagerScaleGestureRecognizer& scale) {
            scale.onStart = [this, live](const toolkit::ScaleStartDetails& details) {
                if (!live()) return;
                pinchScale_ = 1;
                pinchRotation_ = 0;
                pinch_ = Pinch::idle;
                pinchFocal_ = details.focalPoint;
            };
            scale.onUpdate = [this, live, h](const toolkit::ScaleUpdateDetails& details) {
                if (!live() || details.pointerCount < 2) return;
                pinchFocal_ = details.focalPoint;
                if (pinch_ == Pinch::idle) {
                    if (!scaleGestureStarts(details.scale, details.rotation)) return;
                    pinch_ = Pinch::active;
                    firePhase("start", details.focalPoint, details.pointerCount, *h, 1, 0, 0);
                }
                pinchScale_ = details.scale;
                pinchRotation_ = details.rotation;
                firePhase("move", details.focalPoint, details.pointerCount, *h, details.scale, details.rotation, 0);
            };
            scale.onEnd = [this, live, h](const toolkit::ScaleEndDetails& details) {
                if (!live()) return;
                const double speed = details.velocity.pixelsPerSecond.distance();
                if (pinch_ == Pinch::active) {
                    pinch_ = Pinch::idle;
                    firePhase("end", pinchFocal_, details.pointerCount, *h, pinchScale_, pinchRotation_, speed);
                }
                if (h->hasVerdictHandlers()) fireScaleEnd(speed, *h);
            };
        };
        wrapped = toolkit::RawGestureDetector::make(
            {.gestures = {toolkit::GestureRecognizerFactory::of<EagerScaleGestureRecognizer>(std::move(configure))},
             .behavior = toolkit::HitTestBehavior::translucent,
             .child = std::move(wrapped)});
    }

    toolkit::ListenerArgs pointer;
    pointer.behavior = toolkit::HitTestBehavior::translucent;
    pointer.onPointerDown = [this, live, h](const toolkit::PointerEvent& event) {
        TapStrengthTracker::recordDown(event);
        if (!live() || !h->touchTracking) return;
        if (touch_.empty()) touch_.clearDowns();
        touch_.addDown(event.localPosition);
        touch_.down(event.pointer, event.localPosition, event.timeStamp);
        fireTouch("start", *h);
    };
    if (h->touchTracking) {
        pointer.onPointerMove = [this, live, h](const toolkit::PointerEvent& event) {
            if (live() && touch_.move(event.pointer, event.localPosition)) fireTouch("move", *h);
        };
        pointer.onPointerUp = [this, live, h](const toolkit::PointerEvent& event) {
            if (live()) touchUp(event, false, *h);
        };
        pointer.onPointerCancel = [this, live, h](const toolkit::PointerEvent& event) {
            if (live()) touchUp(event, true, *h);
        };
    }
    pointer.child = std::move(wrapped);
    return toolkit::Listener::make(std::move(pointer));
}

bool TalvoWidgetGestures::scaleGestureStarts(double scale, double rotationRadians) {
    return std::abs(scale - 1) >= 0.1 || std::abs(wrapDegrees(toDegrees(rotationRadians))) >= 20;
}

} // namespace talvoapps
