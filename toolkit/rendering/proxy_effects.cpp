/*
 * Wraps a single child and changes how it is painted, hit and, for the rotated, fitted and
 * custom-painted boxes, how it is sized. A paint() typically returns early without a child, then
 * pushes its effect on the PaintingContext with a callback that paints the child inside that
 * effect. Hit tests apply the same clip shape or matrix in the box's own coordinates, and
 * applyPaintTransform() reports that matrix to callers mapping coordinates, so the three must stay
 * in agreement. Setters ask for a repaint when only pixels change and for a layout when sizes or
 * values cached during layout depend on the property.
 */
#include "toolkit/rendering/proxy_effects.h"

#include "toolkit/foundation/border_radius.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/path.h"
#include "toolkit/rendering/hit_test.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// Half-open test: the left and top edges count, the right and bottom ones do not, so a point on
// the edge shared by two adjacent boxes belongs to one of them only.
bool insideBox(Size size, Offset p) { return p.dx >= 0 && p.dy >= 0 && p.dx < size.width && p.dy < size.height; }

bool insideRect(const Rect& r, Offset p) {
    return p.dx >= r.left && p.dy >= r.top && p.dx < r.right && p.dy < r.bottom;
}

// Scales the point's distance from the centre by the radii and tests it against the unit circle.
// In a 100 by 50 rectangle at the origin, (10, 5) gives x = -0.8 and y = -0.8; the squares sum to
// 1.28, so the corner point is outside.
bool insideOval(const Rect& r, Offset p) {
    double rx = r.width() / 2;
    double ry = r.height() / 2;
    // An empty rectangle contains nothing, and returning here keeps the divisions below away from
    // a zero radius.
    if (rx <= 0 || ry <= 0) return false;
    double x = (p.dx - (r.left + rx)) / rx;
    double y = (p.dy - (r.top + ry)) / ry;
    return x * x + y * y <= 1;
}

} // namespace

// ---- opacity ----

RenderOpacity::RenderOpacity(double opacity, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), opacity_(std::clamp(opacity, 0.0, 1.0)),
      alpha_(static_cast<int>(std::lround(opacity_ * 255))) {}

void RenderOpacity::setOpacity(double value) {
    value = std::clamp(value, 0.0, 1.0);
    // Compared after clamping, so setting 1.5 on a fully opaque box changes nothing and costs no
    // repaint.
    if (opacity_ == value) return;
    opacity_ = value;
    // opacity_ and alpha_ must change together, because paint() reads alpha_ alone. Halves round
    // away from zero: 0.5 gives 127.5 and so 128.
    alpha_ = static_cast<int>(std::lround(value * 255));
    markNeedsPaint();
}

void RenderOpacity::paint(PaintingContext& context, Offset offset) {
    // The rounded alpha decides: an opacity of 0.001 becomes 0.255, rounds to 0 and skips the
    // child altogether. The size is untouched, so the box still takes up its space.
    if (!child() || alpha_ == 0) return;
    // A cached child is blended straight from its image: no intermediate surface.
    if (child()->isRepaintBoundary()) {
        context.paintBoundaryWithAlpha(*child(), offset, alpha_);
        return;
    }
    context.pushOpacity(offset, alpha_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); });
}

// ---- clips ----

RenderClipRect::RenderClipRect(Clipper clipper, Clip clipBehavior, std::unique_ptr<RenderBox> child)
    : RenderClipBase<Rect>(std::move(clipper), clipBehavior, std::move(child)) {}

// In the box's own coordinates, hence the zero origin; paint() passes the offset separately. It
// depends on size(), so it is valid only after layout.
Rect RenderClipRect::defaultClip() const { return Rect::fromLTWH(0, 0, size().width, size().height); }

void RenderClipRect::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    context.pushClipRect(
        offset, clip(), [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, clipBehavior());
}

bool RenderClipRect::hitTest(HitTestResult& result, Offset position) {
    // The clip and the position are both local to the box, so no offset is involved. With
    // Clip::none the shape is ignored and what paints outside it can still be hit.
    if (clipBehavior() != Clip::none && !insideRect(clip(), position)) return false;
    return RenderProxyBox::hitTest(result, position);
}

