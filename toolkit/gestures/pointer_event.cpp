/*
 * Builds pointer events and maps them into a receiver's coordinates; both functions return new
 * values and leave their inputs alone.
 */
#include "toolkit/gestures/pointer_event.h"

namespace toolkit {

PointerEvent PointerEvent::transformed(const std::optional<Matrix4>& t) const {
    PointerEvent copy = *this;
    copy.transform = t;
    if (!t) {
        copy.localPosition = position;
        copy.localDelta = delta;
        return copy;
    }
    copy.localPosition = t->transformPoint(position);
    // A delta is a vector: map both ends of it and subtract so translation cancels out.
    Offset start = t->transformPoint(position - delta);
    // With a scale of 2 and a shift of 5, x = 10 and delta 3 map to 25 and 19, giving a local
    // delta of 6.
    copy.localDelta = copy.localPosition - start;
    return copy;
}

PointerEvent makePointerEvent(PointerEventKind kind, int pointer, Offset position, std::chrono::microseconds timeStamp,
                              PointerDeviceKind deviceKind, int buttons) {
    PointerEvent e;
    e.kind = kind;
    e.pointer = pointer;
    e.position = position;
    e.localPosition = position;
    e.timeStamp = timeStamp;
    e.deviceKind = deviceKind;
    // A negative value means "derive from the kind": down and move get the primary button, other
    // kinds get none. An explicit 0 is kept.
    if (buttons >= 0) {
        e.buttons = buttons;
    } else {
        bool pressed = kind == PointerEventKind::down || kind == PointerEventKind::move;
        e.buttons = pressed ? kPrimaryButton : 0;
    }
    return e;
}

} // namespace toolkit
