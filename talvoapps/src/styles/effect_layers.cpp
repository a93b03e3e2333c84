/*
 * Implements two paint-only render layers and the widgets that configure them. A widget creates
 * its render object and later hands it new values through setters, which ask for a repaint only
 * when a value has changed. Both paint methods draw through one clip helper, so blur and veil end
 * at the same rounded or square edge. The backdrop layer filters pixels already on the canvas and
 * therefore runs before its child is painted; the other filters the child itself and lays the veil
 * on top.
 */
#include "talvoapps/src/styles/effect_layers.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/rendering/painting_context.h"

#include <cmath>

namespace talvoapps {

namespace {

// The clip of an effect: the rounded shape, or the plain rectangle when no corner is rounded.
void withShapeClip(toolkit::PaintingContext& context, toolkit::Offset offset, toolkit::Size size,
                   const toolkit::BorderRadius& radius, toolkit::PaintingContext::Painter painter) {
    const toolkit::Rect bounds = toolkit::Rect::fromLTWH(0, 0, size.width, size.height);
    if (radius.isZero()) {
        context.pushClipRect(offset, bounds, painter, toolkit::Clip::hardEdge);
        return;
    }
    context.pushClipRRect(offset, bounds, radius.toRRect(bounds), painter, toolkit::Clip::antiAlias);
}

} // namespace

RenderBackdropBlur::RenderBackdropBlur(double sigma, toolkit::BorderRadius radius) : sigma_(sigma), radius_(radius) {}

void RenderBackdropBlur::setSigma(double sigma) {
    if (sigma == sigma_) return;
    sigma_ = sigma;
    markNeedsPaint();
}

void RenderBackdropBlur::setRadius(const toolkit::BorderRadius& radius) {
    if (radius == radius_) return;
    radius_ = radius;
    markNeedsPaint();
}

void RenderBackdropBlur::paint(toolkit::PaintingContext& context, toolkit::Offset offset) {
    const toolkit::Size box = size();
    withShapeClip(context, offset, box, radius_, [&](toolkit::PaintingContext& c, toolkit::Offset o) {
        c.canvas().backdropBlur(toolkit::Rect::fromLTWH(o.dx, o.dy, box.width, box.height), sigma_);
    });
    // The child is painted outside the clip, so content reaching past the box or its corners stays
    // whole and only the blur is cut.
    if (child()) context.paintChild(*child(), offset);
}

std::unique_ptr<toolkit::RenderObject> BackdropBlur::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderBackdropBlur>(args.sigma, args.radius);
}

void BackdropBlur::updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const {
    auto& box = static_cast<RenderBackdropBlur&>(renderObject);
    box.setSigma(args.sigma);
    box.setRadius(args.radius);
}

RenderBlurDim::RenderBlurDim(double blur, double dim, toolkit::BorderRadius radius)
    : blur_(blur), dim_(dim), radius_(radius) {}

void RenderBlurDim::set(double blur, double dim, const toolkit::BorderRadius& radius) {
    // All three values are compared together, so an animation that moves blur and dim in one tick
    // marks the layer for paint once.
    if (blur == blur_ && dim == dim_ && radius == radius_) return;
    blur_ = blur;
    dim_ = dim;
    radius_ = radius;
    markNeedsPaint();
}

void RenderBlurDim::paint(toolkit::PaintingContext& context, toolkit::Offset offset) {
    const toolkit::Size box = size();
    withShapeClip(context, offset, box, radius_, [&](toolkit::PaintingContext& c, toolkit::Offset o) {
        if (child()) {
            // A blur of 0.05 or less paints the child directly, without a filter layer. Inside the
            // filter the child must use the callback's own offset, not the outer one.
            if (blur_ > 0.05)
                c.pushImageBlur(o, blur_, [this](toolkit::PaintingContext& inner, toolkit::Offset io) {
                    inner.paintChild(*child(), io);
                });
            else c.paintChild(*child(), o);
        }
        if (dim_ > 0.001) {
            // Truncated, not rounded: a dim of 0.5 gives 127.5, so alpha 127, and the shift makes
            // the colour 0x7F000000. A dim above 1 would overflow the alpha byte, hence the 0..1
            // range.
            const auto alpha = static_cast<std::uint32_t>(std::trunc(dim_ * 255));
            c.canvas().drawRect(toolkit::Rect::fromLTWH(o.dx, o.dy, box.width, box.height),
                                toolkit::Paint(toolkit::Color(alpha << 24)));
        }
    });
}

std::unique_ptr<toolkit::RenderObject> BlurDim::createRenderObject(toolkit::BuildContext&) const {
    return std::make_unique<RenderBlurDim>(args.blur, args.dim, args.radius);
}

void BlurDim::updateRenderObject(toolkit::BuildContext&, toolkit::RenderObject& renderObject) const {
    static_cast<RenderBlurDim&>(renderObject).set(args.blur, args.dim, args.radius);
}

} // namespace talvoapps
