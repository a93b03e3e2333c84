/*
 * Turns widget arguments into render boxes and keeps those boxes in step with later arguments. A
 * create hook hands its args to a new render box and passes ownership out through the unique_ptr;
 * the matching update hook casts an existing box back to that class and writes the args through
 * setters. The widgets keep no link to the box, so both hooks must cover the same arguments.
 * Static factories only fill in args for make, while ColoredBox and Visibility create no render
 * box themselves and build from other widgets here.
 */
#include "toolkit/widgets/basic.h"

#include "toolkit/rendering/proxy_box.h"
#include "toolkit/rendering/shifted_box.h"

namespace toolkit {
namespace {

// The cast is unchecked, so T must be the class that the same widget's create hook constructs, or
// a base of it. If a create hook switches to another render class, its update hook must switch
// too: a mismatch still compiles but is undefined behaviour.
template <typename T>
T& as(RenderObject& renderObject) {
    return static_cast<T&>(renderObject);
}

} // namespace

std::unique_ptr<RenderObject> Padding::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderPadding>(args.padding);
}
void Padding::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderPadding>(ro).setPadding(args.padding);
}

std::unique_ptr<RenderObject> Align::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderPositionedBox>(args.alignment, args.widthFactor, args.heightFactor);
}
void Align::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderPositionedBox>(ro);
    box.setAlignment(args.alignment);
    box.setWidthFactor(args.widthFactor);
    box.setHeightFactor(args.heightFactor);
}

std::unique_ptr<RenderObject> Center::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderPositionedBox>(Alignment::center(), args.widthFactor, args.heightFactor);
}
// Leaves the alignment alone, since creation fixes it to the centre and CenterArgs has no field
// for it.
void Center::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderPositionedBox>(ro);
    box.setWidthFactor(args.widthFactor);
    box.setHeightFactor(args.heightFactor);
}

// Infinity in both directions is cut down by the incoming constraints, so a parent that allows at
// most 300 by 200 yields 300 by 200. The designated initializers must follow the field order of
// SizedBoxArgs, or the call no longer compiles.
WidgetPtr SizedBox::expand(WidgetPtr child, KeyPtr key) {
    return make({.key = std::move(key), .width = kInfinity, .height = kInfinity, .child = std::move(child)});
}
// Zero is a set value, not an absent one: leaving the two fields out would pass empty optionals to
// tightFor instead. A parent with a minimum of 40 by 20 still gets a box of 40 by 20.
WidgetPtr SizedBox::shrink(WidgetPtr child, KeyPtr key) {
    return make({.key = std::move(key), .width = 0, .height = 0, .child = std::move(child)});
}
WidgetPtr SizedBox::square(double dimension, WidgetPtr child) {
    return make({.width = dimension, .height = dimension, .child = std::move(child)});
}
std::unique_ptr<RenderObject> SizedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderConstrainedBox>(BoxConstraints::tightFor(args.width, args.height));
}
// Recomputes the constraints with the same tightFor call as creation. If only the width changes,
// say from 100 to 150 at height 50, the whole pair of 150 by 50 is still passed.
void SizedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderConstrainedBox>(ro).setAdditionalConstraints(BoxConstraints::tightFor(args.width, args.height));
}

// Shares RenderConstrainedBox with SizedBox but passes the caller's constraints on as they are, so
// a minimum and maximum may differ here.
std::unique_ptr<RenderObject> ConstrainedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderConstrainedBox>(args.constraints);
}
void ConstrainedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderConstrainedBox>(ro).setAdditionalConstraints(args.constraints);
}

std::unique_ptr<RenderObject> LimitedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderLimitedBox>(args.maxWidth, args.maxHeight);
}
void LimitedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderLimitedBox>(ro);
    box.setMaxWidth(args.maxWidth);
    box.setMaxHeight(args.maxHeight);
}