RenderClipRRect::RenderClipRRect(const BorderRadius& borderRadius, Clipper clipper, Clip clipBehavior,
                                 std::unique_ptr<RenderBox> child)
    : RenderClipBase<RRect>(std::move(clipper), clipBehavior, std::move(child)),
      borderRadius_(std::make_unique<BorderRadius>(borderRadius)) {}

// Defined here because the header only forward-declares BorderRadius, and destroying the
// unique_ptr needs the complete type.
RenderClipRRect::~RenderClipRRect() = default;

// The radius shapes only defaultClip(), which clip() uses when there is no clipper. Layout does
// not read it, so a repaint is enough.
void RenderClipRRect::setBorderRadius(const BorderRadius& borderRadius) {
    if (*borderRadius_ == borderRadius) return;
    *borderRadius_ = borderRadius;
    markNeedsPaint();
}

RRect RenderClipRRect::defaultClip() const {
    return borderRadius_->toRRect(Rect::fromLTWH(0, 0, size().width, size().height));
}

void RenderClipRRect::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    // Kept in a local because clip() computes the shape anew on each call, possibly through the
    // clipper, while both the outer rectangle and the shape are needed below.
    RRect shape = clip();
    context.pushClipRRect(
        offset, shape.outerRect(), shape, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); },
        clipBehavior());
}

bool RenderClipRRect::hitTest(HitTestResult& result, Offset position) {
    if (clipBehavior() != Clip::none && !clip().contains(position)) return false;
    return RenderProxyBox::hitTest(result, position);
}

RenderClipOval::RenderClipOval(Clipper clipper, Clip clipBehavior, std::unique_ptr<RenderBox> child)
    : RenderClipBase<Rect>(std::move(clipper), clipBehavior, std::move(child)) {}

Rect RenderClipOval::defaultClip() const { return Rect::fromLTWH(0, 0, size().width, size().height); }

// The clip rectangle serves twice: as the bounds handed to the context and as the frame of the
// oval. hitTest() applies insideOval() to the same rectangle, so hits follow the painted outline.
void RenderClipOval::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    Rect r = clip();
    Path path;
    path.addOval(r);
    context.pushClipPath(
        offset, r, path, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, clipBehavior());
}

bool RenderClipOval::hitTest(HitTestResult& result, Offset position) {
    if (clipBehavior() != Clip::none && !insideOval(clip(), position)) return false;
    return RenderProxyBox::hitTest(result, position);
}

RenderClipPath::RenderClipPath(Clipper clipper, Clip clipBehavior, std::unique_ptr<RenderBox> child)
    : RenderClipBase<Path>(std::move(clipper), clipBehavior, std::move(child)) {}

// The whole box as a path, so that without a clipper this clips like a plain rectangle.
Path RenderClipPath::defaultClip() const {
    Path path;
    path.addRect(Rect::fromLTWH(0, 0, size().width, size().height));
    return path;
}

void RenderClipPath::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    Path path = clip();
    context.pushClipPath(
        offset, Rect::fromLTWH(0, 0, size().width, size().height), path,
        [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); }, clipBehavior());
}

bool RenderClipPath::hitTest(HitTestResult& result, Offset position) {
    if (clipBehavior() != Clip::none && !clip().contains(position)) return false;
    return RenderProxyBox::hitTest(result, position);
}

// ---- transform ----

RenderTransform::RenderTransform(const Matrix4& transform, std::optional<Offset> origin,
                                 std::optional<Alignment> alignment, bool transformHitTests,
                                 std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), transform_(transform), origin_(origin), alignment_(alignment),
      transformHitTests_(transformHitTests) {}

// Unlike most setters here there is no equality check, so each call asks for a repaint, even with
// the same matrix. No layout is needed because the transform does not affect the box's size.
void RenderTransform::setTransform(const Matrix4& transform) {
    transform_ = transform;
    markNeedsPaint();
}

void RenderTransform::setOrigin(std::optional<Offset> origin) {
    origin_ = origin;
    markNeedsPaint();
}

void RenderTransform::setAlignment(std::optional<Alignment> alignment) {
    alignment_ = alignment;
    markNeedsPaint();
}

