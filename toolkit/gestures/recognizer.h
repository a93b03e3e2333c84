#pragma once

// Gesture recognizer bases. A recognizer is given each down event it may care about
// (`addPointer`), joins that pointer's arena and follows the pointer through the router until
// it wins or loses. One-sequence recognizers follow one gesture at a time; primary-pointer
// recognizers follow the first pointer and give up when it moves past a slop.

#include "toolkit/gestures/gesture_arena.h"
#include "toolkit/gestures/gesture_timer.h"
#include "toolkit/gestures/pointer_event.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace toolkit {

class GestureBinding;

class GestureRecognizer : public GestureArenaMember {
public:
    ~GestureRecognizer() override;

    /// Offers a down event; the recognizer joins the arena when it accepts this pointer.
    void addPointer(const PointerEvent& down);
    /// Leaves every arena and route. Called by the destructor too.
    virtual void dispose();

    /// Limits the recognizer to one device kind (none: all kinds).
    std::optional<PointerDeviceKind> supportedDevice;

protected:
    virtual bool isPointerAllowed(const PointerEvent& down) const;
    virtual void addAllowedPointer(const PointerEvent& down) = 0;
    virtual void handleNonAllowedPointer(const PointerEvent& down) {}
    /// The binding whose arena this recognizer joined last (the current one before that).
    GestureBinding& binding() const;

    /// Device kind of each pointer seen by addAllowedPointer.
    std::map<int, PointerDeviceKind> deviceKinds_;

private:
    GestureBinding* binding_ = nullptr;
};

class OneSequenceGestureRecognizer : public GestureRecognizer {
public:
    void acceptGesture(int pointer) override {}
    void rejectGesture(int pointer) override {}
    void dispose() override;

protected:
    virtual void handleEvent(const PointerEvent& event) = 0;
    virtual void didStopTrackingLastPointer(int pointer) = 0;

    /// Joins the pointer's arena and routes its events to handleEvent (through `transform`).
    void startTrackingPointer(int pointer, const std::optional<Matrix4>& transform);
    void stopTrackingPointer(int pointer);
    void stopTrackingIfPointerNoLongerDown(const PointerEvent& event);
    /// Accepts or rejects in the arenas of all pointers this recognizer entered.
    virtual void resolve(GestureDisposition disposition);
    void resolvePointer(int pointer, GestureDisposition disposition);
    const std::set<int>& trackedPointers() const { return tracked_; }

private:
    std::map<int, GestureArenaEntry> entries_;
    std::set<int> tracked_;
};

enum class GestureRecognizerState { ready, possible, defunct };

/// Follows the first pointer; rejects when it moves beyond `preAcceptSlopTolerance` before the
/// recognizer has won (or `postAcceptSlopTolerance` after), and calls didExceedDeadline once
/// `deadline` passes while the pointer is still down.
class PrimaryPointerGestureRecognizer : public OneSequenceGestureRecognizer {
public:
    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    void dispose() override;

    GestureRecognizerState state() const { return state_; }
    std::optional<int> primaryPointer() const { return primaryPointer_; }

protected:
    std::optional<std::chrono::milliseconds> deadline;
    std::optional<double> preAcceptSlopTolerance;
    std::optional<double> postAcceptSlopTolerance;

    void addAllowedPointer(const PointerEvent& down) override;
    void handleEvent(const PointerEvent& event) override;
    void didStopTrackingLastPointer(int pointer) override;
    virtual void handlePrimaryPointer(const PointerEvent& event) = 0;
    virtual void didExceedDeadline() {}

    Offset initialGlobalPosition_;
    Offset initialLocalPosition_;

private:
    double globalDistanceMoved(const PointerEvent& event) const;
    void stopTimer() { timer_.cancel(); }

    GestureRecognizerState state_ = GestureRecognizerState::ready;
    std::optional<int> primaryPointer_;
    bool gestureAccepted_ = false;
    GestureTimer timer_;
};

} // namespace toolkit
