/*
 * Tracks a set of pointers as one gesture and reports focal point, scale, rotation and release
 * velocity. Each move updates the position maps and goes through advance, which measures the set,
 * claims the gesture once a slop is passed, and then emits start and update callbacks. Values
 * reported are a base factor combined with the change since initial_ was measured, so when a
 * pointer joins or leaves, the factor reached is folded into the base before initial_ is measured
 * again. When the last tracked pointer stops, the end is reported and the state returns to ready.
 */
#include "toolkit/gestures/scale.h"

#include "toolkit/gestures/gesture_constants.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

ScaleGestureRecognizer::ScaleGestureRecognizer() = default;
ScaleGestureRecognizer::~ScaleGestureRecognizer() = default;

// Without a callback the recognizer stays out of the contest altogether. The button test is an
// equality, so a press with the primary and another button held is refused.
bool ScaleGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
    if (!GestureRecognizer::isPointerAllowed(down)) return false;
    return (onStart || onUpdate || onEnd) && down.buttons == kPrimaryButton;
}

// Spans are average distances from the focal point, not distances between pointers. Pointers at
// (0,0) and (100,0) give focal (50,0), span 50, hSpan 50, vSpan 0 and angle 0. An empty set
// returns the zero measure, which avoids dividing by zero.
ScaleGestureRecognizer::Measure ScaleGestureRecognizer::measure() const {
    Measure m;
    if (positions_.empty()) return m;
    for (const auto& [p, pos] : positions_) m.focal += pos;
    m.focal = m.focal / double(positions_.size());
    for (const auto& [p, pos] : positions_) {
        m.span += (pos - m.focal).distance();
        m.hSpan += std::abs(pos.dx - m.focal.dx);
        m.vSpan += std::abs(pos.dy - m.focal.dy);
    }
    double n = double(positions_.size());
    m.span /= n;
    m.hSpan /= n;
    m.vSpan /= n;
    // The angle follows arrival order rather than map order, so the line keeps its direction
    // whatever ids the pointers have.
    if (order_.size() >= 2) {
        Offset a = positions_.at(order_[0]);
        Offset b = positions_.at(order_[1]);
        m.angle = std::atan2(b.dy - a.dy, b.dx - a.dx);
        m.hasAngle = true;
    }
    return m;
}

// With a base of 1 and an initial span of 50, a span of 75 gives 1.5. A single pointer has span 0,
// so the base is returned unchanged instead of dividing by zero.
double ScaleGestureRecognizer::currentScale(const Measure& m) const {
    return initial_.span > 0 ? baseScale_ * m.span / initial_.span : baseScale_;
}

void ScaleGestureRecognizer::rebase() {
    // Keep the values reached so far and measure further changes from the new pointer set.
    Measure now = measure();
    initial_ = now;
    lastFocal_ = now.focal;
}

void ScaleGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
    startTrackingPointer(down.pointer, down.transform);
    // These values must be taken before the new pointer enters the maps: they describe how far the
    // old set got. Measured afterwards, the jump in span caused by the new finger would count as
    // scaling.
    Measure before = measure();
    double scaleSoFar = currentScale(before);
    double hSoFar = initial_.hSpan > 0 ? baseHScale_ * before.hSpan / initial_.hSpan : baseHScale_;
    double vSoFar = initial_.vSpan > 0 ? baseVScale_ * before.vSpan / initial_.vSpan : baseVScale_;
    double rotationSoFar = baseRotation_ + (before.hasAngle && initial_.hasAngle ? before.angle - initial_.angle : 0);
    positions_[down.pointer] = down.position;
    localPositions_[down.pointer] = down.localPosition;
    order_.push_back(down.pointer);
    if (state_ == State::ready) {
        state_ = State::possible;
        kind_ = down.deviceKind;
        baseScale_ = baseHScale_ = baseVScale_ = 1;
        baseRotation_ = 0;
        focalVelocity_.reset();
        rebase();
        initialFocal_ = initial_.focal;
    } else {
        baseScale_ = scaleSoFar;
        baseHScale_ = hSoFar;
        baseVScale_ = vSoFar;
        baseRotation_ = rotationSoFar;
        rebase();
        // The gesture is already won, so the late pointer is claimed at once instead of waiting
        // for movement of its own.
        if (state_ == State::accepted || state_ == State::started)
            resolvePointer(down.pointer, GestureDisposition::accepted);
    }
    lastTime_ = down.timeStamp;
}