// Moves the pivot to the origin, applies the matrix and moves back; the rightmost factor acts on a
// point first. The origin and the alignment point add up when both are set. In a 100 by 40 box a
// centred alignment (0, 0) gives the pivot (50, 20), and an origin of (10, 0) shifts it to (60,
// 20).
Matrix4 RenderTransform::effectiveTransform() const {
    double dx = 0;
    double dy = 0;
    if (origin_) {
        dx += origin_->dx;
        dy += origin_->dy;
    }
    if (alignment_) {
        // Alignment runs from -1 to 1 across the box: -1 gives 0, 0 gives half the width and 1 the
        // full width. The pivot therefore moves when the box is resized.
        dx += (1 + alignment_->x) * size().width / 2;
        dy += (1 + alignment_->y) * size().height / 2;
    }
    if (dx == 0 && dy == 0) return transform_;
    return Matrix4::translationValues(dx, dy, 0)
        .multiplied(transform_)
        .multiplied(Matrix4::translationValues(-dx, -dy, 0));
}

void RenderTransform::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    Matrix4 m = effectiveTransform();
    if (!m.inverted()) return; // degenerate: nothing visible
    // A child the transform places past the device coordinates a surface can have (a huge box
    // scaled up) cannot be drawn as it is: it paints nothing.
    const Matrix4 placed = Matrix4::translationValues(offset.dx, offset.dy, 0).multiplied(m);
    // The test uses the offset as well as the matrix, because a modest scale can still land out of
    // range when the box itself sits far away.
    if (!context.canvas().canPlace(child()->paintBounds(), placed)) return;
    context.pushTransform(offset, m, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); });
}

std::optional<double> RenderTransform::paintReach() const {
    // What the child paints lands where the transform puts it, which the test of the clip follows.
    const Matrix4 m = effectiveTransform();
    // These entries decide the w of a point in the child's plane, where z is 0. With 0, 0 and 1, w
    // stays 1 and the mapping is affine; anything else is reported as unknown reach.
    if (m.entry(3, 0) != 0 || m.entry(3, 1) != 0 || m.entry(3, 3) != 1) return std::nullopt;
    return 0;
}

// Skips the bounds check and adds no entry for this box itself: the outcome is entirely that of
// the child.
bool RenderTransform::hitTest(HitTestResult& result, Offset position) {
    // The child may be hit outside the untransformed bounds.
    return hitTestChildren(result, position);
}

bool RenderTransform::hitTestChildren(HitTestResult& result, Offset position) {
    if (!child()) return false;
    std::optional<Matrix4> m;
    // m stays empty when hit testing is not meant to follow the transform, so no matrix is passed
    // on.
    if (transformHitTests_) m = effectiveTransform();
    return result.addWithPaintTransform(
        m, position, [this](HitTestResult& r, Offset p) { return RenderProxyBox::hitTestChildren(r, p); });
}

// Multiplied on the right, so a child point goes through this box's matrix first and then through
// what the caller had gathered so far.
void RenderTransform::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
    transform = transform.multiplied(effectiveTransform());
}

// ---- rotated box ----

namespace {

// The remainder takes the sign of the dividend in C++, so a plain % 4 would leave negatives. For
// -1 it gives -1, then 3 after adding 4; for 5 it gives 1, then 5, then 1 again.
int wholeTurns(int quarterTurns) { return ((quarterTurns % 4) + 4) % 4; }

} // namespace

RenderRotatedBox::RenderRotatedBox(int quarterTurns, std::unique_ptr<RenderBox> child)
    : quarterTurns_(wholeTurns(quarterTurns)) {
    setChild(std::move(child));
}

void RenderRotatedBox::setQuarterTurns(int quarterTurns) {
    // Normalised before the comparison, so going from 1 to 5 turns is no change. It also keeps
    // quarterTurns_ within 0 to 3, the range paintTransform() switches on.
    quarterTurns = wholeTurns(quarterTurns);
    if (quarterTurns == quarterTurns_) return;
    quarterTurns_ = quarterTurns;
    markNeedsLayout();
}

