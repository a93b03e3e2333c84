/*
 * Turns current animation values into widget trees. AnimatedWidgetState listens to the widget's
 * listenable and calls setState on a notification; the rebuild goes to the widget's own build,
 * which reads the value afresh and wraps the child in an opacity, transform, translation or clip.
 * The slide ends in RenderFractionalTranslation, whose paint, hit testing and coordinate mapping
 * share one shift() so that they agree.
 */
#include "toolkit/animation/transitions.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"

#include <algorithm>
#include <numbers>

namespace toolkit {

namespace {

class AnimatedWidgetState final : public State<AnimatedWidget> {
public:
    void initState() override { listen(); }
    void didUpdateWidget(const Widget&) override {
        // Compares with the listenable actually in use, so a rebuild with the same animation keeps
        // its registration.
        if (widget().listenable() != listening_) listen();
    }
    void dispose() override { handle_.reset(); }
    WidgetPtr build(BuildContext& context) override { return widget().build(context); }

private:
    // Also runs when the animation is swapped, so the old registration is dropped first. With a
    // null listenable nothing is registered, and the widget rebuilds only when its parent updates
    // it.
    void listen() {
        handle_.reset();
        listening_ = widget().listenable();
        if (listening_) handle_ = base::ListenerHandle(*listening_, [this] { setState(); });
    }
    base::ListenerHandle handle_;
    base::Listenable* listening_ = nullptr;
};

// The fallbacks leave the child as it is when no animation is set: 1 for opacity, scale and size,
// 0 for turns.
double valueOr(const AnimationPtr<double>& a, double fallback) { return a ? a->value() : fallback; }

} // namespace

AnimatedWidget::~AnimatedWidget() = default;

std::unique_ptr<State<>> AnimatedWidget::createState() const { return std::make_unique<AnimatedWidgetState>(); }

WidgetPtr FadeTransition::build(BuildContext&) const {
    // Animation values may lie outside the range; 1.2 is passed on as 1.
    return Opacity::make({.opacity = std::clamp(valueOr(args.opacity, 1), 0.0, 1.0), .child = args.child});
}

WidgetPtr ScaleTransition::build(BuildContext&) const {
    double s = valueOr(args.scale, 1);
    return Transform::make(
        {.transform = Matrix4::diagonal3Values(s, s, 1), .alignment = args.alignment, .child = args.child});
}

WidgetPtr RotationTransition::build(BuildContext&) const {
    double turns = valueOr(args.turns, 0);
    // Turns to radians: 0.25 becomes π/2.
    return Transform::make({.transform = Matrix4::rotationZ(turns * 2 * std::numbers::pi),
                            .alignment = args.alignment,
                            .child = args.child});
}

WidgetPtr SlideTransition::build(BuildContext&) const {
    Offset p = args.position ? args.position->value() : Offset::zero();
    return FractionalTranslation::make(
        {.translation = p, .transformHitTests = args.transformHitTests, .child = args.child});
}

WidgetPtr SizeTransition::build(BuildContext&) const {
    // Only negative factors are cut off; a value above 1 passes through and makes the box larger
    // than the child.
    double f = std::max(0.0, valueOr(args.sizeFactor, 1));
    bool vertical = args.axis == SizeAxis::vertical;
    // axisAlignment acts along the animated axis; the other axis stays at its start edge.
    Alignment alignment = vertical ? Alignment{-1, args.axisAlignment} : Alignment{args.axisAlignment, -1};
    AlignArgs align{.alignment = alignment, .child = args.child};
    if (vertical) align.heightFactor = f;
    else align.widthFactor = f;
    // The child keeps its full size inside the smaller box, so without the clip it would paint
    // over its neighbours. At factor 0.25, a child 200 high shows 50.
    return ClipRect::make({.child = Align::make(std::move(align))});
}

RenderFractionalTranslation::RenderFractionalTranslation(Offset translation, bool transformHitTests)
    : translation_(translation), transformHitTests_(transformHitTests) {}

void RenderFractionalTranslation::setTranslation(Offset translation) {
    if (translation_ == translation) return;
    translation_ = translation;
    // A repaint is enough: the shift is worked out from the size at paint time and does not affect
    // layout.
    markNeedsPaint();
}

// Needs a finished layout, as it scales by this box's size: (0.5, −1) on 200 × 40 gives (100,
// −40).
Offset RenderFractionalTranslation::shift() const {
    return {translation_.dx * size().width, translation_.dy * size().height};
}

void RenderFractionalTranslation::paint(PaintingContext& context, Offset offset) {
    if (child()) context.paintChild(*child(), offset + shift());
}

// Must apply the same shift as paint, or positions mapped through this box would not match what is
// drawn.
void RenderFractionalTranslation::applyPaintTransform(RenderObject&, Matrix4& transform) const {
    Offset s = shift();
    transform = transform.multiplied(Matrix4::translationValues(s.dx, s.dy, 0));
}

bool RenderFractionalTranslation::hitTest(HitTestResult& result, Offset position) {
    // The shifted child may be hit outside this box's own bounds.
    if (!transformHitTests_) return RenderProxyBox::hitTest(result, position);
    // For a box 100 wide shifted by (1, 0), x = 150 becomes 50 and hits, while x = 50 becomes −50
    // and misses.
    Offset local = position - shift();
    if (!child() || !child()->size().contains(local)) return false;
    // Passes the original position, because hitTestChildren hands the shift to addWithPaintOffset;
    // passing local would count it twice.
    return hitTestChildren(result, position);
}

bool RenderFractionalTranslation::hitTestChildren(HitTestResult& result, Offset position) {
    if (!child()) return false;
    if (!transformHitTests_) return child()->hitTest(result, position);
    return result.addWithPaintOffset(shift(), position,
                                     [this](HitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

std::unique_ptr<RenderObject> FractionalTranslation::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderFractionalTranslation>(args.translation, args.transformHitTests);
}

void FractionalTranslation::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    // The cast relies on createRenderObject making exactly this type.
    auto& box = static_cast<RenderFractionalTranslation&>(renderObject);
    box.setTranslation(args.translation);
    box.setTransformHitTests(args.transformHitTests);
}

} // namespace toolkit
