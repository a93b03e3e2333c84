/*
 * Recognizes a tap by combining two independent facts: the pointer has gone up, and the recognizer
 * has won the arena. They can come in either order, so both handlePrimaryPointer and acceptGesture
 * call checkUp, which acts only when both hold. The stored down event decides which button's
 * callbacks run, and sentTapDown_ makes sure a cancel is reported only after a down was announced.
 * reset clears all of this for the next tap.
 */
#include "toolkit/gestures/tap.h"

#include "toolkit/gestures/gesture_constants.h"

namespace toolkit {

TapGestureRecognizer::TapGestureRecognizer() {
    deadline = kPressTimeout;
    preAcceptSlopTolerance = kTouchSlop;
    postAcceptSlopTolerance = kTouchSlop;
}

TapGestureRecognizer::~TapGestureRecognizer() = default;

bool TapGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
    if (!GestureRecognizer::isPointerAllowed(down)) return false;
    if (down.buttons == kPrimaryButton) return onTapDown || onTapUp || onTap || onTapCancel;
    if (down.buttons == kSecondaryButton)
        return onSecondaryTapDown || onSecondaryTapUp || onSecondaryTap || onSecondaryTapCancel;
    return false;
}

void TapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
    if (state() == GestureRecognizerState::ready) {
        // A finished tap still waiting for its arena is dropped in favour of the new one.
        if (down_ && up_) reset();
        down_ = down;
    }
    // While a tap is in progress, a further pointer goes to the base class but leaves down_ as it
    // was, so the details keep describing the first press.
    if (down_) PrimaryPointerGestureRecognizer::addAllowedPointer(down);
}

void TapGestureRecognizer::handlePrimaryPointer(const PointerEvent& event) {
    if (event.kind == PointerEventKind::up) {
        up_ = event;
        checkUp();
    } else if (event.kind == PointerEventKind::cancel) {
        resolve(GestureDisposition::rejected);
        // If the rejection already ran rejectGesture, reset has cleared sentTapDown_, and the
        // cancel is not reported twice.
        if (sentTapDown_) checkCancel();
        reset();
    } else if (event.kind == PointerEventKind::move && down_ && event.buttons != down_->buttons) {
        // A second button joined: no longer a plain tap.
        resolve(GestureDisposition::rejected);
        if (primaryPointer()) stopTrackingPointer(*primaryPointer());
    }
}

void TapGestureRecognizer::acceptGesture(int pointer) {
    PrimaryPointerGestureRecognizer::acceptGesture(pointer);
    if (!primaryPointer() || pointer != *primaryPointer()) return;
    // A quick tap can win before the deadline has announced it, so the down goes out here first;
    // checkUp then finds the up already stored, or waits for it.
    checkDown();
    wonArenaForPrimaryPointer_ = true;
    checkUp();
}

void TapGestureRecognizer::rejectGesture(int pointer) {
    PrimaryPointerGestureRecognizer::rejectGesture(pointer);
    if (!primaryPointer() || pointer != *primaryPointer()) return;
    if (sentTapDown_) checkCancel();
    reset();
}

void TapGestureRecognizer::checkDown() {
    // Reached from both the deadline and the win; the flag lets only the first of them announce
    // the down.
    if (sentTapDown_ || !down_) return;
    TapDownDetails details{down_->position, down_->localPosition, down_->deviceKind};
    sentTapDown_ = true;
    if (down_->buttons == kPrimaryButton) {
        if (onTapDown) onTapDown(details);
    } else if (down_->buttons == kSecondaryButton) {
        if (onSecondaryTapDown) onSecondaryTapDown(details);
    }
}

void TapGestureRecognizer::checkUp() {
    if (!wonArenaForPrimaryPointer_ || !up_ || !down_) return;
    // Details and buttons are copied out because reset empties down_ and up_ before the callbacks
    // use them.
    TapUpDetails details{up_->position, up_->localPosition, down_->deviceKind};
    int buttons = down_->buttons;
    reset(); // before the callbacks, which may start a new gesture
    if (buttons == kPrimaryButton) {
        if (onTapUp) onTapUp(details);
        if (onTap) onTap();
    } else if (buttons == kSecondaryButton) {
        if (onSecondaryTapUp) onSecondaryTapUp(details);
        if (onSecondaryTap) onSecondaryTap();
    }
}

void TapGestureRecognizer::checkCancel() {
    int buttons = down_ ? down_->buttons : kPrimaryButton;
    if (buttons == kPrimaryButton) {
        if (onTapCancel) onTapCancel();
    } else if (buttons == kSecondaryButton) {
        if (onSecondaryTapCancel) onSecondaryTapCancel();
    }
}

void TapGestureRecognizer::reset() {
    sentTapDown_ = false;
    wonArenaForPrimaryPointer_ = false;
    up_.reset();
    down_.reset();
}

} // namespace toolkit
