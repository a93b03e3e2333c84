/*
 * Connects one scroll position to the widget tree. The state makes the position, through the
 * controller when there is one, and wires it to dispatch notifications from this element and to
 * find the next position outwards on its axis. Build wraps the viewport in gesture and wheel
 * handlers that hold the position weakly and look it up for each event. A changed controller or
 * axis replaces the position, while changed physics are set on the existing one. The static
 * helpers work the other way, from a box inside the tree to the offset that reveals it.
 */
#include "toolkit/scrolling/scrollable.h"

#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/lazy_list.h"
#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/sliver.h"
#include "toolkit/widgets/gesture_detector.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

ScrollPhysicsPtr Scrollable::effectivePhysics(const ScrollPhysicsPtr& physics) {
    ScrollPhysicsPtr base = ClampingScrollPhysics::make();
    return physics ? physics->applyTo(base) : base;
}

// Works from the innermost scroll view outwards, and each round reveals the previous round's
// viewport in the next Scrollable. The walk ends when there is no further Scrollable or a render
// object is not a laid-out box, and it returns early when no offset can be computed.
void Scrollable::ensureVisible(const BuildContext& context, double alignment, Duration duration, Curve curve) {
    auto* box = dynamic_cast<RenderBox*>(context.findRenderObject());
    ScrollableState* state = ScrollableState::maybeOf(context);
    while (state && box && box->hasSize()) {
        const ScrollPositionPtr& position = state->position();
        RenderObject* viewport = state->context().findRenderObject();
        std::optional<double> revealed = offsetToReveal(*state, *box, alignment);
        if (!position || !viewport || !revealed) return;
        // A box near either end of the content may not reach the requested alignment, because the
        // target is held within the extents.
        double target = std::clamp(*revealed, position->minScrollExtent(), position->maxScrollExtent());
        if (duration > Duration{0}) {
            position->animateTo(target, duration, curve);
        } else {
            position->jumpTo(target);
        }
        // Then bring this scroll view itself into the views around it.
        box = dynamic_cast<RenderBox*>(viewport);
        state = ScrollableState::maybeOf(state->context());
    }
}

// Adds the box's place within the viewport to the current offset, then subtracts the free space
// that `alignment` leaves before the box. With pixels 100, leading 250, extent 50 and a viewport
// of 400, alignment 0 gives 350, and alignment 1 gives 100 + 250 - 350 = 0.
std::optional<double> Scrollable::offsetToReveal(const ScrollableState& state, const RenderBox& box, double alignment) {
    const ScrollPositionPtr& position = state.position();
    auto* viewport = dynamic_cast<RenderBox*>(state.context().findRenderObject());
    if (!position || !viewport || !viewport->hasSize() || !box.hasSize() || !box.attached()) return std::nullopt;
    bool inside = false;
    // Slivers and lazy lists place their children at layout: positions read now are at the
    // pixels that layout ran at, which a drag may have moved since.
    std::optional<double> laidOut;
    // Climbs from the box's parent to this Scrollable's own render object. Comparing positions
    // keeps a sliver viewport or lazy list of a nested scroll view from supplying its offset here.
    for (const RenderObject* at = box.parent(); at && !inside; at = at->parent()) {
        if (auto* slivers = dynamic_cast<const RenderSliverViewport*>(at); slivers && slivers->position() == position)
            laidOut = slivers->laidOutPixels();
        if (auto* list = dynamic_cast<const RenderLazyList*>(at); list && list->position() == position)
            laidOut = list->laidOutPixels();
        if (at == viewport) inside = true;
    }
    if (!inside) return std::nullopt;
    const bool vertical = position->axis() == Axis::vertical;
    const Offset at = box.localToGlobal({0, 0}, viewport);
    const double leading = vertical ? at.dy : at.dx;
    const double extent = vertical ? box.size().height : box.size().width;
    // `leading` and the offset added to it must describe the same moment, so the offset of the
    // last layout is preferred where one was recorded.
    const double pixels = laidOut.value_or(position->pixels());
    const double target = pixels + leading - alignment * (position->viewportDimension() - extent);
    if (!std::isfinite(target)) return std::nullopt;
    return target;
}

ScrollableState* ScrollableState::maybeOf(const BuildContext& context) {
    return context.findAncestorStateOfType<ScrollableState>();
}

void ScrollableState::initState() { makePosition(0, false); }

// `keepPixels` carries an old offset over to the new position. The correction does not notify, and
// it comes before the sink is set and the controller attached.
void ScrollableState::makePosition(double pixels, bool keepPixels) {
    const auto& args = widget().args;
    ScrollPhysicsPtr physics = Scrollable::effectivePhysics(args.physics);
    position_ = args.controller ? args.controller->createScrollPosition(physics, args.axis, this)
                                : std::make_shared<ScrollPosition>(physics, args.axis, 0, this);
    if (keepPixels) position_->correctPixels(pixels);
    // The position is shared and can outlive this element, so both callbacks check `mounted()`
    // before they touch the context.
    position_->notificationSink = [this](const ViewportNotification& n) {
        if (mounted()) n.dispatch(context());
    };
    position_->enclosingPosition = [this]() -> ScrollPositionPtr {
        if (!mounted()) return nullptr;
        Axis axis = widget().args.axis;
        // Scrollables on the other axis are skipped: a vertical list inside a horizontal pager
        // inside a vertical page finds the page.
        for (ScrollableState* s = maybeOf(context()); s; s = maybeOf(s->context())) {
            if (s->position() && s->position()->axis() == axis) return s->position();
        }
        return nullptr;
    };
    if (args.controller) args.controller->attach(position_);
}

