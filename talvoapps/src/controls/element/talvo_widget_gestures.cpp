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

// Wires an element's gesture handlers to recognizers at each build and turns what they report into
// event data followed by host_.handleEvent calls. withGestures sorts the handlers into one shared
// set, then nests a tap, press and drag detector inside an optional scale recognizer inside a raw
// pointer listener. The listener records each pointer down for the tap strength and feeds touch_,
// which runTap consults to leave taps with several fingers to touchUp. Pinch progress is kept in
// members between the scale callbacks. Taps pass through confirmThen, so their handlers may run
// later than the tap itself.
base::Hook<TapStrengthTracker::Hooks>& TapStrengthTracker::hooks() {
    static base::Hook<Hooks> hook("TapStrengthTracker");
    return hook;
}

// Replaces the previous down, whichever element it came from, as lastDown is one static value
// shared by all. strength has to be read before another down is recorded.
void TapStrengthTracker::recordDown(const toolkit::PointerEvent& event) {
    lastDown() = TapDown{.at = event.timeStamp,
                         .radius = event.radiusMajor,
                         .pressure = event.pressure,
                         .pressureMin = event.pressureMin,
                         .pressureMax = event.pressureMax};
    if (const auto& down = hooks()->down) down(*lastDown());
}

// Gives 0 when no pointer has gone down yet or no scoring hook is installed. A score outside the
// range is clamped, so 130 becomes 100 and -5 becomes 0.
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

// The search starts at the enclosing element, so it never returns this one, and with nested
// "navigate" elements the innermost wins.
TalvoWidgetGestures* TalvoWidgetGestures::navigateAncestor() {
    for (TalvoWidgetGestures* gestures = host_.enclosingGestures(); gestures;
         gestures = gestures->host_.enclosingGestures())
        if (gestures->host_.config().tagName() == "navigate") return gestures;
    return nullptr;
}

// Without a confirmation in the attributes, fn runs before this returns. Otherwise it runs from
// the answer, possibly much later, so fn must own what it uses; it is dropped if the answer is no
// or the element has gone or been unmounted meanwhile.
void TalvoWidgetGestures::confirmThen(std::function<void()> fn) {
    std::optional<RyxConfirmSpec> spec = RyxConfirmSpec::parse(host_.config().attributes(), host_.config().tagName());
    if (!spec) {
        fn();
        return;
    }
    // Stays empty while the element has no laid-out box, and the question is then asked without an
    // anchor.
    std::optional<toolkit::Rect> anchor;
    if (auto* box = dynamic_cast<toolkit::RenderBox*>(host_.context().findRenderObject()); box && box->hasSize())
        anchor = toolkit::globalRectOf(host_.context());
    std::weak_ptr<bool> alive = host_.aliveToken();
    RyxConfirm::ask(host_.context(),
                    spec->withText([this](std::string_view text) { return host_.resolveVarsInString(text); }), anchor,
                    [this, alive, fn = std::move(fn)](bool confirmed) {
                        auto live = alive.lock();
                        // The person's answer to the confirmation is their tap.
                        UserActivation answer;
                        if (confirmed && live && *live && host_.isMounted()) fn();
                    });
}

// Called on a "navigate" element when a tap inside it ran no action of its own. Only the first
// action in the list is triggered, after the "@click" expression, and this element's own
// confirmation is asked before both.
void TalvoWidgetGestures::triggerDefaultAction() {
    confirmThen([this] {
        if (const std::string* click = host_.config().attributes().find("@click"))
            host_.handleEvent("click", nullptr, click);
        if (!host_.config().actions().empty()) host_.handleTrigger(host_.config().actions().front());
    });
}

