/*
 * Maps the painting widgets onto their render objects: created once from the arguments, then
 * updated in place through setters when the widget is replaced. An argument must appear in both
 * the create and update hooks, or a rebuild would leave the old value in effect. ColoredBox has no
 * render object of its own and builds a DecoratedBox instead.
 */
#include "toolkit/widgets/effects.h"

#include "toolkit/rendering/proxy_box.h"

namespace toolkit {

using detail::as;

std::unique_ptr<RenderObject> Opacity::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderOpacity>(args.opacity);
}

void Opacity::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderOpacity>(ro).setOpacity(args.opacity);
}

// The centre alignment supplies the pivot; the matrix alone turns about the origin of its
// coordinates.
WidgetPtr Transform::rotate(double radians, WidgetPtr child) {
    return make(
        {.transform = Matrix4::rotationZ(radians), .alignment = Alignment::center(), .child = std::move(child)});
}

WidgetPtr Transform::scale(double factor, WidgetPtr child) {
    // Only x and y are scaled. With the centre as pivot, a factor of 2 makes a box 100 wide paint
    // from -50 to 150.
    return make({.transform = Matrix4::diagonal3Values(factor, factor, 1),
                 .alignment = Alignment::center(),
                 .child = std::move(child)});
}

WidgetPtr Transform::translate(Offset offset, WidgetPtr child) {
    // No alignment is needed, since a translation moves every point equally whatever the pivot.
    return make({.transform = Matrix4::translationValues(offset.dx, offset.dy), .child = std::move(child)});
}

std::unique_ptr<RenderObject> Transform::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderTransform>(args.transform, args.origin, args.alignment, args.transformHitTests);
}

void Transform::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderTransform>(ro);
    box.setTransform(args.transform);
    box.setOrigin(args.origin);
    box.setAlignment(args.alignment);
    // Passed on with the matrix so that hit testing can be switched without a new render object.
    box.setTransformHitTests(args.transformHitTests);
}

std::unique_ptr<RenderObject> RotatedBox::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderRotatedBox>(args.quarterTurns);
}

void RotatedBox::updateRenderObject(BuildContext&, RenderObject& ro) const {
    as<RenderRotatedBox>(ro).setQuarterTurns(args.quarterTurns);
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

std::unique_ptr<RenderObject> CustomPaint::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderCustomPaint>(args.painter, args.foregroundPainter, args.size);
}

void CustomPaint::updateRenderObject(BuildContext&, RenderObject& ro) const {
    auto& box = as<RenderCustomPaint>(ro);
    box.setPainter(args.painter);
    box.setForegroundPainter(args.foregroundPainter);
    // The widget's `size` is the render object's preferred size, so a change here can matter to
    // layout as well as paint.
    box.setPreferredSize(args.size);
}

// There are no arguments to carry over, so this widget has no update hook.
std::unique_ptr<RenderObject> RepaintBoundary::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderRepaintBoundary>();
}

WidgetPtr ColoredBox::build(BuildContext&) const {
    BoxDecoration decoration;
    decoration.color = args.color;
    // The position is left at its default, background, which puts the colour behind the child.
    return DecoratedBox::make({.decoration = decoration, .child = args.child});
}

} // namespace toolkit
