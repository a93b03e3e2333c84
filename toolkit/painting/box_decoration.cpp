/*
 * Paints a box's shadows, then its fill or gradient, then its image, then its border, and answers
 * hit tests against the same outline. Painting enters through paintBoxDecoration, which first
 * tries to place a ready-made bitmap from a cache shared by the whole process and otherwise draws
 * directly. A missing bitmap is made by running the direct painter on an off-screen canvas, so
 * both paths keep one drawing order. The cache key has to hold whatever changes the pixels: a new
 * decoration field that affects painting belongs in cacheKey as well as in operator==.
 */
#include "toolkit/painting/box_decoration.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/cairo_util.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/decoration_image.h"
#include "toolkit/painting/path.h"
#include "toolkit/painting/shader.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace toolkit {

// A circle is the largest one that fits, centred, and ignores borderRadius: a 100 by 40 rect gives
// radius 20, spanning 30 to 70 across. Fill, shadows, border and hit test share this outline, so a
// change here moves them together.
RRect BoxDecoration::outerShape(const Rect& rect) const {
    if (shape == BoxShape::circle) {
        double r = rect.shortestSide() / 2;
        Rect square = Rect::fromCenter(rect.center(), 2 * r, 2 * r);
        return RRect::fromRectAndRadius(square, Radius::circular(r));
    }
    if (borderRadius) return borderRadius->toRRect(rect).scaleRadii();
    return RRect::fromRect(rect);
}

// `position` is relative to the box's own top-left corner. Points in the rect but outside the
// outline miss: in a 100 by 40 circle box, (5, 20) is no hit.
bool BoxDecoration::hitTest(Size size, Offset position) const {
    return outerShape(Rect::fromLTWH(0, 0, size.width, size.height)).contains(position);
}

// Errs towards painting: an image holder without pixels or a list of transparent shadows still
// counts as content, and the painting steps then skip it themselves.
bool BoxDecoration::isEmpty() const {
    return (!color || color->isTransparent()) && !gradient && !image && boxShadow.empty() &&
           (!border || !border->isVisible());
}

bool operator==(const BoxDecoration& a, const BoxDecoration& b) {
    // Gradients and images are held by pointer, so they are compared by value when the pointers
    // differ. The first test also settles two nulls; one null against a value is unequal.
    auto sameGradient = [](const std::shared_ptr<const Gradient>& x, const std::shared_ptr<const Gradient>& y) {
        if (x == y) return true;
        return x && y && x->equals(*y);
    };
    auto sameImage = [](const std::shared_ptr<const DecorationImage>& x,
                        const std::shared_ptr<const DecorationImage>& y) {
        if (x == y) return true;
        return x && y && *x == *y;
    };
    return a.color == b.color && sameGradient(a.gradient, b.gradient) && a.border == b.border &&
           a.borderRadius == b.borderRadius && a.boxShadow == b.boxShadow && a.shape == b.shape &&
           sameImage(a.image, b.image);
}

namespace {

// Position and colour stay out of the key, so the same shape elsewhere or in another colour yields
// the same text. Sizes are rounded to two decimals: widths of 10.001 and 10.002 both read 10.00.
std::string shapeKey(const RRect& r, double sigma) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "rrect %.2f %.2f|%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f|%.3f", r.width(),
                  r.height(), r.tlRadius.x, r.tlRadius.y, r.trRadius.x, r.trRadius.y, r.brRadius.x, r.brRadius.y,
                  r.blRadius.x, r.blRadius.y, sigma);
    return buf;
}

// A rounded rect grown (or shrunk) by a different amount on each side; corner radii follow
// the adjacent sides and never go below zero.
RRect adjust(const RRect& r, double l, double t, double rt, double b) {
    // A square corner stays square however far the sides move. Otherwise each axis follows its own
    // side: a radius of 8 with the left side 3 in and the top 1 in becomes 5 by 7, and 10 in on
    // both gives 0.
    auto grow = [](Radius rad, double dx, double dy) {
        if (rad.isZero()) return Radius{};
        return Radius{std::max(0.0, rad.x + dx), std::max(0.0, rad.y + dy)};
    };
    return {r.left - l,
            r.top - t,
            r.right + rt,
            r.bottom + b,
            grow(r.tlRadius, l, t),
            grow(r.trRadius, rt, t),
            grow(r.brRadius, rt, b),
            grow(r.blRadius, l, b)};
}