void TalvoWidgetGestures::runTap(const TalvoGestureHandlers& h) {
    // A touch that had two or more fingers down belongs to the finger-count handlers in touchUp,
    // so it does not also count as a plain tap.
    if (h.touchTracking && touch_.maxTouches() >= 2) return;
    TalvoWidgetDevice::triggerHaptic(host_.config().attributes().get("haptic"));
    // Read before the confirmation, because a down recorded while the question is open would
    // replace the one that made this tap. The bands below are matched against this saved number.
    const double strength = TapStrengthTracker::strength();
    host_.eventData().setEventData("strength", base::Value(strength));
    // The callback can outlive the caller's reference to h, so it shares ownership of a copy.
    auto handlers = std::make_shared<const TalvoGestureHandlers>(h);
    confirmThen([this, handlers, strength] {
        const TalvoGestureHandlers& g = *handlers;
        // Set only by actions. Expressions do not count, so a tap on an element with just "@click"
        // still reaches the enclosing "navigate", and so does one whose strength matches no action
        // band.
        bool ranAction = false;
        if (const std::string* click = host_.config().attributes().find("@click"))
            host_.handleEvent("click", nullptr, click);
        for (const OnEvent& event : g.plainTapEvents) host_.handleEvent("click", nullptr, &event.statements);
        for (const auto& band : g.bandExpressions)
            if (band.spec.matches(strength)) host_.handleEvent("click", nullptr, &band.handler);
        for (const auto& band : g.bandActions) {
            if (!band.spec.matches(strength)) continue;
            host_.handleEvent("click", &band.handler, nullptr);
            ranAction = true;
        }
        for (const HypermediaAction& action : g.gestureActions) {
            if (!TalvoGestureHandlers::isPlainTapAction(action)) continue;
            host_.handleEvent("click", &action, nullptr);
            ranAction = true;
        }
        // A "navigate" element does not pass its own tap on to another "navigate" around it.
        if (!ranAction && host_.config().tagName() != "navigate")
            if (TalvoWidgetGestures* navigate = navigateAncestor()) navigate->triggerDefaultAction();
    });
}

// Expects events already sorted for this trigger, while actions may be the mixed gesture list and
// are filtered here. Expressions run before actions.
void TalvoWidgetGestures::runNamed(std::string_view trigger, const std::vector<OnEvent>& events,
                                   const std::vector<HypermediaAction>& actions) {
    for (const OnEvent& event : events) host_.handleEvent(trigger, nullptr, &event.statements);
    for (const HypermediaAction& action : actions)
        if (action.trigger == trigger) host_.handleEvent(trigger, &action, nullptr);
}

void TalvoWidgetGestures::fireSwipeEvents(toolkit::Offset velocity, const std::vector<OnEvent>& events,
                                          const std::vector<HypermediaAction>& actions, double threshold) {
    // The verdict is published even if no handler matches. It then decides by name which handlers
    // the direction and speed allow; expressions must also pass their qualifier, which actions are
    // not asked for.
    const SwipeVerdict verdict = classifySwipe(velocity, threshold);
    host_.eventData().setEventData("swipe_angle", base::Value(verdict.angle));
    host_.eventData().setEventData("swipe_speed", base::Value(verdict.speed));
    host_.eventData().setEventData("swipe_dx", base::Value(verdict.dx));
    host_.eventData().setEventData("swipe_dy", base::Value(verdict.dy));
    for (const OnEvent& event : events) {
        if (!verdict.firesFor(event.name)) continue;
        if (!verdict.passesQualifier(event.qualifier ? std::optional<std::string_view>(*event.qualifier)
                                                     : std::nullopt))
            continue;
        host_.handleEvent(event.name, nullptr, &event.statements);
    }
    for (const HypermediaAction& action : actions)
        if (verdict.firesFor(action.trigger)) host_.handleEvent(action.trigger, &action, nullptr);
}

