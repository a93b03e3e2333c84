/*
 * Reduces every shape to straight lines and cubic curves before storing it. The composite shapes
 * go through moveTo, lineTo, cubicTo and close, which append to commands_ and keep current_ and
 * contourStart_ in step with it. Relative moves, quadratics and lines on an empty path start from
 * current_, so a new drawing method has to update it as well. Cairo comes in only at applyTo,
 * which contains also uses for its hit test.
 */
#include "toolkit/painting/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit {

namespace {

// Cubic control points approximating an elliptical arc of at most a quarter turn.
void arcSegment(Offset c, double rx, double ry, double a0, double a1, Offset out[3]) {
    // The control points lie on the tangents at the two ends, k radii away. For a quarter turn
    // from 0, k is 4/3 · tan(π/8) ≈ 0.5523, so a unit circle gives (1, 0.5523), (0.5523, 1) and
    // the end point (0, 1). A negative sweep makes k negative, which turns the tangents the other
    // way.
    double k = 4.0 / 3.0 * std::tan((a1 - a0) / 4);
    double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    out[0] = {c.dx + rx * (c0 - k * s0), c.dy + ry * (s0 + k * c0)};
    out[1] = {c.dx + rx * (c1 + k * s1), c.dy + ry * (s1 - k * c1)};
    out[2] = {c.dx + rx * c1, c.dy + ry * s1};
}

} // namespace

void Path::moveTo(double x, double y) {
    commands_.push_back({Op::moveTo, {{x, y}}});
    current_ = contourStart_ = {x, y};
}

void Path::lineTo(double x, double y) {
    // A line needs a starting point, so an empty path first opens a contour at current_.
    if (commands_.empty()) moveTo(current_.dx, current_.dy);
    commands_.push_back({Op::lineTo, {{x, y}}});
    current_ = {x, y};
}

void Path::relativeMoveTo(double dx, double dy) { moveTo(current_.dx + dx, current_.dy + dy); }
void Path::relativeLineTo(double dx, double dy) { lineTo(current_.dx + dx, current_.dy + dy); }

void Path::quadraticBezierTo(double x1, double y1, double x2, double y2) {
    // A quadratic equals the cubic whose control points lie two thirds of the way from each end to
    // the quadratic's single one. From (0, 0) over (3, 3) to (6, 0) that gives (2, 2) and (4, 2).
    Offset p0 = current_;
    cubicTo(p0.dx + 2.0 / 3 * (x1 - p0.dx), p0.dy + 2.0 / 3 * (y1 - p0.dy), x2 + 2.0 / 3 * (x1 - x2),
            y2 + 2.0 / 3 * (y1 - y2), x2, y2);
}

void Path::cubicTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (commands_.empty()) moveTo(current_.dx, current_.dy);
    commands_.push_back({Op::cubicTo, {{x1, y1}, {x2, y2}, {x3, y3}}});
    current_ = {x3, y3};
}

void Path::arcTo(const Rect& oval, double start, double sweep, bool forceMoveTo) {
    Offset c = oval.center();
    double rx = oval.width() / 2, ry = oval.height() / 2;
    Offset first{c.dx + rx * std::cos(start), c.dy + ry * std::sin(start)};
    if (forceMoveTo || commands_.empty()) moveTo(first.dx, first.dy);
    else lineTo(first.dx, first.dy);
    // The 1e-9 keeps rounding from adding a segment: a full turn gives 4, not 5, while 3 radians
    // give 2 steps of 1.5. A zero sweep still emits one degenerate curve, and step keeps the sign
    // of sweep.
    int segments = std::max(1, int(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / segments;
    for (int i = 0; i < segments; ++i) {
        Offset p[3];
        arcSegment(c, rx, ry, start + step * i, start + step * (i + 1), p);
        cubicTo(p[0].dx, p[0].dy, p[1].dx, p[1].dy, p[2].dx, p[2].dy);
    }
}

void Path::addRect(const Rect& r) {
    moveTo(r.left, r.top);
    lineTo(r.right, r.top);
    lineTo(r.right, r.bottom);
    lineTo(r.left, r.bottom);
    close();
}

void Path::addOval(const Rect& oval) {
    arcTo(oval, 0, 2 * std::numbers::pi, true);
    close();
}

void Path::addArc(const Rect& oval, double start, double sweep) { arcTo(oval, start, sweep, true); }

void Path::addRRect(const RRect& input) {
    // The corners below read this scaled copy, not input. Each corner's oval is twice its radii in
    // size: with right 100, top 0 and a radius of 10 it spans 80 to 100 by 0 to 20, and its arc
    // runs from (90, 0) to (100, 10).
    RRect r = input.scaleRadii();
    if (r.isRect()) return addRect(r.outerRect());
    constexpr double pi = std::numbers::pi;
    // Clockwise from the top-left corner's end point.
    moveTo(r.left + r.tlRadius.x, r.top);
    lineTo(r.right - r.trRadius.x, r.top);
    if (!r.trRadius.isZero())
        arcTo(Rect::fromLTRB(r.right - 2 * r.trRadius.x, r.top, r.right, r.top + 2 * r.trRadius.y), -pi / 2, pi / 2,
              false);
    else lineTo(r.right, r.top);
    lineTo(r.right, r.bottom - r.brRadius.y);
    if (!r.brRadius.isZero())
        arcTo(Rect::fromLTRB(r.right - 2 * r.brRadius.x, r.bottom - 2 * r.brRadius.y, r.right, r.bottom), 0, pi / 2,
              false);
    else lineTo(r.right, r.bottom);
    lineTo(r.left + r.blRadius.x, r.bottom);
    if (!r.blRadius.isZero())
        arcTo(Rect::fromLTRB(r.left, r.bottom - 2 * r.blRadius.y, r.left + 2 * r.blRadius.x, r.bottom), pi / 2, pi / 2,
              false);
    else lineTo(r.left, r.bottom);
    lineTo(r.left, r.top + r.tlRadius.y);
    if (!r.tlRadius.isZero())
        arcTo(Rect::fromLTRB(r.left, r.top, r.left + 2 * r.tlRadius.x, r.top + 2 * r.tlRadius.y), pi, pi / 2, false);
    close();
}

void Path::addPolygon(const std::vector<Offset>& points, bool closePath) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) moveTo(points[i].dx, points[i].dy);
        else lineTo(points[i].dx, points[i].dy);
    }
    if (closePath && !points.empty()) close();
}