// When sideways, the box's width is the child's height, and the height given here is the width the
// child would have. So both the question and its argument change axis; the three methods below
// follow the same pattern.
double RenderRotatedBox::computeMinIntrinsicWidth(double height) {
    if (!child()) return 0;
    return sideways() ? child()->getMinIntrinsicHeight(height) : child()->getMinIntrinsicWidth(height);
}

double RenderRotatedBox::computeMaxIntrinsicWidth(double height) {
    if (!child()) return 0;
    return sideways() ? child()->getMaxIntrinsicHeight(height) : child()->getMaxIntrinsicWidth(height);
}

double RenderRotatedBox::computeMinIntrinsicHeight(double width) {
    if (!child()) return 0;
    return sideways() ? child()->getMinIntrinsicWidth(width) : child()->getMinIntrinsicHeight(width);
}

double RenderRotatedBox::computeMaxIntrinsicHeight(double width) {
    if (!child()) return 0;
    return sideways() ? child()->getMaxIntrinsicWidth(width) : child()->getMaxIntrinsicHeight(width);
}

// Must mirror performLayout(), so that a dry run predicts the real size.
Size RenderRotatedBox::computeDryLayout(const BoxConstraints& constraints) {
    if (!child()) return constraints.smallest();
    const Size inner = child()->getDryLayout(sideways() ? constraints.flipped() : constraints);
    return sideways() ? Size{inner.height, inner.width} : inner;
}

void RenderRotatedBox::performLayout() {
    if (!child()) {
        setSize(boxConstraints().smallest());
        return;
    }
    // Sideways, a box allowed at most 200 by 100 offers its child at most 100 by 200. A child that
    // settles on 80 by 150 then makes this box 150 by 80. The child's size is read right after,
    // hence ParentUsesSize::yes.
    child()->layout(sideways() ? boxConstraints().flipped() : boxConstraints(), ParentUsesSize::yes);
    const Size inner = child()->size();
    setSize(sideways() ? Size{inner.height, inner.width} : inner);
}

// Each turn is about the child's origin, which would leave it at negative coordinates, so a
// translation brings it back into the box. For one turn (x, y) goes to (height - y, x): with a
// child of 80 by 150, its top left corner lands at (150, 0), the box's top right, and its bottom
// right corner at (0, 80).
Matrix4 RenderRotatedBox::paintTransform() const {
    const Size inner = child() ? child()->size() : Size{0, 0};
    switch (quarterTurns_) {
    case 1: return Matrix4::fromAffine(0, 1, -1, 0, inner.height, 0);
    case 2: return Matrix4::fromAffine(-1, 0, 0, -1, inner.width, inner.height);
    case 3: return Matrix4::fromAffine(0, -1, 1, 0, 0, inner.width);
    default: return Matrix4::identity();
    }
}

void RenderRotatedBox::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    // No turn means no matrix, so the child is painted directly without pushing a transform.
    if (quarterTurns_ == 0) {
        context.paintChild(*child(), offset);
        return;
    }
    context.pushTransform(offset, paintTransform(),
                          [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); });
}

bool RenderRotatedBox::hitTestChildren(HitTestResult& result, Offset position) {
    if (!child()) return false;
    return result.addWithPaintTransform(paintTransform(), position,
                                        [this](HitTestResult& r, Offset p) { return child()->hitTest(r, p); });
}

void RenderRotatedBox::applyPaintTransform(RenderObject&, Matrix4& transform) const {
    transform = transform.multiplied(paintTransform());
}

// ---- fitted box ----

RenderFittedBox::RenderFittedBox(BoxFit fit, Alignment alignment, Clip clipBehavior, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), fit_(fit), alignment_(alignment), clipBehavior_(clipBehavior),
      paintTransform_(Matrix4::identity()) {}

void RenderFittedBox::setFit(BoxFit fit) {
    if (fit_ == fit) return;
    fit_ = fit;
    markNeedsLayout();
}

void RenderFittedBox::setAlignment(Alignment alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    // A layout rather than a repaint, because the alignment is baked into paintTransform_, which
    // is only recomputed from performLayout().
    markNeedsLayout();
}

