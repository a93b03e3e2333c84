/*
 * Turns pointer movement into a drag along one axis or in both. The first pointer takes the state
 * from ready to possible, and its moves add up in pendingDelta_ until they pass the slop and the
 * recognizer claims the arena. acceptGesture then reports the start, and later moves of the active
 * pointer go to onUpdate. Pointers that are lifted, cancelled or rejected leave through
 * giveUpPointer; with the last one, checkEnd ends an accepted drag, while one still possible is
 * cancelled.
 */
#include "toolkit/gestures/drag.h"

#include "toolkit/gestures/gesture_constants.h"

#include <cmath>

namespace toolkit {

DragGestureRecognizer::DragGestureRecognizer(DragAxis axis) : axis_(axis) {}
DragGestureRecognizer::~DragGestureRecognizer() = default;

bool DragGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
    if (!GestureRecognizer::isPointerAllowed(down)) return false;
    if (down.buttons != kPrimaryButton) return false;
    return onDown || onStart || onUpdate || onEnd || onCancel;
}

double DragGestureRecognizer::primaryValueOf(Offset value) const {
    // A free drag would get dx here, so the callers handle that axis themselves.
    return axis_ == DragAxis::vertical ? value.dy : value.dx;
}

Offset DragGestureRecognizer::axisOnly(Offset value) const {
    switch (axis_) {
    case DragAxis::vertical: return {0, value.dy};
    case DragAxis::horizontal: return {value.dx, 0};
    case DragAxis::free: return value;
    }
    return value;
}

bool DragGestureRecognizer::hasSufficientDistanceToAccept(PointerDeviceKind kind) const {
    if (axis_ == DragAxis::free) return pendingDelta_.distance() > computePanSlop(kind);
    // Just the net movement along the axis counts: for a vertical drag, moves of (30, 10) and (0,
    // -8) leave 2 to compare with the slop.
    return std::abs(primaryValueOf(pendingDelta_)) > computeHitSlop(kind);
}

void DragGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
    startTrackingPointer(down.pointer, down.transform);
    velocityTrackers_[down.pointer] = VelocityTracker();
    velocityTrackers_[down.pointer].addPosition(down.timeStamp, down.localPosition);
    if (state_ != State::ready) {
        // A pointer that joins a running drag is accepted at once, but the active pointer stays
        // the same and onDown is not called again.
        if (state_ == State::accepted) resolvePointer(down.pointer, GestureDisposition::accepted);
        return;
    }
    state_ = State::possible;
    activePointer_ = down.pointer;
    kind_ = down.deviceKind;
    initialPosition_ = lastPosition_ = down.position;
    initialLocalPosition_ = lastLocalPosition_ = down.localPosition;
    pendingDelta_ = Offset::zero();
    lastTimeStamp_ = down.timeStamp;
    if (onDown) onDown(DragDownDetails{down.position, down.localPosition});
}

void DragGestureRecognizer::handleEvent(const PointerEvent& event) {
    if (state_ == State::ready) {
        stopTrackingIfPointerNoLongerDown(event);
        return;
    }
    if (event.kind == PointerEventKind::move || event.kind == PointerEventKind::up) {
        auto it = velocityTrackers_.find(event.pointer);
        // Pointers other than the active one are sampled too, so whichever is lifted last has a
        // history for the fling estimate.
        if (it != velocityTrackers_.end()) it->second.addPosition(event.timeStamp, event.localPosition);
    }
    if (event.kind == PointerEventKind::move && event.pointer == activePointer_) {
        // A change of buttons during the move gives the pointer up; if it was the last one of an
        // accepted drag, the drag ends with onEnd.
        if (event.buttons != kPrimaryButton) {
            giveUpPointer(event.pointer);
            return;
        }
        Offset delta = event.position - lastPosition_;
        lastPosition_ = event.position;
        lastLocalPosition_ = event.localPosition;
        lastTimeStamp_ = event.timeStamp;
        if (state_ == State::accepted) {
            Offset d = axisOnly(delta);
            // A move straight across the axis leaves a zero offset and sends no update.
            if (d != Offset::zero() && onUpdate) {
                DragUpdateDetails details{d, std::nullopt, event.position, event.localPosition, event.timeStamp};
                if (axis_ != DragAxis::free) details.primaryDelta = primaryValueOf(d);
                onUpdate(details);
            }
        } else {
            pendingDelta_ += delta;
            if (hasSufficientDistanceToAccept(event.deviceKind)) resolve(GestureDisposition::accepted);
        }
    }
    if (event.kind == PointerEventKind::up || event.kind == PointerEventKind::cancel) giveUpPointer(event.pointer);
}

