/*
 * Carries a recognizer from a down event through arena entry, routed events and the final win or
 * loss. addPointer filters the event and hands it to the subclass, which calls
 * startTrackingPointer to join the arena and receive later events. Routing and arena membership
 * end separately: stopTrackingPointer only removes the route, while resolve settles the arena
 * entries. The primary-pointer layer adds a state, a deadline timer and slop checks for one
 * pointer.
 */
#include "toolkit/gestures/recognizer.h"

#include "toolkit/gestures/gesture_binding.h"

namespace toolkit {

namespace {

void forgetEverywhere(GestureRecognizer* recognizer) {
    GestureBinding::forEachLive([recognizer](GestureBinding& b) {
        b.arena().forget(recognizer);
        b.pointerRouter().forget(recognizer);
    });
}

} // namespace

GestureRecognizer::~GestureRecognizer() {
    // Subclass parts are gone here, so only the shared registries are cleaned up.
    forgetEverywhere(this);
}

GestureBinding& GestureRecognizer::binding() const {
    // The stored pointer is used only while its binding is still live; otherwise the current
    // instance takes over.
    return GestureBinding::isLive(binding_) ? *binding_ : GestureBinding::instance();
}

void GestureRecognizer::addPointer(const PointerEvent& down) {
    // Set before the subclass hook runs, because startTrackingPointer takes its router and arena
    // from binding().
    binding_ = &GestureBinding::instance();
    if (!isPointerAllowed(down)) {
        handleNonAllowedPointer(down);
        return;
    }
    deviceKinds_[down.pointer] = down.deviceKind;
    addAllowedPointer(down);
}

bool GestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
    return !supportedDevice || *supportedDevice == down.deviceKind;
}

void GestureRecognizer::dispose() { forgetEverywhere(this); }

void OneSequenceGestureRecognizer::dispose() {
    resolve(GestureDisposition::rejected);
    // Iterates over a copy, since stopTrackingPointer erases from tracked_.
    for (int pointer : std::set<int>(tracked_)) stopTrackingPointer(pointer);
    entries_.clear();
    GestureRecognizer::dispose();
}

void OneSequenceGestureRecognizer::startTrackingPointer(int pointer, const std::optional<Matrix4>& transform) {
    GestureBinding& b = binding();
    b.pointerRouter().addRoute(
        pointer, this, [this](const PointerEvent& event) { handleEvent(event); }, transform);
    tracked_.insert(pointer);
    entries_[pointer] = b.arena().add(pointer, this);
}

void OneSequenceGestureRecognizer::stopTrackingPointer(int pointer) {
    // Makes repeated calls harmless, so the last-pointer callback doesn't run again for a pointer
    // already dropped.
    if (!tracked_.count(pointer)) return;
    binding().pointerRouter().removeRoute(pointer, this);
    tracked_.erase(pointer);
    if (tracked_.empty()) didStopTrackingLastPointer(pointer);
}

void OneSequenceGestureRecognizer::stopTrackingIfPointerNoLongerDown(const PointerEvent& event) {
    if (event.kind == PointerEventKind::up || event.kind == PointerEventKind::cancel)
        stopTrackingPointer(event.pointer);
}

void OneSequenceGestureRecognizer::resolve(GestureDisposition disposition) {
    // Resolving may call back into rejectGesture/acceptGesture, which may clear entries.
    std::map<int, GestureArenaEntry> entries = std::move(entries_);
    // Emptied before resolving, so a nested resolve from a callback finds no entries to settle
    // twice.
    entries_.clear();
    for (auto& [pointer, entry] : entries) entry.resolve(disposition);
}

void OneSequenceGestureRecognizer::resolvePointer(int pointer, GestureDisposition disposition) {
    auto it = entries_.find(pointer);
    if (it == entries_.end()) return;
    GestureArenaEntry entry = it->second;
    // Copied out and erased first, for the same reason as in resolve.
    entries_.erase(it);
    entry.resolve(disposition);
}

void PrimaryPointerGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
    startTrackingPointer(down.pointer, down.transform);
    // Further pointers are tracked too but don't replace the primary one. A new sequence can start
    // only after the last tracked pointer has stopped.
    if (state_ != GestureRecognizerState::ready) return;
    state_ = GestureRecognizerState::possible;
    primaryPointer_ = down.pointer;
    gestureAccepted_ = false;
    initialGlobalPosition_ = down.position;
    initialLocalPosition_ = down.localPosition;
    if (deadline) timer_.start(*deadline, [this] { didExceedDeadline(); });
}

double PrimaryPointerGestureRecognizer::globalDistanceMoved(const PointerEvent& event) const {
    // Measured in root coordinates, so a receiver's scale doesn't change the slop.
    return (event.position - initialGlobalPosition_).distance();
}

void PrimaryPointerGestureRecognizer::handleEvent(const PointerEvent& event) {
    if (state_ == GestureRecognizerState::possible && primaryPointer_ && event.pointer == *primaryPointer_) {
        bool prePast =
            !gestureAccepted_ && preAcceptSlopTolerance && globalDistanceMoved(event) > *preAcceptSlopTolerance;
        bool postPast =
            gestureAccepted_ && postAcceptSlopTolerance && globalDistanceMoved(event) > *postAcceptSlopTolerance;
        // Only moves can give up. With a tolerance of 18, going from (100, 100) to (120, 100) is
        // 20 and rejects; exactly 18 would still pass.
        if (event.kind == PointerEventKind::move && (prePast || postPast)) {
            resolve(GestureDisposition::rejected);
            stopTrackingPointer(*primaryPointer_);
        } else {
            handlePrimaryPointer(event);
        }
    }
    // Runs after the handler, so an up event is handled before the state returns to ready.
    stopTrackingIfPointerNoLongerDown(event);
}

void PrimaryPointerGestureRecognizer::acceptGesture(int pointer) {
    if (primaryPointer_ && pointer == *primaryPointer_) {
        // The deadline no longer applies once the arena is won; from here the post-accept
        // tolerance is the one checked.
        stopTimer();
        gestureAccepted_ = true;
    }
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer) {
    // Defunct keeps later events from the primary handler until every tracked pointer has stopped.
    if (primaryPointer_ && pointer == *primaryPointer_ && state_ == GestureRecognizerState::possible) {
        stopTimer();
        state_ = GestureRecognizerState::defunct;
    }
}

void PrimaryPointerGestureRecognizer::didStopTrackingLastPointer(int pointer) {
    stopTimer();
    state_ = GestureRecognizerState::ready;
}

void PrimaryPointerGestureRecognizer::dispose() {
    // The timer's callback captures `this`, so it is cancelled before the rest is torn down.
    stopTimer();
    OneSequenceGestureRecognizer::dispose();
}

} // namespace toolkit
