/*
 * Recognizes two taps in close succession by tracking each pressed pointer and putting off the
 * arena result of the first tap. A press enters the arena and routes its events to handleEvent,
 * where an up event registers the first or the second tap. The first starts the timer and holds
 * its arena; the second accepts both entries and reports the double tap. Too much movement, a
 * cancel, a lost arena or the timeout ends in reject or reset, which reject the entries and
 * release the hold.
 */
#include "toolkit/gestures/double_tap.h"

#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/gestures/gesture_constants.h"

namespace toolkit {

DoubleTapGestureRecognizer::DoubleTapGestureRecognizer() = default;
DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer() = default;

bool DoubleTapGestureRecognizer::isPointerAllowed(const PointerEvent& down) const {
    if (!GestureRecognizer::isPointerAllowed(down)) return false;
    if (!firstTap_ && down.buttons != kPrimaryButton) return false;
    return onDoubleTapDown || onDoubleTap || onDoubleTapCancel;
}

void DoubleTapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
    // A second tap too far away ends the wait at once, so the first one counts as a single tap
    // now; the new one may start a double tap of its own.
    if (firstTap_ && (down.position - firstTap_->initialPosition).distance() > kDoubleTapSlop) reset();
    // The reset above may have cleared firstTap_, so the button test that isPointerAllowed skipped
    // while a first tap was waiting is made here.
    if (!firstTap_ && down.buttons != kPrimaryButton) return;
    // The timeout limits the time from the first up to the next down; how long the second press
    // lasts is not limited by it.
    doubleTapTimer_.cancel();
    trackTap(down);
}

void DoubleTapGestureRecognizer::trackTap(const PointerEvent& down) {
    Tracker t;
    t.pointer = down.pointer;
    t.initialPosition = down.position;
    t.entry = binding().arena().add(down.pointer, this);
    t.routed = true;
    trackers_[down.pointer] = t;
    binding().pointerRouter().addRoute(
        down.pointer, this, [this](const PointerEvent& e) { handleEvent(e); }, down.transform);
    if (firstTap_ && onDoubleTapDown)
        onDoubleTapDown(TapDownDetails{down.position, down.localPosition, down.deviceKind});
}

DoubleTapGestureRecognizer::Tracker* DoubleTapGestureRecognizer::find(int pointer) {
    auto it = trackers_.find(pointer);
    return it == trackers_.end() ? nullptr : &it->second;
}

void DoubleTapGestureRecognizer::handleEvent(const PointerEvent& event) {
    Tracker* tracker = find(event.pointer);
    if (!tracker) return;
    switch (event.kind) {
    case PointerEventKind::up:
        if (!firstTap_) registerFirstTap(event.pointer);
        else registerSecondTap(event.pointer);
        break;
    case PointerEventKind::move:
        if ((event.position - tracker->initialPosition).distance() > kDoubleTapTouchSlop) reject(event.pointer);
        break;
    case PointerEventKind::cancel: reject(event.pointer); break;
    default: break;
    }
}

void DoubleTapGestureRecognizer::freeze(Tracker& tracker) {
    // The flag keeps a tracker's route from being removed twice.
    if (!tracker.routed) return;
    tracker.routed = false;
    binding().pointerRouter().removeRoute(tracker.pointer, this);
}

void DoubleTapGestureRecognizer::registerFirstTap(int pointer) {
    doubleTapTimer_.start(kDoubleTapTimeout, [this] { reset(); });
    Tracker tracker = trackers_[pointer];
    binding().arena().hold(pointer);
    freeze(tracker);
    trackers_.erase(pointer);
    clearTrackers();
    firstTap_ = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(int pointer) {
    Tracker second = trackers_[pointer];
    Tracker first = *firstTap_;
    firstTap_.reset();
    doubleTapTimer_.cancel();
    freeze(second);
    trackers_.erase(pointer);
    clearTrackers();
    // Accepting comes before the release, since a released arena could otherwise go to another
    // member.
    first.entry.resolve(GestureDisposition::accepted);
    binding().arena().release(first.pointer);
    second.entry.resolve(GestureDisposition::accepted);
    if (onDoubleTap) onDoubleTap();
}

void DoubleTapGestureRecognizer::reject(int pointer) {
    auto it = trackers_.find(pointer);
    if (it != trackers_.end()) {
        Tracker tracker = it->second;
        // Erased before its entry is resolved, so a rejectGesture call made meanwhile finds no
        // tracker for this pointer.
        trackers_.erase(it);
        freeze(tracker);
        tracker.entry.resolve(GestureDisposition::rejected);
    }
    if (!firstTap_) return;
    if (firstTap_->pointer == pointer) {
        reset();
        return;
    }
    // A later press failed while the first tap was waiting. If no other press is left, the reset
    // that follows finds trackers_ empty and does not report the cancel again.
    if (onDoubleTapCancel) onDoubleTapCancel();
    if (trackers_.empty()) reset();
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
    if (find(pointer) || (firstTap_ && firstTap_->pointer == pointer)) reject(pointer);
}

void DoubleTapGestureRecognizer::reset() {
    doubleTapTimer_.cancel();
    if (firstTap_) {
        // A timeout without a second press ends silently; the cancel is reported just when another
        // press is under way.
        if (!trackers_.empty() && onDoubleTapCancel) onDoubleTapCancel();
        Tracker first = *firstTap_;
        firstTap_.reset();
        first.entry.resolve(GestureDisposition::rejected);
        binding().arena().release(first.pointer);
    }
    clearTrackers();
}

void DoubleTapGestureRecognizer::clearTrackers() {
    // The map is moved out first, so calls made while entries are resolved cannot change the one
    // being iterated.
    std::map<int, Tracker> trackers = std::move(trackers_);
    trackers_.clear();
    for (auto& [pointer, tracker] : trackers) {
        freeze(tracker);
        tracker.entry.resolve(GestureDisposition::rejected);
    }
}

void DoubleTapGestureRecognizer::dispose() {
    reset();
    GestureRecognizer::dispose();
}

} // namespace toolkit