// Draws in list order, so a later shadow lies over an earlier one. Each drawn shadow has its own
// cairo save and restore, which keeps its clip and colour from the next; a branch that leaves the
// loop body early must restore first. `opaqueCover` may be null.
void paintShadowsNow(Canvas& canvas, const RRect& shape, const std::vector<BoxShadow>& shadows,
                     const RRect* opaqueCover) {
    cairo_t* cr = canvas.raw();
    for (const BoxShadow& s : shadows) {
        if (s.color.isTransparent()) continue;
        // A negative spread can shrink the shape to nothing, as -10 does to one 20 wide, hence the
        // empty test.
        RRect r = shape.shift(s.offset).inflate(s.spreadRadius);
        if (r.isEmpty()) continue;
        // The blur is taken to reach 3 * sigma + 2 past the shape, 14 for a sigma of 4, since a
        // Gaussian has all but faded at three sigma. paintBoxShadows uses the same margin for its
        // bounds, so change the two together.
        double sigma = s.blurSigma();
        // What a later box paints over, such as the next card of a list, is not shadowed.
        const std::vector<Rect> coveredLater = canvas.coveredLater(r.outerRect().inflate(3 * sigma + 2));
        Path body;
        body.addRRect(r);
        Path outline;
        outline.addRRect(shape);
        cairo_save(cr);
        cairo_util::setColor(cr, s.color);
        if (s.blurStyle == BlurStyle::inner) {
            // Inside the box only: the blurred surroundings of the shadow shape, clipped to the box.
            canvas.clipPath(outline);
            Path ring;
            ring.addRect(r.outerRect().inflate(3 * sigma + 2));
            ring.addRRect(r);
            // Even-odd makes the shadow shape a hole in the larger rectangle. Blurring the ring
            // spreads its edge into the hole, and the clip keeps just the part inside the box.
            ring.setFillType(PathFillType::evenOdd);
            ring.applyTo(cr);
            // The prefix keeps the ring's blur apart from that of a filled shape with the same
            // size, radii and sigma.
            if (sigma > 0) cairo_util::fillBlurred(cr, sigma, false, "inner " + shapeKey(r, sigma));
            else cairo_fill(cr);
            cairo_restore(cr);
            continue;
        }
        if (s.blurStyle == BlurStyle::outer) {
            // Outside the box only.
            Path outside;
            outside.addRect(r.outerRect().inflate(3 * sigma + 2).expandToInclude(shape.outerRect()));
            outside.addRRect(shape);
            // Points in the box lie inside both contours, so even-odd leaves them out of the clip.
            // The rectangle is widened to take in the box, so the whole box stays a hole even
            // under a shadow with a large offset.
            outside.setFillType(PathFillType::evenOdd);
            canvas.clipPath(outside);
        }
        if (sigma > 0) {
            // A false result means the shape still has to be drawn, so the path is blurred
            // instead. That fallback takes neither the cover nor the later boxes into account.
            if (!cairo_util::fillBlurredRRect(cr, r, sigma, opaqueCover, coveredLater)) {
                body.applyTo(cr);
                cairo_util::fillBlurred(cr, sigma, false, shapeKey(r, sigma));
            }
        } else {
            body.applyTo(cr);
            cairo_fill(cr);
        }
        // The solid style puts the sharp shape over its own blur. The path is applied anew because
        // cairo_fill clears the current one.
        if (s.blurStyle == BlurStyle::solid) {
            body.applyTo(cr);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }
}

} // namespace

// The bounds given to the canvas must hold whatever the callback paints. A 100 by 50 box at the
// origin, with a shadow offset by (0, 4), no spread and sigma 4, gives -14 to 114 across and -10
// to 68 down.
void paintBoxShadows(Canvas& canvas, const RRect& shape, const std::vector<BoxShadow>& shadows,
                     const RRect* opaqueCover) {
    // Everything lands within each shadow's shape grown by its blur.
    Rect bounds = shape.outerRect();
    for (const BoxShadow& s : shadows)
        bounds = bounds.expandToInclude(
            shape.shift(s.offset).inflate(s.spreadRadius).outerRect().inflate(3 * s.blurSigma() + 2));
    // The caller's pointer may refer to a local, as in paintDirect, so the shape is copied and the
    // callback points into its own copy. It can then run after the caller has returned.
    std::optional<RRect> cover;
    if (opaqueCover) cover = *opaqueCover;
    canvas.drawCustom(
        bounds, [shape, shadows, cover](Canvas& c) { paintShadowsNow(c, shape, shadows, cover ? &*cover : nullptr); });
}

