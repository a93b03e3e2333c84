#pragma once

// Drags: vertical, horizontal and pan (free) drags start once the pointer has moved past the
// slop along their axis (the pan slop in any direction). Updates carry the delta since the
// last update; the end carries the release velocity from a velocity tracker (zero unless it is
// a fling: fast and far enough), clamped to the maximum fling speed.

#include "toolkit/gestures/recognizer.h"
#include "toolkit/gestures/velocity_tracker.h"

#include <functional>
#include <map>

namespace toolkit {

struct DragDownDetails {
    Offset globalPosition;
    Offset localPosition;
};

struct DragStartDetails {
    Offset globalPosition;
    Offset localPosition;
    std::chrono::microseconds sourceTimeStamp{0};
    PointerDeviceKind kind = PointerDeviceKind::touch;
};

struct DragUpdateDetails {
    Offset delta;                       ///< since the last update (global coordinates)
    std::optional<double> primaryDelta; ///< along the axis, for vertical/horizontal drags
    Offset globalPosition;
    Offset localPosition;
    std::chrono::microseconds sourceTimeStamp{0};
};

struct DragEndDetails {
    Velocity velocity;
    std::optional<double> primaryVelocity;
    Offset globalPosition;
    Offset localPosition;
};

enum class DragAxis { vertical, horizontal, free };

class DragGestureRecognizer : public OneSequenceGestureRecognizer {
public:
    explicit DragGestureRecognizer(DragAxis axis);
    ~DragGestureRecognizer() override;

    std::function<void(const DragDownDetails&)> onDown;
    std::function<void(const DragStartDetails&)> onStart;
    std::function<void(const DragUpdateDetails&)> onUpdate;
    std::function<void(const DragEndDetails&)> onEnd;
    std::function<void()> onCancel;

    double minFlingDistance = -1; ///< negative: the slop of the device
    double minFlingVelocity = -1; ///< negative: kMinFlingVelocity
    double maxFlingVelocity = -1; ///< negative: kMaxFlingVelocity

    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;
    void dispose() override;

    DragAxis axis() const { return axis_; }

protected:
    bool isPointerAllowed(const PointerEvent& down) const override;
    void addAllowedPointer(const PointerEvent& down) override;
    void handleEvent(const PointerEvent& event) override;
    void didStopTrackingLastPointer(int pointer) override;

private:
    enum class State { ready, possible, accepted };

    bool hasSufficientDistanceToAccept(PointerDeviceKind kind) const;
    double primaryValueOf(Offset value) const;
    Offset axisOnly(Offset value) const;
    void giveUpPointer(int pointer);
    void checkEnd(int pointer);

    DragAxis axis_;
    State state_ = State::ready;
    Offset initialPosition_;
    Offset initialLocalPosition_;
    Offset lastPosition_;
    Offset lastLocalPosition_;
    Offset pendingDelta_;
    PointerDeviceKind kind_ = PointerDeviceKind::touch;
    std::chrono::microseconds lastTimeStamp_{0};
    std::map<int, VelocityTracker> velocityTrackers_;
    int activePointer_ = -1;
};

class VerticalDragGestureRecognizer : public DragGestureRecognizer {
public:
    VerticalDragGestureRecognizer() : DragGestureRecognizer(DragAxis::vertical) {}
};

class HorizontalDragGestureRecognizer : public DragGestureRecognizer {
public:
    HorizontalDragGestureRecognizer() : DragGestureRecognizer(DragAxis::horizontal) {}
};

class PanGestureRecognizer : public DragGestureRecognizer {
public:
    PanGestureRecognizer() : DragGestureRecognizer(DragAxis::free) {}
};

} // namespace toolkit