void TalvoWidgetGestures::firePhase(std::string_view phase, toolkit::Offset focal, int pointers,
                                    const TalvoGestureHandlers& h, double scale, double rotation, double velocity) {
    host_.eventData().setEventData("scale", base::Value(scale));
    // The recognizer's rotation is in radians and handlers get wrapped degrees, so a quarter turn
    // of about 1.571 arrives as 90.
    host_.eventData().setEventData("rotation", base::Value(wrapDegrees(toDegrees(rotation))));
    host_.eventData().setEventData("velocity", base::Value(velocity));
    host_.eventData().setEventData("focal_x", base::Value(focal.dx));
    host_.eventData().setEventData("focal_y", base::Value(focal.dy));
    host_.eventData().setEventData("touches", base::Value(pointers));
    host_.eventData().setEventData("phase", base::Value(std::string(phase)));
    // Both kinds fire for every phase, so one gesture can run "pinch.move" and "twist.move"
    // together. The choice between pinch and twist is made only at the end, in fireScaleEnd.
    for (std::string_view kind : {"pinch", "twist"}) {
        const std::string name = std::string(kind) + "." + std::string(phase);
        if (auto it = h.phaseExpressions.find(name); it != h.phaseExpressions.end())
            for (const std::string& expression : it->second) host_.handleEvent(name, nullptr, &expression);
        if (auto it = h.phaseActions.find(name); it != h.phaseActions.end())
            for (const HypermediaAction& action : it->second) host_.handleEvent(name, &action, nullptr);
    }
}

// Runs the handlers that judge a finished gesture, from the last scale and rotation that onUpdate
// stored.
void TalvoWidgetGestures::fireScaleEnd(double speed, const TalvoGestureHandlers& h) {
    bool pinch = !h.pinchExpressions.empty() || !h.pinchActions.empty();
    bool twist = !h.twistExpressions.empty() || !h.twistActions.empty();
    // A contest is needed only when the element handles both kinds, and then exactly one of them
    // runs. With pinch handlers alone a gesture that is mostly a twist is still offered to them,
    // and their spec decides.
    if (pinch && twist) {
        pinch = scaleWinner(pinchScale_, pinchRotation_) == ScaleKind::pinch;
        twist = !pinch;
    }
    const double degrees = toDegrees(pinchRotation_);
    host_.eventData().setEventData("scale", base::Value(pinchScale_));
    host_.eventData().setEventData("velocity", base::Value(speed));
    host_.eventData().setEventData("rotation", base::Value(degrees));
    if (pinch) {
        for (const auto& entry : h.pinchExpressions)
            if (entry.spec.matches(pinchScale_)) host_.handleEvent("pinch", nullptr, &entry.handler);
        for (const auto& entry : h.pinchActions)
            if (entry.spec.matches(pinchScale_)) host_.handleEvent("pinch", &entry.handler, nullptr);
    }
    if (twist) {
        for (const auto& entry : h.twistExpressions)
            if (entry.spec.matches(degrees)) host_.handleEvent("twist", nullptr, &entry.handler);
        for (const auto& entry : h.twistActions)
            if (entry.spec.matches(degrees)) host_.handleEvent("twist", &entry.handler, nullptr);
    }
}

void TalvoWidgetGestures::fireTouch(std::string_view phase, const TalvoGestureHandlers& h) {
    // Finger-count taps also turn on touch tracking, so this can be reached with no touch handler
    // to serve; no event data is written then.
    if (h.touchEvents.empty() && h.touchActions.empty()) return;
    const toolkit::Offset focal = touch_.focal();
    host_.eventData().setEventData("touches", base::Value(static_cast<std::int64_t>(touch_.count())));
    host_.eventData().setEventData("points", base::Value(touchPointsJson(touch_.points())));
    host_.eventData().setEventData("focal_x", base::Value(focal.dx));
    host_.eventData().setEventData("focal_y", base::Value(focal.dy));
    host_.eventData().setEventData("phase", base::Value(std::string(phase)));
    publishDrawingTouch(focal);
    const std::string trigger = "touch." + std::string(phase);
    // An event without a qualifier runs in every phase, one with a qualifier only in its own.
    // Likewise an action on "touch" runs for each phase and one on "touch.end" only at the end.
    for (const OnEvent& event : h.touchEvents)
        if (!event.qualifier || *event.qualifier == phase) host_.handleEvent(trigger, nullptr, &event.statements);
    for (const HypermediaAction& action : h.touchActions)
        if (action.trigger == "touch" || action.trigger == trigger) host_.handleEvent(trigger, &action, nullptr);
}