std::unique_ptr<RenderObject> UnconstrainedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderUnconstrainedBox>(args.alignment, args.constrainedAxis, args.clipBehavior);
}
void UnconstrainedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderUnconstrainedBox>(ro);
    box.setAlignment(args.alignment);
    box.setConstrainedAxis(args.constrainedAxis);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> OverflowBox::createRenderObject(BuildContext&) const {
    // The four limits have the same type, so swapping two of them would still compile; keep the
    // order the same here and in setLimits.
    return std::make_unique<RenderConstrainedOverflowBox>(args.alignment, args.minWidth, args.maxWidth, args.minHeight,
                                                          args.maxHeight);
}
void OverflowBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderConstrainedOverflowBox>(ro);
    box.setAlignment(args.alignment);
    // The limits go over in one call so that no setter sees a new minimum beside an old maximum.
    // Going from 0..100 to 200..300 one value at a time could pass through 200..100.
    box.setLimits(args.minWidth, args.maxWidth, args.minHeight, args.maxHeight);
}

std::unique_ptr<RenderObject> IntrinsicWidth::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderIntrinsicWidth>(args.stepWidth, args.stepHeight);
}
void IntrinsicWidth::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderIntrinsicWidth>(ro);
    box.setStepWidth(args.stepWidth);
    box.setStepHeight(args.stepHeight);
}

// Has no update hook because the widget has no arguments besides key and child, and neither is
// passed to the render box here.
std::unique_ptr<RenderObject> IntrinsicHeight::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderIntrinsicHeight>();
}

std::unique_ptr<RenderObject> AspectRatio::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderAspectRatio>(args.aspectRatio);
}
void AspectRatio::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderAspectRatio>(ro).setAspectRatio(args.aspectRatio);
}

std::unique_ptr<RenderObject> FittedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderFittedBox>(args.fit, args.alignment, args.clipBehavior);
}
void FittedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderFittedBox>(ro);
    box.setFit(args.fit);
    box.setAlignment(args.alignment);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> FractionallySizedBox::createRenderObject(BuildContext&) const {
    // The constructor takes the factors first and the alignment last, although
    // FractionallySizedBoxArgs declares the alignment before the factors.
    return std::make_unique<RenderFractionallySizedBox>(args.widthFactor, args.heightFactor, args.alignment);
}
void FractionallySizedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderFractionallySizedBox>(ro);
    box.setWidthFactor(args.widthFactor);
    box.setHeightFactor(args.heightFactor);
    box.setAlignment(args.alignment);
}

std::unique_ptr<RenderObject> Offstage::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderOffstage>(args.offstage);
}
void Offstage::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderOffstage>(ro).setOffstage(args.offstage);
}

std::unique_ptr<RenderObject> IgnorePointer::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderIgnorePointer>(args.ignoring);
}
void IgnorePointer::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderIgnorePointer>(ro).setIgnoring(args.ignoring);
}

std::unique_ptr<RenderObject> AbsorbPointer::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderAbsorbPointer>(args.absorbing);
}
void AbsorbPointer::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderAbsorbPointer>(ro).setAbsorbing(args.absorbing);
}

// Like IntrinsicHeight, this has no settings to copy later, so creation is the only hook it
// overrides.
std::unique_ptr<RenderObject> RepaintBoundary::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderRepaintBoundary>();
}

std::unique_ptr<RenderObject> Baseline::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderBaseline>(args.baseline, args.baselineType);
}
void Baseline::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderBaseline>(ro);
    box.setBaseline(args.baseline);
    box.setBaselineType(args.baselineType);
}

std::unique_ptr<RenderObject> Opacity::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderOpacity>(args.opacity);
}
void Opacity::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderOpacity>(ro).setOpacity(args.opacity);
}

// The centre pivot comes from the alignment, while the matrix holds only the turn about the z
// axis. A half turn therefore leaves the child's centre in place and swaps its opposite corners.
WidgetPtr Transform::rotate(double radians, WidgetPtr child) {
    return make({.transform = Matrix4::rotationZ(radians), .alignment = Alignment::center(), .child = std::move(child)});
}
// Scales x and y alike and keeps z at 1. With the pivot at the centre, a factor of 2 spreads a box
// 100 wide from -50 to 150 instead of from 0 to 200.
WidgetPtr Transform::scale(double factor, WidgetPtr child) {
    return make({.transform = Matrix4::diagonal3Values(factor, factor, 1),
                 .alignment = Alignment::center(),
                 .child = std::move(child)});
}
// Sets no alignment because a shift gives the same result about any pivot: (10, 5) adds 10 and 5
// to a point wherever the pivot lies.
WidgetPtr Transform::translate(Offset offset, WidgetPtr child) {
    return make({.transform = Matrix4::translationValues(offset.dx, offset.dy), .child = std::move(child)});
}
std::unique_ptr<RenderObject> Transform::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderTransform>(args.transform, args.origin, args.alignment, args.transformHitTests);
}
void Transform::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderTransform>(ro);
    box.setTransform(args.transform);
    box.setOrigin(args.origin);
    // Written even when empty: if a rotate widget is followed by a translate widget on the same
    // box, this call passes on that the centre alignment no longer applies.
    box.setAlignment(args.alignment);
    box.setTransformHitTests(args.transformHitTests);
}