// A gradient replaces the colour rather than blending with it; an image goes over either one.
void paintBoxBackground(Canvas& canvas, const Rect& rect, const BoxDecoration& d) {
    RRect shape = d.outerShape(rect);
    bool rounded = !shape.isRect();
    if (d.color && !d.color->isTransparent() && !d.gradient) {
        Paint p(*d.color);
        if (rounded) canvas.drawRRect(shape, p);
        else canvas.drawRect(rect, p);
    }
    if (d.gradient) {
        Paint p;
        // The gradient spans the full rect, not the outline: a circle in a 100 by 40 box shows
        // just the stretch from 30 to 70 of a left-to-right gradient.
        p.shader = d.gradient->createShader(rect);
        if (rounded) canvas.drawRRect(shape, p);
        else canvas.drawRect(rect, p);
    }
    if (d.image && !d.image->image.isNull()) {
        // The clip must end with the image, or it would also cut off border strokes that lie
        // outside the outline.
        canvas.save();
        if (rounded) canvas.clipRRect(shape);
        PaintImageOptions o;
        o.fit = d.image->fit;
        o.alignment = d.image->alignment;
        o.repeat = d.image->repeat;
        o.opacity = d.image->opacity;
        o.scale = d.image->scale;
        o.modeFilter = d.image->modeFilter;
        o.colorFilter = d.image->colorFilter;
        o.filterQuality = d.image->filterQuality;
        paintImage(canvas, rect, d.image->image, o);
        canvas.restore();
    }
}

void paintBorder(Canvas& canvas, const Rect& rect, const Border& border, const std::optional<BorderRadius>& radius,
                 BoxShape shape) {
    if (!border.isVisible()) return;
    // A throwaway decoration lends its outerShape, so the border follows exactly the edge that the
    // fill uses.
    BoxDecoration frame;
    frame.borderRadius = radius;
    frame.shape = shape;
    RRect edge = frame.outerShape(rect);
    // The border is the ring between two outlines: a side with inset 3 and outset 1 runs from 3
    // inside the edge to 1 outside it. A side that is not visible counts as 0 both ways, so the
    // ring has no width there.
    auto in = [](const BorderSide& s) { return s.visible() ? s.strokeInset() : 0.0; };
    auto out = [](const BorderSide& s) { return s.visible() ? s.strokeOutset() : 0.0; };
    RRect outer = adjust(edge, out(border.left), out(border.top), out(border.right), out(border.bottom));
    RRect inner = adjust(edge, -in(border.left), -in(border.top), -in(border.right), -in(border.bottom));

    // Sides that are not visible have no say: a red top with an unseen blue bottom is still one
    // colour and takes the single fill. Reading `color` afterwards relies on isVisible having
    // promised at least one visible side.
    bool oneColor = true;
    std::optional<Color> color;
    for (const BorderSide* s : {&border.top, &border.right, &border.bottom, &border.left}) {
        if (!s->visible()) continue;
        if (color && *color != s->color) oneColor = false;
        color = s->color;
    }
    if (oneColor) {
        canvas.drawDRRect(outer, inner, Paint(*color));
        return;
    }
    // Sides of different colours: each side owns the trapezoid between the outer and inner
    // corners on its edge; the ring is filled once per side through that clip.
    struct Piece {
        const BorderSide* side;
        std::vector<Offset> polygon;
    };
    // The cut at each corner runs from outer to inner corner, so it leans with the widths. With
    // strokes inside a 100 by 100 box, top 4 and right 2, the cut goes from (100, 0) to (98, 4).
    Rect o = outer.outerRect(), i = inner.outerRect();
    Piece pieces[] = {
        {&border.top, {o.topLeft(), o.topRight(), i.topRight(), i.topLeft()}},
        {&border.right, {o.topRight(), o.bottomRight(), i.bottomRight(), i.topRight()}},
        {&border.bottom, {o.bottomRight(), o.bottomLeft(), i.bottomLeft(), i.bottomRight()}},
        {&border.left, {o.bottomLeft(), o.topLeft(), i.topLeft(), i.bottomLeft()}},
    };
    for (const Piece& piece : pieces) {
        if (!piece.side->visible()) continue;
        Path clip;
        clip.addPolygon(piece.polygon, true);
        canvas.save();
        canvas.clipPath(clip);
        canvas.drawDRRect(outer, inner, Paint(piece.side->color));
        canvas.restore();
    }
}