void Path::addPath(const Path& other, Offset offset) {
    // The shifted copy is a separate vector, so a path can be added to itself; inserting a
    // vector's own range into it would be undefined. The fill type stays that of this path.
    Path shifted = other.shift(offset);
    commands_.insert(commands_.end(), shifted.commands_.begin(), shifted.commands_.end());
    current_ = shifted.current_;
    contourStart_ = shifted.contourStart_;
}

void Path::close() {
    if (commands_.empty()) return;
    commands_.push_back({Op::close, {}});
    // Cairo also returns its current point to the contour's start on closing, so a following
    // lineTo begins at the same place in both.
    current_ = contourStart_;
}

void Path::reset() {
    commands_.clear();
    current_ = contourStart_ = {};
}

Path Path::shift(Offset o) const { return transform(Matrix4::translationValues(o.dx, o.dy)); }

Path Path::transform(const Matrix4& m) const {
    // The copy carries the fill type along. Slots of p that a command does not use are transformed
    // too, without effect, because applyTo and getBounds read only the slots that belong to the
    // op.
    Path out = *this;
    for (auto& c : out.commands_)
        for (auto& p : c.p) p = m.transformPoint(p);
    out.current_ = m.transformPoint(current_);
    out.contourStart_ = m.transformPoint(contourStart_);
    return out;
}

Rect Path::getBounds() const {
    bool any = false;
    Rect r;
    for (const auto& c : commands_) {
        int n = c.op == Op::cubicTo ? 3 : c.op == Op::close ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            Offset p = c.p[i];
            // The first point seeds the rectangle, so that the default Rect's own values cannot
            // widen the result. A path without points returns that default.
            if (!any) r = {p.dx, p.dy, p.dx, p.dy};
            r = {std::min(r.left, p.dx), std::min(r.top, p.dy), std::max(r.right, p.dx), std::max(r.bottom, p.dy)};
            any = true;
        }
    }
    return r;
}

void Path::applyTo(cairo_t* cr) const {
    cairo_new_path(cr);
    for (const auto& c : commands_) {
        switch (c.op) {
        case Op::moveTo: cairo_move_to(cr, c.p[0].dx, c.p[0].dy); break;
        case Op::lineTo: cairo_line_to(cr, c.p[0].dx, c.p[0].dy); break;
        case Op::cubicTo: cairo_curve_to(cr, c.p[0].dx, c.p[0].dy, c.p[1].dx, c.p[1].dy, c.p[2].dx, c.p[2].dy); break;
        case Op::close: cairo_close_path(cr); break;
        }
    }
    cairo_set_fill_rule(cr, fillType_ == PathFillType::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

bool Path::contains(Offset p) const {
    // The surface only serves to obtain a context: cairo_in_fill tests the geometry and ignores
    // surface size and clip, so one pixel is enough for any point.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    applyTo(cr);
    bool inside = cairo_in_fill(cr, p.dx, p.dy);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return inside;
}

} // namespace toolkit
