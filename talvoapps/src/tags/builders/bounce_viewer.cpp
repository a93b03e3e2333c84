#include "talvoapps/src/tags/builders/bounce_viewer.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/simulation.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"

#include <cmath>
#include <optional>

namespace talvoapps {

using namespace toolkit;

namespace {

constexpr SpringDescription kSpring{.mass = 1.0, .stiffness = 200.0, .damping = 15.0};

/// The spring back to rest, landing exactly at its end once it is done: a viewer left a
/// fraction of a pixel off centre would count as moved at the next release.
class SpringToRest final : public SpringSimulation {
public:
    explicit SpringToRest(double from) : SpringSimulation(kSpring, from, 0.0, 0.0) {}
    double x(double time) const override { return isDone(time) ? end_ : SpringSimulation::x(time); }
};

class BounceViewerState final : public TickerProviderStateMixin<BounceViewer> {
public:
    void initState() override {
        animX_ = AnimationController::unbounded(0, this);
        animY_ = AnimationController::unbounded(0, this);
        animX_->addListener([this] { sync(); });
        animY_->addListener([this] { sync(); });
    }

    void dispose() override {
        animX_->dispose();
        animY_->dispose();
        TickerProviderStateMixin::dispose();
    }

    WidgetPtr build(BuildContext&) override {
        return Listener::make({
            .onPointerDown = [this](const PointerEvent& event) { onPointerDown(event); },
            .onPointerMove = [this](const PointerEvent& event) { onPointerMove(event); },
            .onPointerUp = [this](const PointerEvent&) { onPointerUp(); },
            .onPointerCancel = [this](const PointerEvent&) { onPointerUp(); },
            // The whole screen-sized area takes the drag, not only the painted parts of the content.
            .behavior = HitTestBehavior::translucent,
            .child = Transform::translate(offset_, widget().child),
        });
    }

private:
    void onPointerDown(const PointerEvent& event) {
        animX_->stop();
        animY_->stop();
        press_ = event.position;
        offsetAtPress_ = offset_;
        dragging_ = false;
    }

    void onPointerMove(const PointerEvent& event) {
        if (!press_) return;
        Offset delta = event.position - *press_;
        if (!dragging_) {
            if (std::hypot(delta.dx, delta.dy) < BounceViewer::kDragSlop) return;
            dragging_ = true;
        }
        Offset shown = BounceViewer::resisted(offsetAtPress_ + delta, widget().bounce);
        setState([&] { offset_ = shown; });
    }

    // Lifting or losing the pointer always ends at rest: content left off centre by an
    // interrupted spring goes back too, even when this press never became a drag.
    void onPointerUp() {
        press_.reset();
        dragging_ = false;
        if (offset_.dx == 0 && offset_.dy == 0) return;
        springBack(*animX_, offset_.dx);
        springBack(*animY_, offset_.dy);
    }

    void springBack(AnimationController& controller, double from) {
        controller.setValue(from);
        controller.animateWith(std::make_shared<SpringToRest>(from));
    }

    void sync() {
        if (!mounted()) return;
        setState([&] { offset_ = Offset{animX_->value(), animY_->value()}; });
    }

    Offset offset_{0, 0};
    std::optional<Offset> press_;
    Offset offsetAtPress_{0, 0};
    bool dragging_ = false;
    std::shared_ptr<AnimationController> animX_;
    std::shared_ptr<AnimationController> animY_;
};

} // namespace

BounceViewer::~BounceViewer() = default;

std::unique_ptr<State<>> BounceViewer::createState() const { return std::make_unique<BounceViewerState>(); }

Offset BounceViewer::resisted(Offset raw, double bounce) {
    double factorX = 1 / (1 + std::abs(raw.dx) / bounce);
    double factorY = 1 / (1 + std::abs(raw.dy) / bounce);
    return {raw.dx * factorX, raw.dy * factorY};
}

} // namespace talvoapps