void ScrollableState::dropPosition() {
    if (!position_) return;
    // Detaching needs the position, so it comes before the position is disposed and, in `dispose`,
    // before the pointer is reset.
    if (widget().args.controller) widget().args.controller->detach(*position_);
    position_->disposePosition();
}

void ScrollableState::didUpdateWidget(const Widget& oldWidget) {
    const auto& old = static_cast<const Scrollable&>(oldWidget).args;
    const auto& args = widget().args;
    if (old.controller != args.controller || old.axis != args.axis) {
        double pixels = position_->pixels();
        // `widget()` already returns the new configuration here, so the position must be detached
        // through the old widget's controller.
        if (old.controller) old.controller->detach(*position_);
        position_->disposePosition();
        // The old offset is kept only when the new widget has no controller; otherwise the offset
        // is the one the controller creates the position with.
        makePosition(pixels, !args.controller);
        return;
    }
    if (old.physics != args.physics) position_->setPhysics(Scrollable::effectivePhysics(args.physics));
}

void ScrollableState::dispose() {
    dropPosition();
    position_.reset();
}

WidgetPtr ScrollableState::build(BuildContext& context) {
    const auto& args = widget().args;
    WidgetPtr viewport = args.viewportBuilder ? args.viewportBuilder(context, position_) : nullptr;
    // The handlers hold the position weakly, so they do not extend its life, and an event that
    // arrives after it is gone does nothing.
    std::weak_ptr<ScrollPosition> weak = position_;

    // A drag this view cannot take (it does not scroll, or only partly) still belongs to it:
    // its position passes what it refuses to the enclosing scroll view on the same axis.
    auto onStart = [this, weak](const DragStartDetails&) {
        auto p = weak.lock();
        // Set even when the physics refuse the drag: later updates must still reach the position,
        // which passes them outwards without `beginDrag` having run.
        dragging_ = p != nullptr;
        if (p && p->physics()->shouldAcceptUserOffset(p->metrics())) p->beginDrag();
    };
    auto onUpdate = [this, weak](const DragUpdateDetails& d) {
        auto p = weak.lock();
        if (p && dragging_) p->updateDrag(d.primaryDelta.value_or(0));
    };
    auto onEnd = [this, weak](const DragEndDetails& d) {
        auto p = weak.lock();
        if (!p || !dragging_) return;
        // Cleared before the drag is ended, so a cancel that follows finds nothing left to end.
        dragging_ = false;
        double limit = p->physics()->maxFlingVelocity();
        // The fling speed is limited in both directions: with a limit of 8000, a release at -9500
        // becomes -8000. A missing velocity counts as 0.
        p->endDrag(std::clamp(d.primaryVelocity.value_or(0), -limit, limit));
    };
    auto onCancel = [this, weak] {
        auto p = weak.lock();
        if (p && dragging_) p->cancelDrag();
        dragging_ = false;
    };

    GestureDetectorArgs detector{.behavior = HitTestBehavior::opaque, .child = viewport};
    if (args.axis == Axis::vertical) {
        detector.onVerticalDragStart = onStart;
        detector.onVerticalDragUpdate = onUpdate;
        detector.onVerticalDragEnd = onEnd;
        detector.onVerticalDragCancel = onCancel;
    } else {
        detector.onHorizontalDragStart = onStart;
        detector.onHorizontalDragUpdate = onUpdate;
        detector.onHorizontalDragEnd = onEnd;
        detector.onHorizontalDragCancel = onCancel;
    }
    Axis axis = args.axis;
    return Listener::make({
        .onPointerSignal =
            [weak, axis](const PointerEvent& event) {
                if (event.kind != PointerEventKind::scroll) return;
                // Only the component along this view's axis counts, so a purely vertical wheel
                // movement gives a horizontal view a delta of 0.
                double delta = axis == Axis::vertical ? event.scrollDelta.dy : event.scrollDelta.dx;
                auto p = weak.lock();
                // The innermost view under the pointer that can still move that way takes the
                // wheel; what it cannot move goes on outwards.
                if (!p || !p->canScrollBy(delta)) return;
                // Nothing moves yet: the view only offers a handler to the resolver, and the
                // scroll happens if that handler is called. The position is locked again then,
                // since it may have gone in between.
                GestureBinding::instance().pointerSignalResolver().registerHandler(event,
                                                                                   [weak, delta](const PointerEvent&) {
                                                                                       if (auto p = weak.lock())
                                                                                           p->pointerScroll(delta);
                                                                                   });
            },
        .child = GestureDetector::make(std::move(detector)),
    });
}

} // namespace toolkit
