#pragma once

// Scale: follows every pointer down on it. The focal point is the pointers' average position,
// the scale the ratio of their average distance from it to the distance when the gesture
// started, and the rotation the turn of the line through the first two pointers (radians).
// With one pointer it behaves like a pan (scale 1, rotation 0). Pointers joining or leaving
// re-base the measurements so the reported values stay continuous.

#include "toolkit/gestures/recognizer.h"
#include "toolkit/gestures/velocity_tracker.h"

#include <functional>
#include <map>
#include <vector>

namespace toolkit {

struct ScaleStartDetails {
    Offset focalPoint;
    Offset localFocalPoint;
    int pointerCount = 0;
};

struct ScaleUpdateDetails {
    Offset focalPoint;
    Offset localFocalPoint;
    Offset focalPointDelta; ///< since the last update
    double scale = 1;
    double horizontalScale = 1;
    double verticalScale = 1;
    double rotation = 0; ///< radians, clockwise positive (y grows downwards)
    int pointerCount = 0;
};

struct ScaleEndDetails {
    Velocity velocity; ///< of the focal point
    int pointerCount = 0;
};

class ScaleGestureRecognizer : public OneSequenceGestureRecognizer {
public:
    ScaleGestureRecognizer();
    ~ScaleGestureRecognizer() override;

    std::function<void(const ScaleStartDetails&)> onStart;
    std::function<void(const ScaleUpdateDetails&)> onUpdate;
    std::function<void(const ScaleEndDetails&)> onEnd;

    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent& down) const override;
    void addAllowedPointer(const PointerEvent& down) override;
    void handleEvent(const PointerEvent& event) override;
    void didStopTrackingLastPointer(int pointer) override;

private:
    enum class State { ready, possible, accepted, started };

    struct Measure {
        Offset focal;
        double span = 0;
        double hSpan = 0;
        double vSpan = 0;
        double angle = 0;
        bool hasAngle = false;
    };

    Measure measure() const;
    void rebase();
    void advance(PointerDeviceKind kind);
    double currentScale(const Measure& m) const;

    State state_ = State::ready;
    std::map<int, Offset> positions_;
    std::map<int, Offset> localPositions_;
    std::vector<int> order_; // pointers in arrival order (rotation uses the first two)
    Measure initial_;
    Offset initialFocal_;
    Offset lastFocal_;
    double baseScale_ = 1, baseHScale_ = 1, baseVScale_ = 1, baseRotation_ = 0;
    VelocityTracker focalVelocity_;
    std::chrono::microseconds lastTime_{0};
    PointerDeviceKind kind_ = PointerDeviceKind::touch;
};

} // namespace toolkit