namespace {

void paintDirect(Canvas& canvas, const Rect& rect, const BoxDecoration& d) {
    if (!d.boxShadow.empty()) {
        // An opaque colour painted next hides whatever shadow lies under it.
        RRect shape = d.outerShape(rect);
        // A gradient rules this out because the colour is then not painted, and the gradient
        // itself may be see-through.
        bool opaque = d.color && d.color->alpha() >= 255 && !d.gradient;
        paintBoxShadows(canvas, shape, d.boxShadow, opaque ? &shape : nullptr);
    }
    paintBoxBackground(canvas, rect, d);
    if (d.border) paintBorder(canvas, rect, *d.border, d.borderRadius, d.shape);
}

// How far a decoration paints past its rect: border strokes outside and shadows.
double paintOutset(const BoxDecoration& d) {
    // One distance serves all four sides, so the offset counts by its length: offset (3, 4),
    // spread 2 and sigma 2 give 5 + 2 + 6 = 13. A negative spread is not subtracted. Strokes and
    // shadows both start from the box's edge, so the larger wins rather than the sum.
    double out = 0;
    if (d.border)
        for (const BorderSide* s : {&d.border->top, &d.border->right, &d.border->bottom, &d.border->left})
            out = std::max(out, s->strokeOutset());
    for (const BoxShadow& s : d.boxShadow)
        out = std::max(out, std::hypot(s.offset.dx, s.offset.dy) + std::max(0.0, s.spreadRadius) + 3 * s.blurSigma());
    return out;
}

// The area a decoration may touch around its rect, with room for anti-aliasing.
double visualOutset(const BoxDecoration& d) { return std::ceil(paintOutset(d)) + 1; }

// Copies the value's bytes as they lie in memory, so keys are good only within the running
// process. Pass plain numbers one at a time: a struct could bring in padding bytes that differ
// between equal values.
template <typename T>
void appendRaw(std::string& key, const T& value) {
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendAlignment(std::string& key, Alignment a) {
    appendRaw(key, a.x);
    appendRaw(key, a.y);
}

// Bytes that tell a gradient apart from every unequal one; placed in the box, equal gradients
// paint equal pixels at equal sizes.
void appendGradient(std::string& key, const Gradient& g) {
    // The leading letter separates the kinds. An unknown kind adds nothing to the key, which is
    // why paintCached asks keyable first.
    if (auto* linear = dynamic_cast<const LinearGradient*>(&g)) {
        key.push_back('L');
        appendAlignment(key, linear->begin);
        appendAlignment(key, linear->end);
    } else if (auto* radial = dynamic_cast<const RadialGradient*>(&g)) {
        key.push_back('R');
        appendAlignment(key, radial->center);
        appendRaw(key, radial->radius);
        // The flag goes before the optional value, so a gradient without a focal point cannot run
        // into the fields of one that has it.
        key.push_back(char(radial->focal.has_value()));
        if (radial->focal) appendAlignment(key, *radial->focal);
        appendRaw(key, radial->focalRadius);
    } else if (auto* sweep = dynamic_cast<const SweepGradient*>(&g)) {
        key.push_back('S');
        appendAlignment(key, sweep->center);
        appendRaw(key, sweep->startAngle);
        appendRaw(key, sweep->endAngle);
    } else {
        return;
    }
    // The counts mark where the colours end and the stops begin.
    appendRaw(key, g.colors.size());
    for (Color c : g.colors) appendRaw(key, c.value);
    appendRaw(key, g.stops.size());
    for (double s : g.stops) appendRaw(key, s);
    appendRaw(key, int(g.tileMode));
    key.push_back(char(g.transform.has_value()));
    if (g.transform)
        for (double v : g.transform->storage()) appendRaw(key, v);
}

// Whether the cache can tell this gradient apart from others (a kind it does not know cannot).
bool keyable(const Gradient& g) {
    // Must list the same kinds as appendGradient: one accepted here but not written there would
    // share its key with different gradients.
    return dynamic_cast<const LinearGradient*>(&g) || dynamic_cast<const RadialGradient*>(&g) ||
           dynamic_cast<const SweepGradient*>(&g);
}

// The box's position is left out, apart from its sub-pixel part, so equal boxes in different
// places share one bitmap. The image is absent too, as paintCached turns such decorations away.
std::string cacheKey(const BoxDecoration& d, Size size, double sx, double sy, double fx, double fy) {
    std::string key;
    key.reserve(256);
    for (double v : {size.width, size.height, sx, sy, fx, fy}) appendRaw(key, v);
    appendRaw(key, d.color ? d.color->value : 0u);
    // Tells a missing colour from one whose value is 0, since both write 0 above.
    appendRaw(key, char(d.color.has_value()));
    appendRaw(key, int(d.shape));
    if (d.borderRadius)
        for (Radius r : {d.borderRadius->topLeft, d.borderRadius->topRight, d.borderRadius->bottomLeft,
                         d.borderRadius->bottomRight}) {
            appendRaw(key, r.x);
            appendRaw(key, r.y);
        }
    key.push_back('|');
    if (d.border)
        for (const BorderSide* s : {&d.border->top, &d.border->right, &d.border->bottom, &d.border->left}) {
            appendRaw(key, s->color.value);
            appendRaw(key, s->width);
            appendRaw(key, int(s->style));
            appendRaw(key, s->strokeAlign);
        }
    key.push_back('|');
    for (const BoxShadow& s : d.boxShadow) {
        appendRaw(key, s.color.value);
        appendRaw(key, s.offset.dx);
        appendRaw(key, s.offset.dy);
        appendRaw(key, s.blurRadius);
        appendRaw(key, s.spreadRadius);
        appendRaw(key, int(s.blurStyle));
    }
    key.push_back('|');
    if (d.gradient) appendGradient(key, *d.gradient);
    return key;
}

// Built on first use and kept until the program ends.
cairo_util::ImageCache& decorationCache() {
    static cairo_util::ImageCache cache(512, 32u << 20);
    return cache;
}

// False means nothing has been drawn on `canvas` and the caller must paint directly; true means
// the box is done.
bool paintCached(Canvas& canvas, const Rect& rect, const BoxDecoration& d) {
    if (d.image || (d.gradient && !keyable(*d.gradient))) return false;
    // A plain filled rectangle is cheaper to draw than to copy.
    bool rounded = d.shape == BoxShape::circle || (d.borderRadius && !d.borderRadius->isZero());
    if (!rounded && d.boxShadow.empty() && (!d.border || !d.border->isVisible())) return false;
    const Matrix4 transform = canvas.getTransform();
    const auto& t = transform.storage();
    const double xx = t[0], yx = t[1], xy = t[4], yy = t[5], x0 = t[12], y0 = t[13];
    // The copy is placed pixel for pixel, so only shifts and positive scales will do; a quarter
    // turn, for one, has xx at 0 and is refused.
    if (xy != 0 || yx != 0 || xx <= 0 || yy <= 0) return false;
    // A surface with its own device scale (a HiDPI window) would get the copy at low resolution.
    if (!canvas.targetIsUnscaled()) return false;
    Rect bounds = rect.inflate(visualOutset(d));
    double left = xx * bounds.left + x0, top = yy * bounds.top + y0;
    double width = xx * bounds.width(), height = yy * bounds.height();
    // The limits are in device pixels: bounds 300 wide at scale 2 come to 600 and are painted
    // directly. The negated test also refuses NaN.
    if (!(width > 0 && height > 0) || width > 512 || height > 512) return false;
    double ix = std::floor(left), iy = std::floor(top);
    // Sub-pixel positions are kept to 1/64 of a pixel, below what anti-aliasing can show.
    double fx = std::round((left - ix) * 64) / 64, fy = std::round((top - iy) * 64) / 64;
    std::string key = cacheKey(d, rect.size(), xx, yy, fx, fy);
    Image image = decorationCache().find(key);
    if (image.isNull()) {
        // Room for the shift and one spare pixel: width 100.5 with fx 0.75 is 101.25, rounded up
        // to 102, plus 1 makes 103.
        image = Image::create(int(std::ceil(width + fx)) + 1, int(std::ceil(height + fy)) + 1);
        if (image.isNull()) return false;
        {
            Canvas raster(image);
            // The steps act on a point in reverse order: the bounds' corner goes to the origin, is
            // scaled, then shifted. With bounds.left 10, scale 2 and fx 0.25, x = 15 lands at
            // 10.25.
            raster.translate(fx, fy);
            raster.scale(xx, yy);
            raster.translate(-bounds.left, -bounds.top);
            // Calls the direct painter, which never consults the cache, so filling an entry cannot
            // recurse.
            paintDirect(raster, rect, d);
        }
        decorationCache().put(key, image);
    }
    // The copy goes to the whole device pixel the box starts in, found where it is played. What
    // paints only inside its shape (a fill, inner strokes) leaves the rest of the copy transparent.
    Rect reach = Rect::fromLTWH(bounds.left, bounds.top, (image.width() + 1) / xx, (image.height() + 1) / yy);
    canvas.drawDevicePixels(image, bounds.topLeft(), reach,
                            paintOutset(d) > 0 ? std::nullopt : std::optional<RRect>(d.outerShape(rect)));
    return true;
}

} // namespace

// An empty rect paints nothing at all, not even a shadow with a large spread.
void paintBoxDecoration(Canvas& canvas, const Rect& rect, const BoxDecoration& d, RasterCache cache) {
    if (d.isEmpty() || rect.isEmpty()) return;
    if (cache == RasterCache::use && paintCached(canvas, rect, d)) return;
    paintDirect(canvas, rect, d);
}

} // namespace toolkit
