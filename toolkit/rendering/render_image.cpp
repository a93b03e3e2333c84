/*
 * Sizes a box from an image's logical size, which is its pixel size divided by the scale, and
 * paints the image fitted and aligned inside that box. The intrinsic queries go through sizeFor,
 * which combines the requested width and height with the given constraints. Setters ask for a new
 * layout only where the box may change size, and otherwise just for a repaint. Painting works in
 * logical units and converts only the source rectangle back to image pixels.
 */
#include "toolkit/rendering/render_image.h"

#include "toolkit/painting/canvas.h"

namespace toolkit {

// The scale is a divisor throughout, so a value that is not positive is replaced by 1.
RenderImage::RenderImage(std::optional<Image> image, std::optional<double> width, std::optional<double> height,
                         double scale, std::optional<BoxFit> fit, Alignment alignment)
    : image_(std::move(image)), width_(width), height_(height), scale_(scale > 0 ? scale : 1), fit_(fit),
      alignment_(alignment) {}

RenderImage::~RenderImage() = default;

void RenderImage::setImage(std::optional<Image> image) {
    // Has to be computed before the move below overwrites the old image. Two absent images also
    // count as the same size.
    bool sameSize = image_.has_value() == image.has_value() &&
                    (!image || (image->width() == image_->width() && image->height() == image_->height()));
    image_ = std::move(image);
    markNeedsPaint();
    // With both width and height set, the image's dimensions do not influence the box, so a
    // repaint suffices.
    if (!sameSize && (!width_ || !height_)) markNeedsLayout();
}

void RenderImage::setWidth(std::optional<double> width) {
    if (width_ == width) return;
    width_ = width;
    markNeedsLayout();
}

void RenderImage::setHeight(std::optional<double> height) {
    if (height_ == height) return;
    height_ = height;
    markNeedsLayout();
}

void RenderImage::setScale(double scale) {
    // Values of zero or less are ignored and the previous scale stays in force.
    if (scale <= 0 || scale_ == scale) return;
    scale_ = scale;
    markNeedsLayout();
}

void RenderImage::setFit(std::optional<BoxFit> fit) {
    if (fit_ == fit) return;
    fit_ = fit;
    markNeedsPaint();
}

void RenderImage::setAlignment(Alignment alignment) {
    alignment_ = alignment;
    markNeedsPaint();
}

void RenderImage::setColor(std::optional<Color> color, BlendMode blendMode) {
    color_ = color;
    blendMode_ = blendMode;
    markNeedsPaint();
}

Size RenderImage::sizeFor(const BoxConstraints& constraints) const {
    // The requested width and height yield to the incoming constraints where they conflict.
    BoxConstraints c = BoxConstraints::tightFor(width_, height_).enforce(constraints);
    // Without usable pixels there is no aspect ratio to keep, so the box becomes as small as
    // allowed.
    if (!image_ || image_->width() <= 0 || image_->height() <= 0) return c.smallest();
    // A 200 by 100 pixel image at scale 2 asks for 100 by 50; a maximum width of 50 then gives 50
    // by 25 if the height is free.
    return c.constrainSizeAndAttemptToPreserveAspectRatio(Size{image_->width() / scale_, image_->height() / scale_});
}

double RenderImage::computeMinIntrinsicWidth(double height) {
    // With neither dimension requested the image can shrink freely, so its minimum is 0; the
    // maximum query still reports the natural size.
    if (!width_ && !height_) return 0;
    return sizeFor(BoxConstraints::tightForFinite(kInfinity, height)).width;
}
double RenderImage::computeMaxIntrinsicWidth(double height) {
    return sizeFor(BoxConstraints::tightForFinite(kInfinity, height)).width;
}
double RenderImage::computeMinIntrinsicHeight(double width) {
    if (!width_ && !height_) return 0;
    return sizeFor(BoxConstraints::tightForFinite(width, kInfinity)).height;
}
double RenderImage::computeMaxIntrinsicHeight(double width) {
    return sizeFor(BoxConstraints::tightForFinite(width, kInfinity)).height;
}

void RenderImage::paint(PaintingContext& context, Offset offset) {
    if (!image_ || image_->width() <= 0 || image_->height() <= 0) return;
    Size box = size();
    if (box.width <= 0 || box.height <= 0) return;
    Size imageSize{image_->width() / scale_, image_->height() / scale_};
    // The default, scaleDown, shrinks an image that is too large but does not enlarge a small one.
    FittedSizes fitted = applyBoxFit(fit_.value_or(BoxFit::scaleDown), imageSize, box);
    if (fitted.destination.width <= 0 || fitted.destination.height <= 0) return;
    // Alignment applies twice: here it picks which part of the image remains when the fit crops
    // it, then where the result sits in the box.
    Offset srcAt = alignedOffset(alignment_, imageSize, fitted.source);
    Offset dstAt = alignedOffset(alignment_, box, fitted.destination);
    // Source in image pixels, destination in logical pixels.
    Rect src = Rect::fromLTWH(srcAt.dx * scale_, srcAt.dy * scale_, fitted.source.width * scale_,
                              fitted.source.height * scale_);
    Rect dst =
        Rect::fromLTWH(offset.dx + dstAt.dx, offset.dy + dstAt.dy, fitted.destination.width, fitted.destination.height);
    Paint paint;
    if (color_) paint.modeFilter = ModeColorFilter{*color_, blendMode_};
    Canvas& canvas = context.canvas();
    // Some fits yield a destination larger than the box; only then is the cost of a save and clip
    // paid.
    bool clip = fitted.destination.width > box.width || fitted.destination.height > box.height;
    if (clip) {
        canvas.save();
        canvas.clipRect(Rect::fromLTWH(offset.dx, offset.dy, box.width, box.height));
    }
    canvas.drawImageRect(*image_, src, dst, paint);
    // Balances the conditional save above, so the clip does not affect later drawing.
    if (clip) canvas.restore();
}

} // namespace toolkit
