#pragma once

// Taps: a down and an up of one pointer that stays within the touch slop. onTapDown fires
// once the recognizer wins or after the press timeout (100 ms) while undecided; onTapUp and
// onTap fire when it has won and the pointer is up; onTapCancel when it loses after onTapDown.
// The primary button gives the onTap… callbacks, the secondary button the onSecondaryTap… ones.

#include "toolkit/gestures/recognizer.h"

#include <functional>

namespace toolkit {

struct TapDownDetails {
    Offset globalPosition;
    Offset localPosition;
    PointerDeviceKind kind = PointerDeviceKind::touch;
};

struct TapUpDetails {
    Offset globalPosition;
    Offset localPosition;
    PointerDeviceKind kind = PointerDeviceKind::touch;
};

class TapGestureRecognizer : public PrimaryPointerGestureRecognizer {
public:
    TapGestureRecognizer();
    ~TapGestureRecognizer() override;

    std::function<void(const TapDownDetails&)> onTapDown;
    std::function<void(const TapUpDetails&)> onTapUp;
    std::function<void()> onTap;
    std::function<void()> onTapCancel;
    std::function<void(const TapDownDetails&)> onSecondaryTapDown;
    std::function<void(const TapUpDetails&)> onSecondaryTapUp;
    std::function<void()> onSecondaryTap;
    std::function<void()> onSecondaryTapCancel;

    void acceptGesture(int pointer) override;
    void rejectGesture(int pointer) override;

protected:
    bool isPointerAllowed(const PointerEvent& down) const override;
    void addAllowedPointer(const PointerEvent& down) override;
    void handlePrimaryPointer(const PointerEvent& event) override;
    void didExceedDeadline() override { checkDown(); }

private:
    void checkDown();
    void checkUp();
    void checkCancel();
    void reset();

    std::optional<PointerEvent> down_;
    std::optional<PointerEvent> up_;
    bool sentTapDown_ = false;
    bool wonArenaForPrimaryPointer_ = false;
};

} // namespace toolkit
