/*
 * Lets a finger drag a page aside from its left edge and moves the page route's animation along
 * with it. The recognizer accepts only drags that begin in the edge band, the widget's state turns
 * movement into a share of the width and release into a verdict, and the route applies both to its
 * animation controller. A drag runs through start, updates and end, with a cancel reported as an
 * end without dismissal. Until the page has settled, the route uses a plain slide in place of its
 * named transition.
 */
#include "talvoapps/src/controls/network/page_transitions.h"

#include "talvoapps/src/controls/network/navigation_manager.h"

#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace talvoapps {
namespace {

/// A horizontal drag that starts only within a band along the left edge of its element.
class EdgeDragRecognizer final : public toolkit::HorizontalDragGestureRecognizer {
public:
    /// The element's left edge in global coordinates and the band's width; none while the element
    /// has no laid-out box.
    std::function<std::optional<std::pair<double, double>>()> edgeBand;

protected:
    bool isPointerAllowed(const toolkit::PointerEvent& down) const override {
        const auto band = edgeBand ? edgeBand() : std::nullopt;
        if (!band) return false;
        // With the left edge at 10 and a band of 20, a press at 25 is 15 in and passes, while one
        // at 35 is 25 in and does not.
        return down.position.dx - band->first <= band->second &&
               toolkit::HorizontalDragGestureRecognizer::isPointerAllowed(down);
    }
};

class WearSwipeDismissState final : public toolkit::State<WearSwipeDismiss> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::RawGestureDetector::make(
            {.gestures = {toolkit::GestureRecognizerFactory::of<EdgeDragRecognizer>([this](EdgeDragRecognizer& r) {
                 // Measured anew at each press, so the band follows the element when its place or
                 // size changes.
                 r.edgeBand = [this]() -> std::optional<std::pair<double, double>> {
                     const toolkit::RenderBox* box = laidOutBox();
                     if (!box) return std::nullopt;
                     return std::pair{box->localToGlobal({0, 0}).dx, box->size().width * WearSwipeDismiss::kEdgeBand};
                 };
                 r.onStart = [this](const toolkit::DragStartDetails&) { start(); };
                 r.onUpdate = [this](const toolkit::DragUpdateDetails& d) { update(d); };
                 r.onEnd = [this](const toolkit::DragEndDetails& d) { end(d); };
                 r.onCancel = [this] { cancel(); };
             })},
             // What lies below is hit as well.
             .behavior = toolkit::HitTestBehavior::translucent,
             .child = widget().args.child});
    }

private:
    // Asking a box for its size or global position requires it to be attached and laid out, so
    // anything else gives null.
    const toolkit::RenderBox* laidOutBox() const {
        if (!mounted()) return nullptr;
        const auto* box = dynamic_cast<const toolkit::RenderBox*>(context().findRenderObject());
        return box && box->attached() && box->hasSize() ? box : nullptr;
    }
    /// The element's laid-out width, else the screen's.
    double width() const {
        if (const toolkit::RenderBox* box = laidOutBox(); box && box->size().width > 0) return box->size().width;
        return toolkit::MediaQuery::sizeOf(context()).width;
    }
    void start() {
        dragging_ = true;
        dragged_ = 0;
        if (widget().args.onStart) widget().args.onStart();
    }
    void update(const toolkit::DragUpdateDetails& details) {
        const double w = width();
        // Written as a negation so that a width that is not a number is refused along with zero.
        if (!dragging_ || !(w > 0)) return;
        // Clamped at each step, so movement past the edge is not saved up: at width 200, -30 from
        // the start stays 0, and a following +50 gives 50, reported as 0.25.
        dragged_ = std::clamp(dragged_ + details.primaryDelta.value_or(details.delta.dx), 0.0, w);
        if (widget().args.onProgress) widget().args.onProgress(dragged_ / w);
    }
    void end(const toolkit::DragEndDetails& details) {
        if (!dragging_) return;
        dragging_ = false;
        const double w = width();
        const double velocity = details.primaryVelocity.value_or(details.velocity.pixelsPerSecond.dx);
        bool dismissed = false;
        if (w > 0 && std::isfinite(velocity)) {
            // Speed is measured in widths per second. At width 200, a velocity of 300 is 1.5 and
            // dismisses at any distance, and -300 keeps the page even beyond half; at 100, a drag
            // of 120 decides by its share of 0.6 and dismisses.
            const double widths = velocity / w;
            if (widths > 1) dismissed = true;                     // flung rightwards
            else if (widths > -1) dismissed = dragged_ / w > 0.5; // released beyond half
        }
        if (widget().args.onEnd) widget().args.onEnd(dismissed);
    }
    void cancel() {
        if (!dragging_) return;
        dragging_ = false;
        if (widget().args.onEnd) widget().args.onEnd(false);
    }

    // Distance in the units of width(), kept between 0 and that width.
    double dragged_ = 0;
    bool dragging_ = false;
};

} // namespace

