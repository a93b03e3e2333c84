/*
 * Draws a draggable thumb over a scrollable child, guided by the scroll notifications that bubble
 * up from it. Each notification at depth 0 stores the position and its metrics and rebuilds, and
 * the thumb's place and length are computed from those metrics. Dragging the thumb makes the
 * position jump, and the notifications from that jump come back through the same path and move the
 * thumb.
 */
#include "toolkit/scrolling/scrollbar.h"

#include "toolkit/painting/box_decoration.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"

#include <algorithm>

namespace toolkit {

// The thumb takes the share of the track that the viewport takes of the whole content. With a
// viewport of 400 and extents 0 to 1200, the length is 400 * 400 / 1600 = 100, and at pixels 600
// the offset is 0.5 * 300 = 150. An empty viewport or range gives an empty thumb.
Scrollbar::Thumb Scrollbar::thumbFor(double pixels, double minExtent, double maxExtent, double viewport,
                                     double minLength) {
    double range = maxExtent - minExtent;
    if (viewport <= 0 || range <= 0) return {};
    // The lower bound is capped at the viewport because `std::clamp` needs its low bound not to
    // exceed its high one. A viewport shorter than `minLength` is filled by the thumb.
    double length = std::clamp(viewport * viewport / (range + viewport), std::min(minLength, viewport), viewport);
    // Overscrolled pixels lie outside the extents; clamping keeps the thumb on its track.
    double fraction = std::clamp((pixels - minExtent) / range, 0.0, 1.0);
    return {fraction * (viewport - length), length};
}

namespace {

class ScrollbarState final : public State<Scrollbar> {
public:
    WidgetPtr build(BuildContext&) override {
        const ScrollbarArgs& a = widget().args;
        WidgetList layers{a.child};
        // Even with `thumbVisibility` set, no thumb appears until the metrics show a range to
        // scroll.
        bool show =
            (a.thumbVisibility || scrolling_ || dragging_) && metrics_.maxScrollExtent > metrics_.minScrollExtent;
        if (show) layers.push_back(thumb());
        return NotificationListener<ViewportNotification>::make({
            .onNotification = [this](const ViewportNotification& n) { return onScroll(n); },
            .child = Stack::make({.fit = StackFit::passthrough, .children = layers}),
        });
    }

private:
    WidgetPtr thumb() {
        const ScrollbarArgs& a = widget().args;
        bool vertical = metrics_.axis == Axis::vertical;
        Scrollbar::Thumb t = Scrollbar::thumbFor(metrics_.pixels, metrics_.minScrollExtent, metrics_.maxScrollExtent,
                                                 metrics_.viewportDimension, a.minThumbLength);
        BoxDecoration decoration;
        decoration.color = a.color;
        decoration.borderRadius = BorderRadius::circular(a.thickness / 2);
        GestureDetectorArgs drag{.behavior = HitTestBehavior::opaque,
                                 .child = DecoratedBox::make({.decoration = decoration})};
        // No rebuild is needed here, since the thumb is already on screen and does not look
        // different while dragged. The end of the drag does rebuild, because visibility depends on
        // the flag.
        auto onStart = [this](const DragStartDetails&) { dragging_ = true; };
        auto onUpdate = [this, t](const DragUpdateDetails& d) { dragBy(d.primaryDelta.value_or(0), t.length); };
        auto onEnd = [this](const DragEndDetails&) { setState([&] { dragging_ = false; }); };
        if (vertical) {
            drag.onVerticalDragStart = onStart;
            drag.onVerticalDragUpdate = onUpdate;
            drag.onVerticalDragEnd = onEnd;
            return Positioned::make({.top = t.offset,
                                     .right = 0,
                                     .width = a.thickness,
                                     .height = t.length,
                                     .child = GestureDetector::make(std::move(drag))});
        }
        drag.onHorizontalDragStart = onStart;
        drag.onHorizontalDragUpdate = onUpdate;
        drag.onHorizontalDragEnd = onEnd;
        return Positioned::make({.left = t.offset,
                                 .bottom = 0,
                                 .width = t.length,
                                 .height = a.thickness,
                                 .child = GestureDetector::make(std::move(drag))});
    }

    /// Moving the thumb by `delta` along its track scrolls the content proportionally.
    void dragBy(double delta, double thumbLength) {
        auto position = position_.lock();
        // The thumb can travel only the part of the viewport it does not cover. With a viewport of
        // 400, a thumb of 100 and a range of 1200, moving it by 30 scrolls by 30 * 1200 / 300 =
        // 120. A thumb that fills the track cannot move anything.
        double track = metrics_.viewportDimension - thumbLength;
        if (!position || track <= 0) return;
        double range = metrics_.maxScrollExtent - metrics_.minScrollExtent;
        double target =
            std::clamp(position->pixels() + delta * range / track, metrics_.minScrollExtent, metrics_.maxScrollExtent);
        position->jumpTo(target);
    }

    bool onScroll(const ViewportNotification& n) {
        // Other depths are ignored, so the stored position and metrics come from the same depth-0
        // notification.
        if (n.depth != 0) return false;
        bool scrolling = scrolling_;
        if (dynamic_cast<const ScrollStartNotification*>(&n) || dynamic_cast<const ScrollUpdateNotification*>(&n)) {
            // Each jump of a thumb drag sends its own end notification; ignoring it while
            // `dragging_` is set keeps this flag from dropping between two moves.
            scrolling = true;
        } else if (dynamic_cast<const ScrollEndNotification*>(&n) && !dragging_) {
            scrolling = false;
        }
        position_ = n.position;
        // Notifications of other kinds leave the scrolling flag as it was but still refresh the
        // metrics, so the thumb follows them too.
        setState([&] {
            metrics_ = n.metrics;
            scrolling_ = scrolling;
        });
        return false;
    }

    ScrollMetrics metrics_;
    std::weak_ptr<ScrollPosition> position_;
    bool scrolling_ = false;
    bool dragging_ = false;
};

} // namespace

std::unique_ptr<State<>> Scrollbar::createState() const { return std::make_unique<ScrollbarState>(); }

} // namespace toolkit