void ScaleGestureRecognizer::handleEvent(const PointerEvent& event) {
    if (!positions_.count(event.pointer)) {
        stopTrackingIfPointerNoLongerDown(event);
        return;
    }
    if (event.kind == PointerEventKind::move) {
        positions_[event.pointer] = event.position;
        localPositions_[event.pointer] = event.localPosition;
        lastTime_ = event.timeStamp;
        advance(event.deviceKind);
        return;
    }
    if (event.kind == PointerEventKind::up || event.kind == PointerEventKind::cancel) {
        // The leaving pointer is still in the maps here, so its last contribution goes into the
        // bases before it is erased. If the scale stands at 1.5 when one of two fingers lifts,
        // baseScale_ becomes 1.5 and the remaining finger goes on reporting 1.5.
        Measure before = measure();
        baseScale_ = currentScale(before);
        baseHScale_ = initial_.hSpan > 0 ? baseHScale_ * before.hSpan / initial_.hSpan : baseHScale_;
        baseVScale_ = initial_.vSpan > 0 ? baseVScale_ * before.vSpan / initial_.vSpan : baseVScale_;
        baseRotation_ += before.hasAngle && initial_.hasAngle ? before.angle - initial_.angle : 0;
        positions_.erase(event.pointer);
        localPositions_.erase(event.pointer);
        order_.erase(std::remove(order_.begin(), order_.end(), event.pointer), order_.end());
        if (!positions_.empty()) rebase();
        // Comes last because ending the tracking of the final pointer leads to
        // didStopTrackingLastPointer, which clears the state used above.
        stopTrackingPointer(event.pointer);
    }
}

// Carries the state machine from possible through accepted to started. The call that reports the
// start returns without an update; later calls report updates.
void ScaleGestureRecognizer::advance(PointerDeviceKind kind) {
    Measure m = measure();
    focalVelocity_.addPosition(lastTime_, m.focal);
    double scale = currentScale(m);
    if (state_ == State::possible) {
        double spanDelta = std::abs(m.span - initial_.span);
        double focalDelta = (m.focal - initialFocal_).distance();
        double scaleSlop = kind == PointerDeviceKind::mouse ? kPrecisePointerHitSlop : kScaleSlop;
        // Either a change in spread or a travel of the focal point claims the gesture, so one
        // finger, whose span stays 0, can only do so by moving.
        if (spanDelta > scaleSlop || focalDelta > computePanSlop(kind)) resolve(GestureDisposition::accepted);
    }
    if (state_ == State::accepted) {
        state_ = State::started;
        lastFocal_ = m.focal;
        if (onStart) {
            Offset local = m.focal;
            if (!localPositions_.empty()) {
                local = {};
                for (const auto& [p, pos] : localPositions_) local += pos;
                local = local / double(localPositions_.size());
            }
            onStart(ScaleStartDetails{m.focal, local, int(positions_.size())});
        }
        return;
    }
    if (state_ != State::started) return;
    ScaleUpdateDetails details;
    details.focalPoint = m.focal;
    Offset local{};
    for (const auto& [p, pos] : localPositions_) local += pos;
    details.localFocalPoint = local / double(std::max<size_t>(1, localPositions_.size()));
    details.focalPointDelta = m.focal - lastFocal_;
    details.scale = scale;
    details.horizontalScale = initial_.hSpan > 0 ? baseHScale_ * m.hSpan / initial_.hSpan : baseHScale_;
    details.verticalScale = initial_.vSpan > 0 ? baseVScale_ * m.vSpan / initial_.vSpan : baseVScale_;
    details.rotation = baseRotation_ + (m.hasAngle && initial_.hasAngle ? m.angle - initial_.angle : 0);
    details.pointerCount = int(positions_.size());
    lastFocal_ = m.focal;
    if (onUpdate) onUpdate(details);
}

void ScaleGestureRecognizer::acceptGesture(int pointer) {
    if (state_ == State::possible) {
        state_ = State::accepted;
        // Reports the start right away from the current positions, without waiting for another
        // move.
        advance(kind_);
    }
}

void ScaleGestureRecognizer::rejectGesture(int pointer) {
    positions_.erase(pointer);
    localPositions_.erase(pointer);
    order_.erase(std::remove(order_.begin(), order_.end(), pointer), order_.end());
    stopTrackingPointer(pointer);
}

void ScaleGestureRecognizer::didStopTrackingLastPointer(int pointer) {
    if (state_ == State::possible) resolve(GestureDisposition::rejected);
    if (state_ == State::started && onEnd) {
        Velocity v = focalVelocity_.getVelocity();
        // Slow releases are zeroed first, because clampMagnitude would otherwise raise them to the
        // minimum fling speed; it leaves a zero velocity alone.
        if (v.pixelsPerSecond.distance() < kMinFlingVelocity) v = Velocity::zero();
        onEnd(ScaleEndDetails{v.clampMagnitude(kMinFlingVelocity, kMaxFlingVelocity), 0});
    }
    state_ = State::ready;
    positions_.clear();
    localPositions_.clear();
    order_.clear();
    initial_ = {};
}

} // namespace toolkit
