#pragma once

// Pointer widgets: `Listener` (raw pointer events), `MouseRegion` (enter/exit/hover and a
// cursor), `GestureDetector`, which makes the recognizers its callbacks need (tap, double
// tap, long press, vertical/horizontal drag, pan, scale) and feeds them every pointer that
// goes down on it, and `RawGestureDetector`, which does the same for recognizers its caller
// makes (a recognizer of its own kind, such as one that claims the arena early).

#include "toolkit/gestures/double_tap.h"
#include "toolkit/gestures/drag.h"
#include "toolkit/gestures/long_press.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/gestures/render_pointer_listener.h"
#include "toolkit/gestures/scale.h"
#include "toolkit/gestures/tap.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace toolkit {

struct ListenerArgs {
    KeyPtr key;
    PointerEventListener onPointerDown;
    PointerEventListener onPointerMove;
    PointerEventListener onPointerUp;
    PointerEventListener onPointerCancel;
    PointerEventListener onPointerHover;
    PointerEventListener onPointerSignal;
    HitTestBehavior behavior = HitTestBehavior::deferToChild;
    WidgetPtr child;
};

class Listener final : public SingleChildRenderObjectWidget {
public:
    using Args = ListenerArgs;
    explicit Listener(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Listener>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    const Args args;
};

struct MouseRegionArgs {
    KeyPtr key;
    PointerEventListener onEnter;
    PointerEventListener onExit;
    PointerEventListener onHover;
    MouseCursor cursor = MouseCursor::defer;
    /// Opaque regions hide the regions behind them from the pointer.
    bool opaque = true;
    std::optional<HitTestBehavior> hitTestBehavior; ///< overrides `opaque` when set
    WidgetPtr child;
};

class MouseRegion final : public SingleChildRenderObjectWidget {
public:
    using Args = MouseRegionArgs;
    explicit MouseRegion(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const MouseRegion>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    const Args args;

private:
    HitTestBehavior behavior() const;
};

struct GestureDetectorArgs {
    KeyPtr key;
    std::function<void(const TapDownDetails&)> onTapDown;
    std::function<void(const TapUpDetails&)> onTapUp;
    std::function<void()> onTap;
    std::function<void()> onTapCancel;
    std::function<void(const TapDownDetails&)> onSecondaryTapDown;
    std::function<void(const TapUpDetails&)> onSecondaryTapUp;
    std::function<void()> onSecondaryTap;
    std::function<void()> onSecondaryTapCancel;
    std::function<void(const TapDownDetails&)> onDoubleTapDown;
    std::function<void()> onDoubleTap;
    std::function<void()> onDoubleTapCancel;
    std::function<void()> onLongPress;
    std::function<void(const LongPressStartDetails&)> onLongPressStart;
    std::function<void(const LongPressMoveUpdateDetails&)> onLongPressMoveUpdate;
    std::function<void(const LongPressEndDetails&)> onLongPressEnd;
    std::function<void()> onLongPressUp;
    std::function<void()> onLongPressCancel;
    std::function<void()> onSecondaryLongPress;
    std::function<void(const DragDownDetails&)> onVerticalDragDown;
    std::function<void(const DragStartDetails&)> onVerticalDragStart;
    std::function<void(const DragUpdateDetails&)> onVerticalDragUpdate;
    std::function<void(const DragEndDetails&)> onVerticalDragEnd;
    std::function<void()> onVerticalDragCancel;
    std::function<void(const DragDownDetails&)> onHorizontalDragDown;
    std::function<void(const DragStartDetails&)> onHorizontalDragStart;
    std::function<void(const DragUpdateDetails&)> onHorizontalDragUpdate;
    std::function<void(const DragEndDetails&)> onHorizontalDragEnd;
    std::function<void()> onHorizontalDragCancel;
    std::function<void(const DragDownDetails&)> onPanDown;
    std::function<void(const DragStartDetails&)> onPanStart;
    std::function<void(const DragUpdateDetails&)> onPanUpdate;
    std::function<void(const DragEndDetails&)> onPanEnd;
    std::function<void()> onPanCancel;
    std::function<void(const ScaleStartDetails&)> onScaleStart;
    std::function<void(const ScaleUpdateDetails&)> onScaleUpdate;
    std::function<void(const ScaleEndDetails&)> onScaleEnd;
    /// Default: deferToChild with a child, translucent without.
    std::optional<HitTestBehavior> behavior;
    /// Only this kind of device starts gestures (all when unset).
    std::optional<PointerDeviceKind> supportedDevice;
    WidgetPtr child;
};

class GestureCallbackTable;

/// Keeps only the callbacks that are set (most detectors set two or three of them), in one
/// block, and makes a recognizer when the first pointer that needs it goes down.
class GestureDetector final : public StatefulWidget {
public:
    using Args = GestureDetectorArgs;
    /// Takes the set callbacks out of `a`.
    explicit GestureDetector(Args&& a);
    ~GestureDetector() override;
    static WidgetPtr make(Args a) { return std::make_shared<const GestureDetector>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;

    const GestureCallbackTable& callbacks() const { return *callbacks_; }
    const std::optional<HitTestBehavior>& behavior() const { return behavior_; }
    const std::optional<PointerDeviceKind>& supportedDevice() const { return supportedDevice_; }
    const WidgetPtr& child() const { return child_; }

private:
    std::unique_ptr<const GestureCallbackTable> callbacks_;
    std::optional<HitTestBehavior> behavior_;
    std::optional<PointerDeviceKind> supportedDevice_;
    WidgetPtr child_;
};

/// How a `RawGestureDetector` makes one recognizer and hands it the widget's callbacks. The
/// recognizer is made once and kept across rebuilds while a factory of the same kind stays in
/// its place; `configure` runs on it at every new widget (the callbacks may capture new state).
struct GestureRecognizerFactory {
    std::type_index kind = typeid(void);
    std::function<std::unique_ptr<GestureRecognizer>()> make;
    std::function<void(GestureRecognizer&)> configure;

    /// A factory of recognizers of type `R`, default-constructed.
    template <typename R>
    static GestureRecognizerFactory of(std::function<void(R&)> configure) {
        static_assert(std::is_base_of_v<GestureRecognizer, R>);
        return {typeid(R), [] { return std::unique_ptr<GestureRecognizer>(std::make_unique<R>()); },
                [configure = std::move(configure)](GestureRecognizer& recognizer) {
                    if (configure) configure(static_cast<R&>(recognizer));
                }};
    }
};

struct RawGestureDetectorArgs {
    KeyPtr key;
    /// Offered every pointer that goes down on the detector, in this order.
    std::vector<GestureRecognizerFactory> gestures;
    /// Default: deferToChild with a child, translucent without.
    std::optional<HitTestBehavior> behavior;
    WidgetPtr child;
};

class RawGestureDetector final : public StatefulWidgetOf<RawGestureDetector, RawGestureDetectorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
