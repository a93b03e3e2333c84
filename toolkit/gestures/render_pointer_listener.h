#pragma once

// Render boxes that receive pointer events from hit testing: a raw pointer listener (the box
// behind `Listener` and `GestureDetector`) and a mouse region (enter/exit/hover callbacks and
// a cursor, behind `MouseRegion`).

#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/gestures/mouse_tracker.h"
#include "toolkit/rendering/render_box.h"

#include <functional>

namespace toolkit {

using PointerEventListener = std::function<void(const PointerEvent&)>;

/// A hit-test-behaviour proxy that, without a child, fills the (finite) space it is given, so
/// an empty listener or region still has an area to be hit in.
class RenderHitArea : public RenderProxyBoxWithHitTestBehavior {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderHitArea>(0); }
    using RenderProxyBoxWithHitTestBehavior::RenderProxyBoxWithHitTestBehavior;

protected:
    Size computeDryLayout(const BoxConstraints& constraints) override;
    void performLayout() override;
};

class RenderPointerListener : public RenderHitArea, public HitTestTarget {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderPointerListener>(0); }
    explicit RenderPointerListener(HitTestBehavior behavior = HitTestBehavior::deferToChild,
                                   std::unique_ptr<RenderBox> child = nullptr);
    ~RenderPointerListener() override;

    PointerEventListener onPointerDown;
    PointerEventListener onPointerMove;
    PointerEventListener onPointerUp;
    PointerEventListener onPointerCancel;
    PointerEventListener onPointerHover;
    PointerEventListener onPointerSignal;

    void handleEvent(const PointerEvent& event, const HitTestEntry& entry) override;
    std::string debugName() const override { return "RenderPointerListener"; }
};

class RenderMouseRegion : public RenderHitArea, public HitTestTarget, public MouseTrackerAnnotation {
public:
    std::optional<double> paintReach() const override { return reachOfOwnClass<RenderMouseRegion>(0); }
    explicit RenderMouseRegion(HitTestBehavior behavior = HitTestBehavior::opaque,
                               std::unique_ptr<RenderBox> child = nullptr);
    ~RenderMouseRegion() override;

    PointerEventListener onEnter;
    PointerEventListener onExit;
    PointerEventListener onHover;

    MouseCursor cursor() const override { return cursor_; }
    void setCursor(MouseCursor cursor);
    void handleEnter(const PointerEvent& event) override;
    void handleExit(const PointerEvent& event) override;
    void handleEvent(const PointerEvent& event, const HitTestEntry& entry) override;
    std::string debugName() const override { return "RenderMouseRegion"; }

private:
    MouseCursor cursor_ = MouseCursor::defer;
};

} // namespace toolkit
