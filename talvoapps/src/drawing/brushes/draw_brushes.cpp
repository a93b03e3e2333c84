/*
 * Turns one drawing operation into canvas calls. paintOp sorts operations by their dynamic type,
 * and paintStroke drops strokes without points before handing the rest to the painter that
 * renderingOf picks, so the painters can read the first point unchecked. The dab and stamp
 * painters both place their marks with dabsOf, which walks the path in even steps. No state is
 * kept between calls.
 */
#include "talvoapps/src/drawing/brushes/draw_brushes.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/path.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvoapps {

namespace {

// A stroke whose path runs far beyond any document places at most this many dabs.
constexpr std::size_t kMaxDabs = 1 << 20;

// An index past the end reuses the last entry. The list must not be empty, since size() - 1 would
// wrap around; both callers test for that first.
template <typename T>
T entryAt(const std::vector<T>& list, std::size_t i) {
    return list[std::min(i, list.size() - 1)];
}

double widthAt(const DrawStroke& stroke, std::size_t i) {
    return stroke.widths && !stroke.widths->empty() ? entryAt(*stroke.widths, i) : stroke.width;
}

// Multiplies the colour's own opacity by the factor and rounds, so a product of 0.5 gives 128,
// where alphaByte truncates to 127. A factor that is not finite counts as 1.
toolkit::Color scaledAlpha(toolkit::Color color, double factor) {
    double alpha = std::clamp(color.opacity() * (std::isfinite(factor) ? factor : 1.0), 0.0, 1.0);
    return color.withAlpha(int(std::lround(alpha * 255)));
}

int alphaByte(double alpha) {
    // NaN passes through clamp, and converting it to int is undefined, so it must be caught first.
    if (!std::isfinite(alpha)) return 255;
    return int(std::clamp(alpha, 0.0, 1.0) * 255);
}

// The blur follows the stroke's nominal width, so a stroke with per-point widths still has one
// softness along its whole length.
void applyFeather(toolkit::Paint& paint, const DrawStroke& stroke) {
    if (std::optional<double> sigma = DrawBrushes::feather(stroke.hardness, stroke.width)) paint.maskBlurSigma = *sigma;
}

double distanceOf(toolkit::Offset a, toolkit::Offset b) { return std::hypot(b.dx - a.dx, b.dy - a.dy); }

} // namespace

// The order of the tests decides. A stamp wins over flow and opacities unless the stroke erases,
// and dabs win over per-point widths. An eraser with widths but full flow goes plain and uses its
// single width.
DrawBrushes::Rendering DrawBrushes::renderingOf(const DrawStroke& stroke) {
    if (stroke.stampImage && !stroke.eraser) return Rendering::stamps;
    if (stroke.flow < 0.999 || stroke.opacities) return Rendering::dabs;
    if (!stroke.widths || stroke.eraser) return Rendering::plain;
    return Rendering::ribbon;
}

std::optional<double> DrawBrushes::feather(double hardness, double width) {
    if (hardness >= 0.999) return std::nullopt;
    // Hardness 0.5 at width 20 gives a sigma of 2.5. A width of 0 gives 0, which the checks below
    // turn into no blur.
    double sigma = (1 - hardness) * width * 0.25;
    if (std::isnan(sigma)) return std::nullopt;
    if (!(sigma > 0) || !std::isfinite(sigma)) return std::nullopt;
    return sigma;
}

void DrawBrushes::paintStroke(toolkit::Canvas& canvas, const DrawStroke& stroke) {
    if (stroke.points.empty()) return;
    switch (renderingOf(stroke)) {
    case Rendering::stamps: paintStamped(canvas, stroke); return;
    case Rendering::dabs: paintDabbed(canvas, stroke); return;
    case Rendering::plain: paintPlain(canvas, stroke); return;
    case Rendering::ribbon: paintRibbon(canvas, stroke); return;
    }
}

void DrawBrushes::paintOp(toolkit::Canvas& canvas, const DrawOp& op) {
    if (const auto* stroke = dynamic_cast<const DrawStroke*>(&op)) {
        paintStroke(canvas, *stroke);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const DrawBitmapOp*>(&op); bitmap && bitmap->image) {
        toolkit::Paint paint;
        paint.filterQuality = toolkit::FilterQuality::medium;
        canvas.drawImageRect(*bitmap->image,
                             toolkit::Rect::fromLTWH(0, 0, bitmap->image->width(), bitmap->image->height()),
                             bitmap->rect, paint);
    }
}

