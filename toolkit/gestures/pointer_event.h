#pragma once

// Gestures: pointer events as the host delivers them (in root coordinates), hit testing through
// the render tree, the gesture arena and the recognizers built on it (tap, double tap, long
// press, drags, scale), mouse tracking with cursors, and the widgets that expose them.
//
// This header holds the pointer event value type. Every kind of event is one `PointerEvent`
// with a `kind`; the named subclasses (`PointerDownEvent`…) only fill in the kind, so slicing
// them into a `PointerEvent` loses nothing.

#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"

#include <chrono>
#include <optional>

namespace toolkit {

enum class PointerDeviceKind { mouse, touch, trackpad, stylus, unknown };

enum class PointerEventKind {
    down,   ///< contact made / a button pressed
    move,   ///< moved while down
    up,     ///< contact lifted / last button released
    cancel, ///< the host lost track of the pointer
    hover,  ///< a mouse moved with no button down
    enter,  ///< synthesized by the mouse tracker when a pointer enters a region
    exit,   ///< synthesized by the mouse tracker when a pointer leaves a region
    scroll, ///< a discrete or smooth scroll signal (wheel, trackpad)
};

/// Mouse button bits of `PointerEvent::buttons`.
inline constexpr int kPrimaryButton = 0x01;
inline constexpr int kSecondaryButton = 0x02;
inline constexpr int kTertiaryButton = 0x04;
inline constexpr int kBackMouseButton = 0x08;
inline constexpr int kForwardMouseButton = 0x10;

struct PointerEvent {
    PointerEventKind kind = PointerEventKind::hover;
    int pointer = 0; ///< unique per contact/button sequence
    int device = 0;  ///< the physical device (one mouse keeps its id)
    PointerDeviceKind deviceKind = PointerDeviceKind::mouse;
    int buttons = 0;                         ///< kPrimaryButton | kSecondaryButton …
    Offset position;                         ///< root coordinates (logical pixels)
    Offset localPosition;                    ///< the receiver's coordinates (== position until transformed)
    Offset delta;                            ///< movement since the last event of this pointer (root)
    Offset localDelta;                       ///< the same, in the receiver's coordinates
    std::chrono::microseconds timeStamp{0};  ///< host time of the event
    Offset scrollDelta;                      ///< scroll events: amount to scroll (logical pixels)
    double pressure = 0;                     ///< the contact's pressure, in pressureMin..pressureMax
    double pressureMin = 0, pressureMax = 0; ///< the device's pressure range; equal when it has none
    double radiusMajor = 0;                  ///< the contact's major radius (logical pixels); 0 unknown
    std::optional<Matrix4> transform;        ///< root → receiver, when transformed

    bool down() const { return kind == PointerEventKind::down || kind == PointerEventKind::move; }
    bool is(PointerEventKind k) const { return kind == k; }

    /// A copy whose local position and delta are in the coordinates `transform` maps to.
    PointerEvent transformed(const std::optional<Matrix4>& transform) const;
};

struct PointerDownEvent : PointerEvent {
    PointerDownEvent() {
        kind = PointerEventKind::down;
        buttons = kPrimaryButton;
    }
};
struct PointerMoveEvent : PointerEvent {
    PointerMoveEvent() {
        kind = PointerEventKind::move;
        buttons = kPrimaryButton;
    }
};
struct PointerUpEvent : PointerEvent {
    PointerUpEvent() { kind = PointerEventKind::up; }
};
struct PointerCancelEvent : PointerEvent {
    PointerCancelEvent() { kind = PointerEventKind::cancel; }
};
struct PointerHoverEvent : PointerEvent {
    PointerHoverEvent() { kind = PointerEventKind::hover; }
};
struct PointerEnterEvent : PointerEvent {
    PointerEnterEvent() { kind = PointerEventKind::enter; }
};
struct PointerExitEvent : PointerEvent {
    PointerExitEvent() { kind = PointerEventKind::exit; }
};
struct PointerScrollEvent : PointerEvent {
    PointerScrollEvent() { kind = PointerEventKind::scroll; }
};

/// Builds an event of `kind` with the common fields set; the other fields keep defaults.
PointerEvent makePointerEvent(PointerEventKind kind, int pointer, Offset position,
                              std::chrono::microseconds timeStamp = {},
                              PointerDeviceKind deviceKind = PointerDeviceKind::touch, int buttons = -1);

} // namespace toolkit
