/*
 * Turns pointer events that hit a render box into calls of optional callbacks. Both concrete boxes
 * share the sizing of RenderHitArea, which defers to the child when there is one and otherwise
 * claims the finite part of the available space. Events from hit testing enter through
 * handleEvent, while enter and exit come through separate handlers that first convert the event
 * into the box's own coordinates. An unset callback is skipped.
 */
#include "toolkit/gestures/render_pointer_listener.h"

#include "toolkit/foundation/matrix4.h"

#include <cmath>

namespace toolkit {

namespace {

Size sizeWithoutChild(const BoxConstraints& constraints) {
    // A childless listener fills what it is given (a hit area), but never infinitely.
    Size biggest = constraints.biggest();
    // An unbounded axis becomes 0 before constraining, so the minimum still applies: with a width
    // up to 300, an unbounded height and a minimum height of 20, the result is 300 x 20.
    return constraints.constrain(
        Size{std::isfinite(biggest.width) ? biggest.width : 0, std::isfinite(biggest.height) ? biggest.height : 0});
}

} // namespace

RenderPointerListener::RenderPointerListener(HitTestBehavior behavior, std::unique_ptr<RenderBox> child)
    : RenderHitArea(behavior, std::move(child)) {}

RenderPointerListener::~RenderPointerListener() = default;

Size RenderHitArea::computeDryLayout(const BoxConstraints& constraints) {
    return child() ? RenderProxyBoxWithHitTestBehavior::computeDryLayout(constraints) : sizeWithoutChild(constraints);
}

void RenderHitArea::performLayout() {
    if (child()) {
        RenderProxyBoxWithHitTestBehavior::performLayout();
        return;
    }
    setSize(sizeWithoutChild(boxConstraints()));
}

void RenderPointerListener::handleEvent(const PointerEvent& event, const HitTestEntry&) {
    const PointerEventListener* fn = nullptr;
    switch (event.kind) {
    case PointerEventKind::down: fn = &onPointerDown; break;
    case PointerEventKind::move: fn = &onPointerMove; break;
    case PointerEventKind::up: fn = &onPointerUp; break;
    case PointerEventKind::cancel: fn = &onPointerCancel; break;
    case PointerEventKind::hover: fn = &onPointerHover; break;
    case PointerEventKind::scroll: fn = &onPointerSignal; break;
    case PointerEventKind::enter:
    case PointerEventKind::exit: break;
    }
    // fn stays null for enter and exit, and may also point at an empty std::function, whose call
    // would throw; both are tested.
    if (fn && *fn) (*fn)(event);
}

RenderMouseRegion::RenderMouseRegion(HitTestBehavior behavior, std::unique_ptr<RenderBox> child)
    : RenderHitArea(behavior, std::move(child)) {}

RenderMouseRegion::~RenderMouseRegion() = default;

void RenderMouseRegion::setCursor(MouseCursor cursor) {
    if (cursor_ == cursor) return;
    cursor_ = cursor;
    // The mouse tracker reads the new cursor on its next update (after the frame).
}

void RenderMouseRegion::handleEnter(const PointerEvent& event) {
    if (onEnter) onEnter(event.transformed(getTransformTo(nullptr).inverted()));
}

void RenderMouseRegion::handleExit(const PointerEvent& event) {
    // A region can be told of an exit after it has left the tree, when it has no path to the root
    // to ask for. The exit is still reported then, with no transform.
    if (onExit) onExit(event.transformed(attached() ? getTransformTo(nullptr).inverted() : std::nullopt));
}

void RenderMouseRegion::handleEvent(const PointerEvent& event, const HitTestEntry&) {
    if (event.kind == PointerEventKind::hover && onHover) onHover(event);
}

} // namespace toolkit
