#pragma once

// Long press: the pointer stays down, within the touch slop, for 500 ms. Moving beyond the
// slop before then gives up; after acceptance the pointer may move freely (reported as move
// updates) until it is lifted.

#include "toolkit/gestures/recognizer.h"
#include "toolkit/gestures/velocity_tracker.h"

#include <functional>

namespace toolkit {

struct LongPressStartDetails {
    Offset globalPosition;
    Offset localPosition;
};

struct LongPressMoveUpdateDetails {
    Offset globalPosition;
    Offset localPosition;
    Offset offsetFromOrigin;
};

struct LongPressEndDetails {
    Offset globalPosition;
    Offset localPosition;
    Velocity velocity;
};

class LongPressGestureRecognizer : public PrimaryPointerGestureRecognizer {
public:
    explicit LongPressGestureRecognizer(std::chrono::milliseconds duration = std::chrono::milliseconds(500));
    ~LongPressGestureRecognizer() override;

    std::function<void(const LongPressStartDetails&)> onLongPressDown;
    std::function<void()> onLongPressCancel;
    std::function<void()> onLongPress;
    std::function<void(const LongPressStartDetails&)> onLongPressStart;
    std::function<void(const LongPressMoveUpdateDetails&)> onLongPressMoveUpdate;
    std::function<void()> onLongPressUp;
    std::function<void(const LongPressEndDetails&)> onLongPressEnd;
    std::function<void(const LongPressStartDetails&)> onSecondaryLongPressStart;
    std::function<void()> onSecondaryLongPress;
    std::function<void(const LongPressEndDetails&)> onSecondaryLongPressEnd;

    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent& down) const override;
    void addAllowedPointer(const PointerEvent& down) override;
    void handlePrimaryPointer(const PointerEvent& event) override;
    void didExceedDeadline() override;
    void resolve(GestureDisposition disposition) override;

private:
    void checkStart();
    void checkEnd(const PointerEvent& up);
    void reset();
    void checkCancel();

    bool longPressAccepted_ = false;
    bool cancelPending_ = false; // a down was reported and neither start nor cancel followed
    int buttons_ = 0;
    VelocityTracker velocity_;
};

} // namespace toolkit
