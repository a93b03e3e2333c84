#pragma once

// Scrollable: owns the scroll position of one scroll view (made by its controller, if any),
// turns drags along its axis into position drags and their release into a ballistic motion,
// applies mouse-wheel and trackpad scroll signals, and dispatches the position's scroll
// notifications from its place in the element tree. The viewport it shows is built by
// `viewportBuilder` from the position. Scrollables nested on one axis chain: a drag, wheel or
// fling the inner one cannot take goes on to the nearest enclosing one on that axis, and a
// wheel goes to the innermost view under the pointer that can still move its way.

#include "toolkit/animation/ticker_provider.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>

namespace toolkit {

class RenderBox;
class ScrollableState;

using ViewportBuilder = std::function<WidgetPtr(BuildContext&, const ScrollPositionPtr&)>;

struct ScrollableArgs {
    KeyPtr key;
    Axis axis = Axis::vertical;
    std::shared_ptr<ScrollController> controller;
    /// Applied over ClampingScrollPhysics (null: clamping).
    ScrollPhysicsPtr physics;
    ViewportBuilder viewportBuilder;
};

class Scrollable final : public StatefulWidgetOf<Scrollable, ScrollableArgs, ScrollableState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    /// The physics a Scrollable with `physics` uses.
    static ScrollPhysicsPtr effectivePhysics(const ScrollPhysicsPtr& physics);
    /// Scrolls every scrollable around `context` so that its box shows, placed at `alignment`
    /// (0: at the start of the viewport, 1: at its end), at once or over `duration`.
    static void ensureVisible(const BuildContext& context, double alignment = 0, Duration duration = Duration{0},
                              Curve curve = Curves::ease);
    /// The scroll offset of `state`'s position that puts `box` at `alignment` of its viewport (0:
    /// the box's leading edge at the viewport's leading edge, 1: its trailing edge at the
    /// viewport's trailing edge), not clamped to the extents; none while the box or the viewport
    /// is not laid out, or the box is not inside the viewport.
    static std::optional<double> offsetToReveal(const ScrollableState& state, const RenderBox& box,
                                                double alignment = 0);
};

class ScrollableState final : public TickerProviderStateMixin<Scrollable> {
public:
    /// The state of the nearest Scrollable above `context`, or null.
    static ScrollableState* maybeOf(const BuildContext& context);

    const ScrollPositionPtr& position() const { return position_; }

    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

private:
    void makePosition(double pixels, bool keepPixels);
    void dropPosition();

    ScrollPositionPtr position_;
    bool dragging_ = false; ///< a drag recognised on this view is under way
};

} // namespace toolkit