void DragGestureRecognizer::acceptGesture(int pointer) {
    // Further pointers can be accepted during the same drag, and onStart must not run again for
    // them.
    if (state_ == State::accepted) return;
    state_ = State::accepted;
    // The movement made before acceptance is not sent as an update; the start carries the latest
    // position, and the next delta is counted from there.
    pendingDelta_ = Offset::zero();
    if (onStart) onStart(DragStartDetails{lastPosition_, lastLocalPosition_, lastTimeStamp_, kind_});
}

void DragGestureRecognizer::rejectGesture(int pointer) { giveUpPointer(pointer); }

void DragGestureRecognizer::giveUpPointer(int pointer) {
    // A pointer no longer tracked is ignored, so an up event followed by a rejection does not end
    // the drag twice.
    if (!trackedPointers().count(pointer)) return;
    // The end (or cancel) is sent by didStopTrackingLastPointer once the last pointer is gone;
    // while other pointers remain, the drag follows the next one.
    if (pointer == activePointer_ && trackedPointers().size() > 1) {
        for (int p : trackedPointers())
            if (p != pointer) {
                activePointer_ = p;
                break;
            }
    }
    // This must come before the pointer is dropped: checkEnd needs its velocity samples and the
    // accepted state, which didStopTrackingLastPointer sets back to ready.
    if (trackedPointers().size() == 1) checkEnd(pointer);
    stopTrackingPointer(pointer);
    velocityTrackers_.erase(pointer);
}

void DragGestureRecognizer::checkEnd(int pointer) {
    if (state_ != State::accepted) return;
    auto it = velocityTrackers_.find(pointer);
    DragEndDetails details;
    details.globalPosition = lastPosition_;
    details.localPosition = lastLocalPosition_;
    if (it != velocityTrackers_.end()) {
        auto estimate = it->second.getVelocityEstimate();
        // A negative limit selects the default, while 0 counts as a set value.
        double minVelocity = minFlingVelocity >= 0 ? minFlingVelocity : kMinFlingVelocity;
        double maxVelocity = maxFlingVelocity >= 0 ? maxFlingVelocity : kMaxFlingVelocity;
        double minDistance = minFlingDistance >= 0 ? minFlingDistance : computeHitSlop(kind_);
        if (estimate) {
            Offset v = axisOnly(estimate->pixelsPerSecond);
            Offset travelled = axisOnly(estimate->offset);
            // A fling needs both speed and distance above their limits, measured along the axis:
            // in a vertical drag, a velocity of (900, 10) counts as 10.
            bool isFling = v.distance() > minVelocity && travelled.distance() > minDistance;
            if (isFling) details.velocity = Velocity{v}.clampMagnitude(minVelocity, maxVelocity);
        }
    }
    if (axis_ != DragAxis::free) details.primaryVelocity = primaryValueOf(details.velocity.pixelsPerSecond);
    // Set before the callback, so code called from onEnd finds the drag already over.
    state_ = State::ready;
    if (onEnd) onEnd(details);
}

void DragGestureRecognizer::didStopTrackingLastPointer(int pointer) {
    // Still possible means the drag never started, so onCancel is sent instead of onEnd.
    if (state_ == State::possible) {
        resolve(GestureDisposition::rejected);
        if (onCancel) onCancel();
    }
    state_ = State::ready;
    activePointer_ = -1;
}

void DragGestureRecognizer::dispose() {
    velocityTrackers_.clear();
    OneSequenceGestureRecognizer::dispose();
}

} // namespace toolkit
