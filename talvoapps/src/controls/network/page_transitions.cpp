#include "talvoapps/src/controls/network/page_transitions.h"

#include "talvoapps/src/controls/network/navigation_manager.h"

#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/visibility.h"

#include <algorithm>

namespace talvoapps {
namespace {

class WearSwipeDismissState final : public toolkit::State<WearSwipeDismiss> {
public:
    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        return toolkit::LayoutBuilder::make(
            {.builder = [this](toolkit::BuildContext&, const toolkit::BoxConstraints& constraints) {
                width_ = constraints.hasBoundedWidth() ? constraints.maxWidth : 0;
                return toolkit::GestureDetector::make({
                    .onHorizontalDragStart = [this](const toolkit::DragStartDetails&) { start(); },
                    .onHorizontalDragUpdate = [this](const toolkit::DragUpdateDetails& d) { update(d); },
                    .onHorizontalDragEnd = [this](const toolkit::DragEndDetails& d) { end(d); },
                    .onHorizontalDragCancel = [this] { cancel(); },
                    .child = widget().args.child,
                });
            }});
    }

private:
    void start() {
        dragging_ = true;
        dragged_ = 0;
        if (widget().args.onStart) widget().args.onStart();
    }
    void update(const toolkit::DragUpdateDetails& details) {
        if (!dragging_ || width_ <= 0) return;
        dragged_ = std::clamp(dragged_ + details.primaryDelta.value_or(details.delta.dx), 0.0, width_);
        if (widget().args.onProgress) widget().args.onProgress(dragged_ / width_);
    }
    void end(const toolkit::DragEndDetails& details) {
        if (!dragging_) return;
        dragging_ = false;
        const double velocity = details.primaryVelocity.value_or(details.velocity.pixelsPerSecond.dx);
        bool dismissed = false;
        if (width_ > 0) {
            if (velocity > width_) dismissed = true;        // flung rightwards
            else if (velocity < -width_) dismissed = false; // flung back
            else dismissed = dragged_ > width_ / 2;         // released beyond half
        }
        if (widget().args.onEnd) widget().args.onEnd(dismissed);
    }
    void cancel() {
        if (!dragging_) return;
        dragging_ = false;
        if (widget().args.onEnd) widget().args.onEnd(false);
    }

    double width_ = 0;
    double dragged_ = 0;
    bool dragging_ = false;
};

} // namespace

WearSwipeDismiss::~WearSwipeDismiss() = default;

std::unique_ptr<toolkit::State<>> WearSwipeDismiss::createState() const {
    return std::make_unique<WearSwipeDismissState>();
}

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
        moving = toolkit::SlideTransition::make(
            {.position = std::make_shared<toolkit::OffsetTween>(toolkit::Offset{1, 0}, toolkit::Offset{0, 0})
                             ->animate(animation),
             .child = page});
    } else {
        moving = PageTransitions::build(args.transition.value_or("slide-left"), animation, page);
    }
    if (!args.swipeDismiss || isFirst()) return moving;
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
    controller()->stop();
    // The page below shows while this one is dragged aside.
    if (overlayEntries().size() > 1) overlayEntries()[1]->setOpaque(false);
    changedInternalState();
}

void WearPageRoute::swipeTo(double progress) {
    if (!gesture_ || !controller()) return;
    controller()->setValue(1 - std::clamp(progress, 0.0, 1.0));
}

void WearPageRoute::endGesture(bool dismissed) {
    if (!gesture_) return;
    if (dismissed) {
        NavigationManager::goBack();
    } else if (controller()) {
        controller()->forward();
    }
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
        if (status != toolkit::AnimationStatus::completed && status != toolkit::AnimationStatus::dismissed) return;
        if (self->controller() && self->settleListener_)
            self->controller()->removeStatusListener(self->settleListener_);
        self->settleListener_ = 0;
        self->stopGesture();
    });
}

void WearPageRoute::stopGesture() {
    gesture_ = false;
    if (isActive() && isCurrent() && overlayEntries().size() > 1 && controller() && controller()->isCompleted())
        overlayEntries()[1]->setOpaque(true);
    if (isActive()) changedInternalState();
}

} // namespace talvoapps
