/*
 * Recognises a press held until its deadline, for the primary or secondary button.
 * addAllowedPointer prepares the state for a new press; didExceedDeadline marks it accepted and
 * fires the start callbacks, after which moves and the up are reported until reset. A release,
 * rejection or cancel before the deadline goes through checkCancel, where cancelPending_ limits
 * the cancel callback to one per press.
 */
#include "toolkit/gestures/long_press.h"

#include "toolkit/gestures/gesture_constants.h"

namespace toolkit {

LongPressGestureRecognizer::LongPressGestureRecognizer(std::chrono::milliseconds duration) {
    deadline = duration;
    preAcceptSlopTolerance = kTouchSlop;
}

LongPressGestureRecognizer::~LongPressGestureRecognizer() = default;

bool LongPressGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
    if (!GestureRecognizer::isPointerAllowed(down)) return false;
    // The comparison is exact, so primary and secondary held together are refused. A button with
    // no callbacks of its own is refused too, even when the other button has some.
    if (down.buttons == kPrimaryButton)
        return onLongPressDown || onLongPressCancel || onLongPress || onLongPressStart || onLongPressMoveUpdate ||
               onLongPressUp || onLongPressEnd;
    if (down.buttons == kSecondaryButton)
        return onSecondaryLongPressStart || onSecondaryLongPress || onSecondaryLongPressEnd;
    return false;
}

void LongPressGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
    // Sampled before the base class handles the down. Another pointer landing during a press must
    // not restart velocity tracking, replace buttons_ or rearm the pending cancel.
    bool fresh = state() == GestureRecognizerState::ready;
    PrimaryPointerGestureRecognizer::addAllowedPointer(down);
    if (!fresh) return;
    buttons_ = down.buttons;
    cancelPending_ = true;
    velocity_.reset();
    velocity_.addPosition(down.timeStamp, down.localPosition);
    if (buttons_ == kPrimaryButton && onLongPressDown)
        onLongPressDown(LongPressStartDetails{down.position, down.localPosition});
}

void LongPressGestureRecognizer::didExceedDeadline() {
    // Winning is immediate: the arena lets an accepting member win once it is closed.
    resolve(GestureDisposition::accepted);
    longPressAccepted_ = true;
    cancelPending_ = false;
    // The override below does nothing, so the base class version is called by name to carry out
    // the acceptance.
    if (primaryPointer()) PrimaryPointerGestureRecognizer::acceptGesture(*primaryPointer());
    checkStart();
}

void LongPressGestureRecognizer::acceptGesture(int pointer) {
    // Winning the arena early (say, as its only member) proves nothing: the press must still
    // last until the deadline without moving past the slop.
}

void LongPressGestureRecognizer::rejectGesture(int pointer) {
    // Noted before the base class call, because only a press that was still undecided gets a
    // cancel here.
    bool wasPossible = state() == GestureRecognizerState::possible;
    PrimaryPointerGestureRecognizer::rejectGesture(pointer);
    if (wasPossible && !longPressAccepted_ && primaryPointer() && pointer == *primaryPointer()) {
        checkCancel();
        reset();
    }
}

void LongPressGestureRecognizer::resolve(GestureDisposition disposition) {
    // Giving up on our own (moved away, lifted early) may find the arena already decided, so
    // the cancel is reported here rather than only from rejectGesture.
    if (disposition == GestureDisposition::rejected && !longPressAccepted_) checkCancel();
    PrimaryPointerGestureRecognizer::resolve(disposition);
}

void LongPressGestureRecognizer::checkCancel() {
    // Both resolve and rejectGesture can get here for one press; the flag lets only the first
    // through. A secondary press clears it without a callback.
    if (!cancelPending_) return;
    cancelPending_ = false;
    if (buttons_ == kPrimaryButton && onLongPressCancel) onLongPressCancel();
}

void LongPressGestureRecognizer::handlePrimaryPointer(const PointerEvent& event) {
    velocity_.addPosition(event.timeStamp, event.localPosition);
    if (event.kind == PointerEventKind::up) {
        // checkEnd has to run before reset, which clears the velocity samples it reads.
        if (longPressAccepted_) {
            checkEnd(event);
        } else {
            resolve(GestureDisposition::rejected);
        }
        reset();
    } else if (event.kind == PointerEventKind::cancel) {
        resolve(GestureDisposition::rejected);
        reset();
    } else if (event.kind == PointerEventKind::move && longPressAccepted_) {
        // The offset is measured from initialGlobalPosition_, not from the last move: with that at
        // (100, 200) and the pointer now at (130, 190), it is (30, -10).
        if (buttons_ == kPrimaryButton && onLongPressMoveUpdate)
            onLongPressMoveUpdate(LongPressMoveUpdateDetails{event.position, event.localPosition,
                                                             event.position - initialGlobalPosition_});
    }
}

void LongPressGestureRecognizer::checkStart() {
    LongPressStartDetails details{initialGlobalPosition_, initialLocalPosition_};
    if (buttons_ == kPrimaryButton) {
        if (onLongPressStart) onLongPressStart(details);
        if (onLongPress) onLongPress();
    } else if (buttons_ == kSecondaryButton) {
        if (onSecondaryLongPressStart) onSecondaryLongPressStart(details);
        if (onSecondaryLongPress) onSecondaryLongPress();
    }
}

void LongPressGestureRecognizer::checkEnd(const PointerEvent& up) {
    LongPressEndDetails details{up.position, up.localPosition, velocity_.getVelocity()};
    if (buttons_ == kPrimaryButton) {
        if (onLongPressEnd) onLongPressEnd(details);
        if (onLongPressUp) onLongPressUp();
    } else if (buttons_ == kSecondaryButton) {
        if (onSecondaryLongPressEnd) onSecondaryLongPressEnd(details);
    }
}

// buttons_ and cancelPending_ are left alone here; the next fresh down sets both.
void LongPressGestureRecognizer::reset() {
    longPressAccepted_ = false;
    velocity_.reset();
}

} // namespace toolkit