void TalvoWidgetGestures::publishDrawingTouch(toolkit::Offset focal) {
    // A drawing tool's touches also in the drawing coordinates of its surface (none while that
    // surface is not live).
    const std::string& tag = host_.config().tagName();
    if (tag != "canvas-tool" && tag != "draw-tool") return;
    const std::string* pad = host_.config().attributes().find("_pad");
    if (!pad || pad->empty()) return;
    const auto* box = dynamic_cast<const toolkit::RenderBox*>(host_.context().findRenderObject());
    // Goes from the element's local coordinates through global ones to the drawing surface.
    // Without a laid-out box there is no position, and the surface is not asked.
    auto onDrawing = [&](toolkit::Offset local) -> std::optional<toolkit::Offset> {
        if (!box || !box->hasSize()) return std::nullopt;
        return touchOnDrawing()(*pad, box->localToGlobal(local));
    };
    std::optional<toolkit::Offset> at = onDrawing(focal);
    std::vector<std::pair<int, toolkit::Offset>> points;
    // A finger that has no position on the drawing is left out, so this list can be shorter than
    // "points".
    for (const auto& [pointer, position] : touch_.points())
        if (std::optional<toolkit::Offset> point = onDrawing(position)) points.emplace_back(pointer, *point);
    // Empty values are written when the focal point has no drawing position, so coordinates from
    // an earlier touch do not linger in the event data.
    host_.eventData().setEventData("canvas_points", at ? base::Value(touchPointsJson(points)) : base::Value());
    host_.eventData().setEventData("canvas_x", at ? base::Value(at->dx) : base::Value());
    host_.eventData().setEventData("canvas_y", at ? base::Value(at->dy) : base::Value());
}

// The lift is split in two: the "end" or "cancel" handlers run between beginUp and endUp, before
// the tracker finishes with the pointer. Only when endUp yields a finger count can a tap with
// several fingers follow.
void TalvoWidgetGestures::touchUp(const toolkit::PointerEvent& event, bool cancelled, const TalvoGestureHandlers& h) {
    if (!touch_.beginUp(event.pointer, event.timeStamp)) return;
    fireTouch(cancelled ? "cancel" : "end", h);
    std::optional<int> fingers = touch_.endUp(event.pointer, event.timeStamp, cancelled);
    if (!fingers) return;
    // The count must match exactly: with handlers for 3 fingers only, a tap with 2 finds no entry
    // and stops before the haptic or any event data.
    const auto expressions = h.fingerExpressions.find(*fingers);
    const auto actions = h.fingerActions.find(*fingers);
    if (expressions == h.fingerExpressions.end() && actions == h.fingerActions.end()) return;
    if (!touch_.tapped(event.timeStamp)) return;
    TalvoWidgetDevice::triggerHaptic(host_.config().attributes().get("haptic"));
    // The position comes from where the fingers went down, replacing any tap_x and tap_y that
    // onTapDown wrote for a single pointer.
    const toolkit::Offset at = touch_.downFocal();
    host_.eventData().setEventData("touches", base::Value(*fingers));
    host_.eventData().setEventData("strength", base::Value(TapStrengthTracker::strength()));
    host_.eventData().setEventData("tap_x", base::Value(at.dx));
    host_.eventData().setEventData("tap_y", base::Value(at.dy));
    if (expressions != h.fingerExpressions.end())
        for (const std::string& expression : expressions->second) host_.handleEvent("click", nullptr, &expression);
    if (actions != h.fingerActions.end())
        for (const HypermediaAction& action : actions->second) host_.handleEvent("click", &action, nullptr);
}