void RenderFittedBox::setClipBehavior(Clip clip) {
    if (clipBehavior_ == clip) return;
    clipBehavior_ = clip;
    // Only paint() reads the clip behaviour, so the cached matrix stays valid and a repaint will
    // do.
    markNeedsPaint();
}

// Shared by performLayout() and computeDryLayout(), so that both derive the same size from the
// same child size.
Size RenderFittedBox::sizeFor(const BoxConstraints& c, Size childSize) const {
    if (fit_ == BoxFit::scaleDown) return c.loosen().constrainSizeAndAttemptToPreserveAspectRatio(childSize);
    return c.constrainSizeAndAttemptToPreserveAspectRatio(childSize);
}

void RenderFittedBox::performLayout() {
    if (!child()) {
        setSize(boxConstraints().smallest());
        return;
    }
    // Unconstrained, so the child takes its natural size; the scaling happens in the paint matrix
    // instead.
    child()->layout(BoxConstraints(), ParentUsesSize::yes);
    setSize(sizeFor(boxConstraints(), child()->size()));
    // Must come after setSize(), since the matrix is computed from size() as well as the child's
    // size.
    updatePaintData();
}

Size RenderFittedBox::computeDryLayout(const BoxConstraints& constraints) {
    if (!child()) return constraints.smallest();
    return sizeFor(constraints, child()->getDryLayout(BoxConstraints()));
}

// Maps the shown part of the child (source) onto its place in the box (destination): shift the
// source to the origin, scale, then move to the destination. With BoxFit::contain, a 200 by 100
// child in a 100 by 100 box is scaled by 0.5 to 100 by 50 and, centred, starts at (0, 25).
void RenderFittedBox::updatePaintData() {
    Size childSize = child()->size();
    FittedSizes sizes = applyBoxFit(fit_, childSize, size());
    // With an empty source the scale would divide by zero; the identity keeps the matrix usable
    // for hit tests and coordinate mapping.
    if (sizes.source.width <= 0 || sizes.source.height <= 0) {
        paintTransform_ = Matrix4::identity();
        hasVisualOverflow_ = false;
        return;
    }
    double sx = sizes.destination.width / sizes.source.width;
    double sy = sizes.destination.height / sizes.source.height;
    Offset src = alignedOffset(alignment_, childSize, sizes.source);
    Offset dst = alignedOffset(alignment_, size(), sizes.destination);
    // A source smaller than the child means part of the child falls outside the destination. With
    // BoxFit::cover, the same 200 by 100 child in a 100 by 100 box shows only 100 of its 200 units
    // of width, so paint() may have to clip.
    hasVisualOverflow_ = sizes.source.width < childSize.width || sizes.source.height < childSize.height;
    paintTransform_ = Matrix4::translationValues(dst.dx, dst.dy, 0)
                          .multiplied(Matrix4::diagonal3Values(sx, sy, 1))
                          .multiplied(Matrix4::translationValues(-src.dx, -src.dy, 0));
}

void RenderFittedBox::paint(PaintingContext& context, Offset offset) {
    if (!child() || size().width <= 0 || size().height <= 0) return;
    auto paintChildTransformed = [this](PaintingContext& c, Offset o) {
        c.pushTransform(o, paintTransform_, [this](PaintingContext& c2, Offset o2) { c2.paintChild(*child(), o2); });
    };
    // The clip goes outside the transform because its rectangle is in the box's coordinates, not
    // the scaled ones of the child. It is pushed only when something overflows, sparing the usual
    // case a clip.
    if (hasVisualOverflow_ && clipBehavior_ != Clip::none) {
        context.pushClipRect(offset, Rect::fromLTWH(0, 0, size().width, size().height), paintChildTransformed,
                             clipBehavior_);
        return;
    }
    paintChildTransformed(context, offset);
}

bool RenderFittedBox::hitTest(HitTestResult& result, Offset position) {
    // The box's bounds limit hits even with Clip::none, so overflow that is painted outside the
    // box does not respond.
    if (!insideBox(size(), position) || !child()) return false;
    bool hit = result.addWithPaintTransform(paintTransform_, position,
                                            [this](HitTestResult& r, Offset p) { return child()->hitTest(r, p); });
    // Added after the child, so the result lists the inner targets first. Where the child is
    // missed the box is not added either and reports no hit.
    if (hit) result.add(*this, position);
    return hit;
}