void DrawBrushes::paintPlain(toolkit::Canvas& canvas, const DrawStroke& stroke) {
    toolkit::Paint paint;
    if (stroke.eraser) {
        paint.color = toolkit::Color(0xffffffff).withAlpha(alphaByte(stroke.alpha));
        // dstOut keeps the share of the destination that the source alpha leaves over, so the
        // white itself never shows. From 0.999 upwards clear removes the pixels outright.
        paint.blendMode = stroke.alpha >= 0.999 ? toolkit::BlendMode::clear : toolkit::BlendMode::dstOut;
    } else {
        paint.color = scaledAlpha(stroke.color, stroke.alpha);
    }
    applyFeather(paint, stroke);
    // A single point has no length to stroke, so it becomes a disc, drawn before the paint is
    // switched to stroke style.
    if (stroke.points.size() == 1) {
        canvas.drawCircle(stroke.points.front(), stroke.width / 2, paint);
        return;
    }
    paint.style = toolkit::PaintingStyle::stroke;
    paint.strokeWidth = stroke.width;
    paint.cap = stroke.cap;
    paint.join = toolkit::StrokeJoin::round;
    const std::vector<toolkit::Offset>& p = stroke.points;
    toolkit::Path path;
    path.moveTo(p[0].dx, p[0].dy);
    // Inner points serve as control points and each curve ends halfway to the next point, so
    // neighbouring curves meet with the same tangent. For (0,0), (10,0), (10,10) the curve bends
    // at (10,0) and ends at (10,5), and a line finishes it. Two points give just the line.
    for (std::size_t i = 1; i + 1 < p.size(); ++i)
        path.quadraticBezierTo(p[i].dx, p[i].dy, (p[i].dx + p[i + 1].dx) / 2, (p[i].dy + p[i + 1].dy) / 2);
    path.lineTo(p.back().dx, p.back().dy);
    canvas.drawPath(path, paint);
}

// Pushes each point out by half its width to both sides, along the normal of the local direction,
// and fills the resulting outline.
void DrawBrushes::paintRibbon(toolkit::Canvas& canvas, const DrawStroke& stroke) {
    toolkit::Paint paint(scaledAlpha(stroke.color, stroke.alpha));
    applyFeather(paint, stroke);
    const std::vector<toolkit::Offset>& p = stroke.points;
    std::size_t n = p.size();
    if (n == 1) {
        canvas.drawCircle(p[0], widthAt(stroke, 0) / 2, paint);
        return;
    }
    std::vector<double> cum(n, 0);
    for (std::size_t i = 1; i < n; ++i) cum[i] = cum[i - 1] + distanceOf(p[i - 1], p[i]);
    double total = cum[n - 1];
    std::vector<double> half(n);
    for (std::size_t i = 0; i < n; ++i) {
        half[i] = widthAt(stroke, i) / 2;
        // Thins the stroke by the path distance to its nearer end. With a taper of 20, a point 5
        // away from an end keeps a quarter of its width, and the ends themselves keep 8 percent.
        // Points that all coincide have no length to taper along.
        if (stroke.taper > 0 && total > 0)
            half[i] *= std::clamp(std::min(cum[i], total - cum[i]) / stroke.taper, 0.08, 1.0);
    }
    std::vector<toolkit::Offset> outline(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        toolkit::Offset d = i == 0 ? p[1] - p[0] : i == n - 1 ? p[n - 1] - p[n - 2] : p[i + 1] - p[i - 1];
        double length = std::hypot(d.dx, d.dy);
        // Coinciding neighbours give no direction, so a fixed one stands in and avoids dividing by
        // zero.
        d = length < 1e-6 ? toolkit::Offset{1, 0} : toolkit::Offset{d.dx / length, d.dy / length};
        toolkit::Offset normal{-d.dy, d.dx};
        outline[i] = p[i] + normal * half[i];
        // One side fills the list forwards and the other backwards, so the outline runs round the
        // ribbon as a single loop. With three points, point 0 takes slots 0 and 5.
        outline[2 * n - 1 - i] = p[i] - normal * half[i];
    }
    toolkit::Path ribbon;
    ribbon.addPolygon(outline, true);
    canvas.drawPath(ribbon, paint);
    canvas.drawCircle(p[0], half[0], paint);
    canvas.drawCircle(p[n - 1], half[n - 1], paint);
}