WearSwipeDismiss::~WearSwipeDismiss() = default;

std::unique_ptr<toolkit::State<>> WearSwipeDismiss::createState() const {
    return std::make_unique<WearSwipeDismissState>();
}

// The base is built first, so `a.settings` is read before `a` is moved from.
WearPageRoute::WearPageRoute(Args a) : ModalRoute(a.settings), args(std::move(a)) {}

WearPageRoute::~WearPageRoute() {
    if (settleListener_ && controller()) controller()->removeStatusListener(settleListener_);
}

toolkit::WidgetPtr WearPageRoute::buildPage(toolkit::BuildContext& context) { return args.builder(context); }

toolkit::WidgetPtr WearPageRoute::buildTransitions(toolkit::BuildContext&,
                                                   const toolkit::AnimationPtr<double>& animation,
                                                   const toolkit::WidgetPtr& child) {
    // The page keeps its state while its transition changes from the named one to the finger's.
    toolkit::WidgetPtr page = toolkit::KeyedSubtree::make(pageKey_, child);
    toolkit::WidgetPtr moving;
    if (gesture_) {
        // Moves in step with the controller: 1 is in place and 0 is a full width to the right,
        // which is what swipeTo relies on.
        moving = toolkit::SlideTransition::make(
            {.position = std::make_shared<toolkit::OffsetTween>(toolkit::Offset{1, 0}, toolkit::Offset{0, 0})
                             ->animate(animation),
             .child = page});
    } else {
        moving = PageTransitions::build(args.transition.value_or("slide-left"), animation, page);
    }
    // The first route has no page below to return to, so it gets no swipe.
    if (!args.swipeDismiss || isFirst()) return moving;
    // The callbacks live in the widget tree; a weak pointer keeps them from holding the route
    // alive.
    std::weak_ptr<WearPageRoute> weak = std::static_pointer_cast<WearPageRoute>(shared_from_this());
    return WearSwipeDismiss::make({
        .child = moving,
        .onStart =
            [weak] {
                if (auto self = weak.lock()) self->startGesture();
            },
        .onProgress =
            [weak](double progress) {
                if (auto self = weak.lock()) self->swipeTo(progress);
            },
        .onEnd =
            [weak](bool dismissed) {
                if (auto self = weak.lock()) self->endGesture(dismissed);
            },
    });
}

void WearPageRoute::startGesture() {
    if (!isActive() || !controller()) return;
    gesture_ = true;
    // A transition still running would keep changing the value the finger is about to set.
    controller()->stop();
    // The page below shows while this one is dragged aside.
    if (overlayEntries().size() > 1) overlayEntries()[1]->setOpaque(false);
    changedInternalState();
}

void WearPageRoute::swipeTo(double progress) {
    if (!gesture_ || !controller()) return;
    // Progress runs against the animation: a drag of 0.25 sets 0.75, leaving the page a quarter of
    // its width to the right.
    controller()->setValue(1 - std::clamp(progress, 0.0, 1.0));
}

void WearPageRoute::endGesture(bool dismissed) {
    if (!gesture_) return;
    if (dismissed) {
        NavigationManager::goBack();
    } else if (controller()) {
        controller()->forward();
    }
    // Fetched after goBack, which may have changed the route's state. If nothing is animating, no
    // status change would come to end the gesture, so it ends here.
    const std::shared_ptr<toolkit::AnimationController> animation = controller();
    if (!animation || !animation->isAnimating()) {
        stopGesture();
        return;
    }
    std::weak_ptr<WearPageRoute> weak = std::static_pointer_cast<WearPageRoute>(shared_from_this());
    if (settleListener_) animation->removeStatusListener(settleListener_);
    settleListener_ = animation->addStatusListener([weak](toolkit::AnimationStatus status) {
        auto self = weak.lock();
        if (!self) return;
        // Only the two resting states end the gesture; the slide must stay in use while the page
        // is still moving.
        if (status != toolkit::AnimationStatus::completed && status != toolkit::AnimationStatus::dismissed) return;
        if (self->controller() && self->settleListener_)
            self->controller()->removeStatusListener(self->settleListener_);
        // Zero stands for no listener, which the destructor and the next endGesture test before
        // removing one.
        self->settleListener_ = 0;
        self->stopGesture();
    });
}

void WearPageRoute::stopGesture() {
    gesture_ = false;
    // The page below is hidden again only when this one is current and fully in place; after a
    // dismissal it must stay visible.
    if (isActive() && isCurrent() && overlayEntries().size() > 1 && controller() && controller()->isCompleted())
        overlayEntries()[1]->setOpaque(true);
    if (isActive()) changedInternalState();
}

} // namespace talvoapps