void RenderFittedBox::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
    transform = transform.multiplied(paintTransform_);
}

// ---- colour filter ----

RenderColorFiltered::RenderColorFiltered(const ColorMatrix& filter, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), filter_(std::make_unique<ColorMatrix>(filter)) {}

RenderColorFiltered::~RenderColorFiltered() = default;

// There is no comparison with the old matrix, so each call repaints.
void RenderColorFiltered::setColorFilter(const ColorMatrix& filter) {
    *filter_ = filter;
    markNeedsPaint();
}

void RenderColorFiltered::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    context.pushColorFilter(offset, *filter_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); });
}

// ---- blur ----

RenderImageFiltered::RenderImageFiltered(double sigma, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), sigma_(sigma) {}

// The sigma also determines paintReach(): a sigma of 4 gives a reach of 3 * 4 + 1 = 13 logical
// pixels. The size of the box does not depend on it.
void RenderImageFiltered::setSigma(double sigma) {
    if (sigma_ == sigma) return;
    sigma_ = sigma;
    markNeedsPaint();
}

void RenderImageFiltered::paint(PaintingContext& context, Offset offset) {
    if (!child()) return;
    context.pushImageBlur(offset, sigma_, [this](PaintingContext& c, Offset o) { c.paintChild(*child(), o); });
}

// ---- decorated box ----

RenderDecoratedBox::RenderDecoratedBox(const BoxDecoration& decoration, DecorationPosition position,
                                       std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), decoration_(std::make_unique<BoxDecoration>(decoration)), position_(position) {}

RenderDecoratedBox::~RenderDecoratedBox() = default;

std::optional<double> RenderDecoratedBox::paintReach() const {
    // The shadows are what strays outside the box: each blurred three sigmas past its spread and
    // offset (a blur radius is about 1.7 sigmas).
    double reach = 0;
    // One distance for all sides: the largest over the shadows, not their sum. Adding both offset
    // components gives an upper bound whatever the direction, and a negative spread counts as 0.
    // An offset of (0, 4) with spread 2 and a sigma of 6 gives 4 + 2 + 18 + 1 = 25.
    for (const BoxShadow& shadow : decoration_->boxShadow)
        reach = std::max(reach, std::abs(shadow.offset.dx) + std::abs(shadow.offset.dy) +
                                    std::max(0.0, shadow.spreadRadius) + 3 * shadow.blurSigma() + 1);
    return reach;
}

void RenderDecoratedBox::setDecoration(const BoxDecoration& decoration) {
    // An equal look paints the same pixels, so a rebuilt container keeps its paint. A decoration
    // with an image repaints anyway: its surface's pixels may have changed in place.
    if (!decoration.image && *decoration_ == decoration) return;
    *decoration_ = decoration;
    markNeedsPaint();
}

void RenderDecoratedBox::setPosition(DecorationPosition position) {
    if (position_ == position) return;
    position_ = position;
    markNeedsPaint();
}

void RenderDecoratedBox::paint(PaintingContext& context, Offset offset) {
    // Includes the offset because the decoration is drawn straight on the canvas, whereas the clip
    // boxes pass a local shape and the offset separately.
    Rect rect = Rect::fromLTWH(offset.dx, offset.dy, size().width, size().height);
    if (position_ == DecorationPosition::background) paintBoxDecoration(context.canvas(), rect, *decoration_);
    if (child()) context.paintChild(*child(), offset);
    if (position_ == DecorationPosition::foreground) paintBoxDecoration(context.canvas(), rect, *decoration_);
}

bool RenderDecoratedBox::hitTestSelf(Offset position) { return decoration_->hitTest(size(), position); }

// ---- custom paint ----

CustomPainter::~CustomPainter() = default;

RenderCustomPaint::RenderCustomPaint(PainterPtr painter, PainterPtr foregroundPainter, Size preferredSize,
                                     std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), painter_(std::move(painter)), foregroundPainter_(std::move(foregroundPainter)),
      preferredSize_(preferredSize) {}

