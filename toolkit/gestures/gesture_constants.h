#pragma once

// Distances (logical pixels), times and speeds that tune gesture recognition.

#include "toolkit/gestures/pointer_event.h"

#include <chrono>

namespace toolkit {

inline constexpr std::chrono::milliseconds kPressTimeout{100};
inline constexpr std::chrono::milliseconds kDoubleTapTimeout{300};
inline constexpr std::chrono::milliseconds kLongPressTimeout{500};

inline constexpr double kTouchSlop = 18; ///< movement before a touch drag starts
inline constexpr double kPanSlop = kTouchSlop * 2;
inline constexpr double kScaleSlop = kTouchSlop;
inline constexpr double kDoubleTapTouchSlop = kTouchSlop;
inline constexpr double kDoubleTapSlop = 100;       ///< farthest a second tap may land
inline constexpr double kPrecisePointerHitSlop = 1; ///< mouse: drags start almost at once
inline constexpr double kPrecisePointerPanSlop = kPrecisePointerHitSlop * 2;

inline constexpr double kMinFlingVelocity = 50; ///< logical pixels per second
inline constexpr double kMaxFlingVelocity = 8000;
inline constexpr double kMinFlingDistance = kTouchSlop;

/// The slop before a drag of `kind` is recognised.
inline double computeHitSlop(PointerDeviceKind kind) {
    return kind == PointerDeviceKind::mouse ? kPrecisePointerHitSlop : kTouchSlop;
}
inline double computePanSlop(PointerDeviceKind kind) {
    return kind == PointerDeviceKind::mouse ? kPrecisePointerPanSlop : kPanSlop;
}

} // namespace toolkit