toolkit::WidgetPtr TalvoWidgetGestures::withGestures(toolkit::WidgetPtr view) {
    // Sorted afresh at each build and shared by the callbacks below, which keep this set alive for
    // as long as a recognizer holds them.
    auto h = std::make_shared<const TalvoGestureHandlers>(
        TalvoGestureHandlers::sort(host_.config().actions(), host_.config().attributes(), host_.config().tagName()));
    std::weak_ptr<bool> alive = host_.aliveToken();
    // The token is tested before host_ is touched, because the callbacks may outlive this object;
    // the order of the three tests matters.
    auto live = [this, alive] {
        auto token = alive.lock();
        return token && *token && host_.isMounted();
    };
    // The markup peek takes the long press of an element that has none of its own.
    const bool peek = ControlsConfig::showRyx() == "longpress" && !h->longPress &&
                      !BehaviorScope::switchedOff(host_.context()).contains("show-ryx");
    auto peekHandler = [this, live] {
        if (live() && !RyxPeek::ownPeekOff(host_.config().attributes())) host_.showPeek();
    };
    // No gesture handlers are needed here, so the view is returned as it is, or with just a
    // long-press detector for the peek. No listener is added either, so downs here are not
    // recorded for the tap strength.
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
        host_.eventData().setEventData("tap_x", base::Value(details.localPosition.dx));
        host_.eventData().setEventData("tap_y", base::Value(details.localPosition.dy));
        host_.eventData().setEventData("tap_global_x", base::Value(details.globalPosition.dx));
        host_.eventData().setEventData("tap_global_y", base::Value(details.globalPosition.dy));
    };
    gestures.onTap = [this, live, h] {
        // Covers the handlers that run before this callback returns. If a confirmation is shown,
        // this object is gone by the time of the answer, and confirmThen makes another.
        UserActivation tap;
        if (live()) runTap(*h);
    };
    if (h->doubleTap)
        gestures.onDoubleTap = [this, live, h] {
            if (!live()) return;
            UserActivation tap;
            TalvoWidgetDevice::triggerHaptic(host_.config().attributes().get("haptic"));
            // Passes the full action list, as runNamed picks out those with this trigger.
            runNamed("doubletap", h->doubleTapEvents, h->gestureActions);
        };
    if (h->longPress)
        gestures.onLongPress = [this, live, h] {
            if (!live()) return;
            UserActivation press;
            TalvoWidgetDevice::triggerHaptic(host_.config().attributes().get("haptic"));
            runNamed("longpress", h->longPressEvents, h->gestureActions);
        };
    if (h->drag)
        gestures.onPanUpdate = [this, live, h](const toolkit::DragUpdateDetails& details) {
            if (!live()) return;
            // Each update publishes its own delta and nothing here adds them up, so a handler that
            // wants the distance dragged has to sum them.
            host_.eventData().setEventData("drag_dx", base::Value(details.delta.dx));
            host_.eventData().setEventData("drag_dy", base::Value(details.delta.dy));
            for (const OnEvent& event : h->dragEvents) host_.handleEvent("drag", nullptr, &event.statements);
            for (const HypermediaAction& action : h->gestureActions)
                if (action.trigger == "drag") host_.handleEvent("drag", &action, nullptr);
        };
    auto swipeEnd = [this, live, h](const toolkit::DragEndDetails& details) {
        if (live())
            fireSwipeEvents(details.velocity.pixelsPerSecond, h->swipeEvents, h->gestureActions, h->swipeThreshold);
    };
    // With a drag handler the pan callbacks follow the movement, so swipes are judged when the pan
    // ends and the verdict sorts out the direction. Without one, only the axes that have swipe
    // handlers get a callback.
    if (h->drag && (h->horizontalSwipes || h->verticalSwipes)) {
        gestures.onPanEnd = swipeEnd;
    } else {
        if (h->horizontalSwipes) gestures.onHorizontalDragEnd = swipeEnd;
        if (h->verticalSwipes) gestures.onVerticalDragEnd = swipeEnd;
    }
    // peek is false when the element has a long press of its own, so this cannot replace the
    // handler set above.
    if (peek) gestures.onLongPress = peekHandler;
    // An element that answers long presses keeps the markup peek away from everything inside it.
    if (h->longPress) view = BehaviorScope::make({.without = {"show-ryx"}, .with = {}, .child = std::move(view)});
    gestures.child = std::move(view);
    toolkit::WidgetPtr wrapped = toolkit::GestureDetector::make(std::move(gestures));

    if (h->scaleNeeded) {
        // The eager recognizer claims the gesture as soon as a second finger is down, so a pinch
        // or twist is not taken by an enclosing scroller, drag or tap first.
        auto configure = [this, live, h](EagerScaleGestureRecognizer& scale) {
            // Resets what the previous gesture left. A gesture that never passes the start
            // threshold therefore ends with scale 1 and rotation 0.
            scale.onStart = [this, live](const toolkit::ScaleStartDetails& details) {
                if (!live()) return;
                pinchScale_ = 1;
                pinchRotation_ = 0;
                pinch_ = Pinch::idle;
                pinchFocal_ = details.focalPoint;
            };
            scale.onUpdate = [this, live, h](const toolkit::ScaleUpdateDetails& details) {
                // Updates with a single finger are ignored, so after one of two fingers lifts, the
                // last two-finger scale, rotation and focal point remain for the end.
                if (!live() || details.pointerCount < 2) return;
                pinchFocal_ = details.focalPoint;
                if (pinch_ == Pinch::idle) {
                    if (!scaleGestureStarts(details.scale, details.rotation)) return;
                    pinch_ = Pinch::active;
                    // The start phase reports the neutral scale 1 and rotation 0. The same update
                    // goes on to fire a move with the measured values, so each start is followed
                    // at once by a move.
                    firePhase("start", details.focalPoint, details.pointerCount, *h, 1, 0, 0);
                }
                pinchScale_ = details.scale;
                pinchRotation_ = details.rotation;
                firePhase("move", details.focalPoint, details.pointerCount, *h, details.scale, details.rotation, 0);
            };
            scale.onEnd = [this, live, h](const toolkit::ScaleEndDetails& details) {
                if (!live()) return;
                const double speed = details.velocity.pixelsPerSecond.distance();
                // An end phase fires only if a start did, so handlers see the two in pairs. The
                // focal point is the one saved by the last two-finger update.
                if (pinch_ == Pinch::active) {
                    pinch_ = Pinch::idle;
                    firePhase("end", pinchFocal_, details.pointerCount, *h, pinchScale_, pinchRotation_, speed);
                }
                // Runs even if no phase started. The specs are then matched against scale 1 and
                // rotation 0, and it comes after the "end" phase when there was one.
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
        // Comes before the liveness and tracking tests because runTap needs the strength of this
        // down even on an element that does not track touches.
        TapStrengthTracker::recordDown(event);
        if (!live() || !h->touchTracking) return;
        // The first finger of a new touch clears the down positions of the one before; later
        // fingers add to them. Clearing later would mix old positions into the focal point that
        // touchUp reports.
        if (touch_.empty()) touch_.clearDowns();
        touch_.addDown(event.localPosition);
        touch_.down(event.pointer, event.localPosition, event.timeStamp);
        fireTouch("start", *h);
    };
    // The remaining pointer callbacks serve only touch_, so an element without touch tracking
    // leaves them unset.
    if (h->touchTracking) {
        pointer.onPointerMove = [this, live, h](const toolkit::PointerEvent& event) {
            // A move fires handlers only if the tracker accepts it for this pointer.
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