// Puts a dab on the first point and then one per step of path length, carrying the unused distance
// over corners. With a step of 4 and points at 0, 6 and 12 on a line, the dabs land at 0, 4, 8 and
// 12.
std::vector<DrawBrushes::Dab> DrawBrushes::dabsOf(const DrawStroke& stroke) {
    std::vector<Dab> dabs;
    const std::vector<toolkit::Offset>& p = stroke.points;
    if (p.empty()) return dabs;
    dabs.push_back({p[0], widthAt(stroke, 0), 0});
    // The floor of one pixel keeps a tiny width or spacing from flooding the path with dabs.
    double step = std::max(1.0, stroke.width * stroke.spacing);
    if (!std::isfinite(step)) return dabs;
    double carried = step;
    for (std::size_t j = 1; j < p.size() && dabs.size() < kMaxDabs; ++j) {
        toolkit::Offset c = p[j - 1];
        toolkit::Offset b = p[j];
        double width = widthAt(stroke, j);
        double f = distanceOf(c, b);
        if (!std::isfinite(f)) break;
        while (f >= carried && f > 0 && dabs.size() < kMaxDabs) {
            c = c + (b - c) * (carried / f);
            // Width and index come from the point that ends the segment; nothing is interpolated.
            dabs.push_back({c, width, j});
            f = distanceOf(c, b);
            carried = step;
        }
        // Below the dab limit, f is now smaller than carried, so the distance still to go stays
        // positive.
        carried -= f;
    }
    return dabs;
}

// Collects the dabs in a layer at the strength of the flow, then applies the stroke's alpha once
// to the whole. Two overlapping dabs at flow 0.5 reach 0.75, and a stroke alpha of 0.4 brings that
// to 0.3.
void DrawBrushes::paintDabbed(toolkit::Canvas& canvas, const DrawStroke& stroke) {
    double maxWidth = stroke.width;
    if (stroke.widths)
        for (double w : *stroke.widths) maxWidth = std::max(maxWidth, w);
    toolkit::Rect bounds{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (toolkit::Offset point : stroke.points)
        bounds = {std::min(bounds.left, point.dx), std::min(bounds.top, point.dy), std::max(bounds.right, point.dx),
                  std::max(bounds.bottom, point.dy)};
    // A dab reaches half its width from its centre; the other half leaves a margin for the soft
    // edge.
    bounds = bounds.inflate(maxWidth);
    toolkit::Paint layer;
    layer.color = toolkit::Color(0xff000000).withAlpha(alphaByte(stroke.alpha));
    layer.blendMode = stroke.eraser ? toolkit::BlendMode::dstOut : toolkit::BlendMode::srcOver;
    canvas.saveLayer(bounds, layer);
    toolkit::Color dabColor = stroke.eraser ? toolkit::Color(0xffffffff) : stroke.color;
    toolkit::Paint dab;
    applyFeather(dab, stroke);
    for (const Dab& each : dabsOf(stroke)) {
        double m = stroke.opacities && !stroke.opacities->empty() ? entryAt(*stroke.opacities, each.index) : 1.0;
        double alpha = std::clamp(stroke.flow * m * dabColor.opacity(), 0.0, 1.0);
        // NaN survives the clamp and must not reach lround.
        if (std::isnan(alpha)) alpha = 0;
        dab.color = dabColor.withAlpha(int(std::lround(alpha * 255)));
        if (stroke.cap == toolkit::StrokeCap::square)
            canvas.drawRect(toolkit::Rect::fromLTWH(each.center.dx - each.width / 2, each.center.dy - each.width / 2,
                                                    each.width, each.width),
                            dab);
        else canvas.drawCircle(each.center, each.width / 2, dab);
    }
    // Closes the layer and composites it, so the code after saveLayer must not return early.
    canvas.restore();
}

// Relies on renderingOf for a stamp image that is present. The stamp keeps its proportions: a 40
// by 20 image at width 10 is drawn 5 high.
void DrawBrushes::paintStamped(toolkit::Canvas& canvas, const DrawStroke& stroke) {
    const toolkit::Image& stamp = *stroke.stampImage;
    if (stamp.width() <= 0 || stamp.height() <= 0) return;
    toolkit::Paint paint;
    paint.color = toolkit::Color(0).withAlpha(alphaByte(stroke.alpha));
    paint.filterQuality = toolkit::FilterQuality::medium;
    toolkit::Rect source = toolkit::Rect::fromLTWH(0, 0, stamp.width(), stamp.height());
    double aspect = double(stamp.height()) / stamp.width();
    for (const Dab& each : dabsOf(stroke)) {
        double w = each.width;
        double h = w * aspect;
        canvas.drawImageRect(stamp, source,
                             toolkit::Rect::fromLTWH(each.center.dx - w / 2, each.center.dy - h / 2, w, h), paint);
    }
}

} // namespace talvoapps