void RenderCustomPaint::replacePainter(PainterPtr& slot, PainterPtr painter) {
    if (slot == painter) return;
    // The order matters: the null checks come before the dereferences, and the type check before
    // shouldRepaint(), so a painter is only ever compared with an old one of its own type and may
    // downcast it. Adding, removing or changing the type of a painter repaints without asking.
    bool repaint = !slot || !painter || typeid(*slot) != typeid(*painter) || painter->shouldRepaint(*slot);
    // Replaced even when no repaint is due, and only after the comparison above, which still needs
    // the old painter.
    slot = std::move(painter);
    if (repaint) markNeedsPaint();
}

void RenderCustomPaint::setPainter(PainterPtr painter) { replacePainter(painter_, std::move(painter)); }

void RenderCustomPaint::setForegroundPainter(PainterPtr painter) {
    replacePainter(foregroundPainter_, std::move(painter));
}

void RenderCustomPaint::setPreferredSize(Size size) {
    if (preferredSize_.width == size.width && preferredSize_.height == size.height) return;
    preferredSize_ = size;
    markNeedsLayout();
}

// The preferred size counts only without a child; with one, the base class's layout decides and
// preferredSize_ is ignored.
void RenderCustomPaint::performLayout() {
    if (child()) {
        RenderProxyBox::performLayout();
        return;
    }
    setSize(boxConstraints().constrain(preferredSize_));
}

Size RenderCustomPaint::computeDryLayout(const BoxConstraints& constraints) {
    if (child()) return RenderProxyBox::computeDryLayout(constraints);
    return constraints.constrain(preferredSize_);
}

namespace {

// A preferred size may be infinite to fill the space available, but an intrinsic size has to be a
// finite number that parents can add up. Such an axis therefore asks for 0.
double finiteOrZero(double extent) { return std::isfinite(extent) ? extent : 0; }

} // namespace

double RenderCustomPaint::computeMinIntrinsicWidth(double height) {
    return child() ? RenderProxyBox::computeMinIntrinsicWidth(height) : finiteOrZero(preferredSize_.width);
}

double RenderCustomPaint::computeMaxIntrinsicWidth(double height) {
    return child() ? RenderProxyBox::computeMaxIntrinsicWidth(height) : finiteOrZero(preferredSize_.width);
}

double RenderCustomPaint::computeMinIntrinsicHeight(double width) {
    return child() ? RenderProxyBox::computeMinIntrinsicHeight(width) : finiteOrZero(preferredSize_.height);
}

double RenderCustomPaint::computeMaxIntrinsicHeight(double width) {
    return child() ? RenderProxyBox::computeMaxIntrinsicHeight(width) : finiteOrZero(preferredSize_.height);
}

// The translation lets the painter draw with (0, 0) as the box's top left corner. The save and
// restore pair keeps that shift, and any transform or clip the painter sets, from reaching the
// child or the next painter.
void RenderCustomPaint::paintWith(const CustomPainter& painter, PaintingContext& context, Offset offset) {
    Canvas& canvas = context.canvas();
    canvas.save();
    canvas.translate(offset.dx, offset.dy);
    painter.paint(canvas, size());
    canvas.restore();
}

// The order is the stacking order: the painter lies under the child and the foreground painter
// covers both.
void RenderCustomPaint::paint(PaintingContext& context, Offset offset) {
    if (painter_) paintWith(*painter_, context, offset);
    if (child()) context.paintChild(*child(), offset);
    if (foregroundPainter_) paintWith(*foregroundPainter_, context, offset);
}

bool RenderCustomPaint::hitTestChildren(HitTestResult& result, Offset position) {
    // The foreground lies on top, so it is asked before the child. A painter without an opinion
    // counts as a miss here, otherwise a mere overlay would keep the child from being hit.
    if (foregroundPainter_ && foregroundPainter_->hitTest(position).value_or(false)) return true;
    return RenderProxyBox::hitTestChildren(result, position);
}

// The background painter's default is the opposite: without an opinion it counts as a hit. With no
// painter at all the box itself is not hit.
bool RenderCustomPaint::hitTestSelf(Offset position) { return painter_ && painter_->hitTest(position).value_or(true); }

} // namespace toolkit