std::unique_ptr<RenderObject> ColorFiltered::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderColorFiltered>(args.colorFilter);
}
void ColorFiltered::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderColorFiltered>(ro).setColorFilter(args.colorFilter);
}

std::unique_ptr<RenderObject> DecoratedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderDecoratedBox>(args.decoration, args.position);
}
void DecoratedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderDecoratedBox>(ro);
    box.setDecoration(args.decoration);
    box.setPosition(args.position);
}

std::unique_ptr<RenderObject> ClipRect::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipRect>(args.clipper, args.clipBehavior);
}
void ClipRect::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipRect>(ro);
    // A null clipper is passed on too, so a later widget without one does not leave the earlier
    // clipper unmentioned to the box.
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> ClipRRect::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipRRect>(args.borderRadius, args.clipper, args.clipBehavior);
}
void ClipRRect::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipRRect>(ro);
    box.setBorderRadius(args.borderRadius);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> ClipOval::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipOval>(args.clipper, args.clipBehavior);
}
void ClipOval::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipOval>(ro);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> ClipPath::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderClipPath>(args.clipper, args.clipBehavior);
}
void ClipPath::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderClipPath>(ro);
    box.setClipper(args.clipper);
    box.setClipBehavior(args.clipBehavior);
}

std::unique_ptr<RenderObject> CustomPaint::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderCustomPaint>(args.painter, args.foregroundPainter, args.size);
}
void CustomPaint::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderCustomPaint>(ro);
    box.setPainter(args.painter);
    box.setForegroundPainter(args.foregroundPainter);
    box.setPreferredSize(args.size);
}

// Sets only the colour and leaves position at its default, background, which puts the colour
// behind the child. The key stays on the ColoredBox; the inner DecoratedBox is given none.
WidgetPtr ColoredBox::build(BuildContext&) const {
    BoxDecoration decoration;
    decoration.color = args.color;
    return DecoratedBox::make({.decoration = decoration, .child = args.child});
}

// Wraps by position: for an unkeyed A, a null, a keyed B and an unkeyed C, the result is A under
// key 0, null, B unchanged and C under key 3.
WidgetList KeyedSubtree::ensureUniqueKeysForList(const WidgetList& children) {
    WidgetList keyed;
    keyed.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i];
        // Null entries are kept, so the result has the length and order of the input. The null
        // test must come first because the second test calls through the pointer.
        if (!child || child->key()) {
            keyed.push_back(child);
            continue;
        }
        // The key follows the slot, not the widget: an unkeyed child that moves from index 1 to 2
        // is wrapped with key 2 the next time.
        keyed.push_back(make(valueKey<int>(static_cast<int>(i)), child));
    }
    return keyed;
}

// Picks one of four results in a fixed order: maintainSize, then maintainState, then visible, then
// the replacement.
WidgetPtr Visibility::build(BuildContext&) const {
    // Tested first, so it wins when maintainState is set as well. The wrappers are returned
    // whether shown or hidden and only their values change: hidden gives ignoring true and opacity
    // 0.0, shown gives false and 1.0. The child thus keeps its place in the returned tree.
    if (args.maintainSize) {
        return IgnorePointer::make({.ignoring = !args.visible,
                                    .child = Opacity::make({.opacity = args.visible ? 1.0 : 0.0, .child = args.child})});
    }
    // Also wraps the child when visible, so that toggling changes only the offstage flag and not
    // the shape of the tree.
    if (args.maintainState) return Offstage::make({.offstage = !args.visible, .child = args.child});
    if (args.visible) return args.child;
    // Reached only when hidden with neither maintain flag set. The child is not part of the
    // result, and the empty box keeps the result from being null.
    return args.replacement ? args.replacement : SizedBox::shrink();
}

} // namespace toolkit
