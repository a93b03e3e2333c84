/*
 * Does the arithmetic on positions, extents and boxes that the other foundation headers build on.
 * The types are aggregates compared field by field, and their operations return new values; only
 * the compound assignments of Offset change an object in place. Construction checks nothing, so
 * inverted rectangles, negative sizes and oversized radii can exist and are dealt with where they
 * are used. An RRect keeps its radii as given, and its contains method scales them down before it
 * tests a point.
 */
#pragma once

// Foundation of the toolkit: plain value types in logical pixels (doubles) — points and
// offsets, sizes, axis-aligned rectangles and rounded rectangles. No Cairo or Pango here.

#include <algorithm>
#include <cmath>
#include <limits>

namespace toolkit {

/// A 2-D displacement or point, in logical pixels.
struct Offset {
    double dx = 0;
    double dy = 0;

    static constexpr Offset zero() { return {0, 0}; }
    // hypot avoids overflow in the intermediate squares, which distanceSquared does not.
    double distance() const { return std::hypot(dx, dy); }
    // Saves the square root when distances are merely compared; the limit must then be squared
    // too. (3, 4) gives 25, against a distance of 5.
    double distanceSquared() const { return dx * dx + dy * dy; }
    bool isFinite() const { return std::isfinite(dx) && std::isfinite(dy); }
    Offset translate(double x, double y) const { return {dx + x, dy + y}; }
    Offset scale(double sx, double sy) const { return {dx * sx, dy * sy}; }
    // t is not clamped, so values outside 0..1 extrapolate: from 10 to 20 at t 1.5 gives 25.
    static Offset lerp(Offset a, Offset b, double t) { return {a.dx + (b.dx - a.dx) * t, a.dy + (b.dy - a.dy) * t}; }

    friend constexpr Offset operator+(Offset a, Offset b) { return {a.dx + b.dx, a.dy + b.dy}; }
    friend constexpr Offset operator-(Offset a, Offset b) { return {a.dx - b.dx, a.dy - b.dy}; }
    friend constexpr Offset operator-(Offset a) { return {-a.dx, -a.dy}; }
    friend constexpr Offset operator*(Offset a, double k) { return {a.dx * k, a.dy * k}; }
    // A zero divisor is not caught and yields infinities or NaN.
    friend constexpr Offset operator/(Offset a, double k) { return {a.dx / k, a.dy / k}; }
    Offset& operator+=(Offset o) {
        dx += o.dx;
        dy += o.dy;
        return *this;
    }
    Offset& operator-=(Offset o) {
        dx -= o.dx;
        dy -= o.dy;
        return *this;
    }
    // Compares exactly, without tolerance, so results reached by different arithmetic may differ
    // in the last bits. A NaN component makes an offset unequal even to itself.
    friend constexpr bool operator==(Offset, Offset) = default;
};

/// A width and height, in logical pixels. Either may be infinite (unbounded layout).
struct Size {
    double width = 0;
    double height = 0;

    static constexpr Size zero() { return {0, 0}; }
    static constexpr Size square(double side) { return {side, side}; }
    static Size infinite() {
        return {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    }
    // One axis at zero or below is enough. An infinite size is not empty.
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool isFinite() const { return std::isfinite(width) && std::isfinite(height); }
    double shortestSide() const { return std::min(width, height); }
    double longestSide() const { return std::max(width, height); }
    // Zero height returns 0 instead of dividing, so a result of 0 can mean either no width or no
    // height. A size infinite on both axes gives NaN.
    double aspectRatio() const { return height == 0 ? 0 : width / height; }
    Offset center(Offset origin = {}) const { return {origin.dx + width / 2, origin.dy + height / 2}; }
    /// Whether a point relative to the top-left corner lies inside [0, width) × [0, height).
    bool contains(Offset p) const { return p.dx >= 0 && p.dy >= 0 && p.dx < width && p.dy < height; }
    Size flipped() const { return {height, width}; }
    // Both sizes should be finite: with an infinite width on either side the sum turns into NaN at
    // t 0, since infinity minus infinity and infinity times zero are both NaN.
    static Size lerp(Size a, Size b, double t) {
        return {a.width + (b.width - a.width) * t, a.height + (b.height - a.height) * t};
    }

    friend constexpr Size operator*(Size s, double k) { return {s.width * k, s.height * k}; }
    friend constexpr Size operator/(Size s, double k) { return {s.width / k, s.height / k}; }
    friend constexpr Size operator+(Size s, Offset o) { return {s.width + o.dx, s.height + o.dy}; }
    friend constexpr bool operator==(Size, Size) = default;
};

/// An axis-aligned rectangle by its edges, in logical pixels.
struct Rect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static constexpr Rect fromLTRB(double l, double t, double r, double b) { return {l, t, r, b}; }
    // The extent is turned into edges at once: (10, 20, 30, 40) gives right 40 and bottom 60. A
    // negative width or height produces an inverted rect.
    static constexpr Rect fromLTWH(double l, double t, double w, double h) { return {l, t, l + w, t + h}; }
    static Rect fromCenter(Offset c, double w, double h) {
        return {c.dx - w / 2, c.dy - h / 2, c.dx + w / 2, c.dy + h / 2};
    }
    static Rect fromCircle(Offset c, double r) { return {c.dx - r, c.dy - r, c.dx + r, c.dy + r}; }
    // Sorts the coordinates, so the corners can be given in either order without inverting the
    // rect.
    static Rect fromPoints(Offset a, Offset b) {
        return {std::min(a.dx, b.dx), std::min(a.dy, b.dy), std::max(a.dx, b.dx), std::max(a.dy, b.dy)};
    }
    static constexpr Rect fromOffsetSize(Offset o, Size s) { return fromLTWH(o.dx, o.dy, s.width, s.height); }
    static constexpr Rect zero() { return {0, 0, 0, 0}; }
    static Rect largest() {
        // A large finite bound keeps the arithmetic defined: the width is 2e9 and the centre 0,
        // where infinite edges would make the centre NaN.
        constexpr double g = 1e9;
        return {-g, -g, g, g};
    }

    double width() const { return right - left; }
    double height() const { return bottom - top; }
    Size size() const { return {width(), height()}; }
    Offset topLeft() const { return {left, top}; }
    Offset topRight() const { return {right, top}; }
    Offset bottomLeft() const { return {left, bottom}; }
    Offset bottomRight() const { return {right, bottom}; }
    Offset center() const { return {(left + right) / 2, (top + bottom) / 2}; }
    // Absolute values make this positive for an inverted rect too, unlike width() and height().
    double shortestSide() const { return std::min(std::abs(width()), std::abs(height())); }
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool isFinite() const {
        return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
    }

    /// Half-open: the left and top edges are inside, the right and bottom edges are not.
    bool contains(Offset p) const { return p.dx >= left && p.dx < right && p.dy >= top && p.dy < bottom; }
    // The comparisons are strict, so rects that merely share an edge, such as 0..10 and 10..20, do
    // not overlap. This agrees with the half-open test in contains.
    bool overlaps(const Rect& o) const { return right > o.left && o.right > left && bottom > o.top && o.bottom > top; }
    Rect shift(Offset o) const { return {left + o.dx, top + o.dy, right + o.dx, bottom + o.dy}; }
    Rect translate(double dx, double dy) const { return shift({dx, dy}); }
    Rect inflate(double d) const { return {left - d, top - d, right + d, bottom + d}; }
    // Deflating by more than half the extent inverts the rect: 0..10 deflated by 6 has left 6 and
    // right 4.
    Rect deflate(double d) const { return inflate(-d); }
    /// The overlap of two rectangles; empty (possibly inverted) when they do not meet.
    Rect intersect(const Rect& o) const {
        // For 0..10 and 20..30 this gives left 20 and right 10, a width of −10, so check isEmpty
        // before using the extent.
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    // Empty rects are not skipped. Joining 50..60 with zero() gives 0..60, so start a running
    // union from the first real rect rather than from zero().
    Rect expandToInclude(const Rect& o) const {
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    static Rect lerp(const Rect& a, const Rect& b, double t) {
        return {a.left + (b.left - a.left) * t, a.top + (b.top - a.top) * t, a.right + (b.right - a.right) * t,
                a.bottom + (b.bottom - a.bottom) * t};
    }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

/// An elliptical corner radius; x and y are non-negative.
struct Radius {
    double x = 0;
    double y = 0;

    static constexpr Radius circular(double r) { return {r, r}; }
    static constexpr Radius elliptical(double x, double y) { return {x, y}; }
    static constexpr Radius zero() { return {0, 0}; }
    // A corner needs extent on both axes to be round, so a zero or negative value on either one
    // makes it square.
    bool isZero() const { return x <= 0 || y <= 0; }
    static Radius lerp(Radius a, Radius b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

    friend constexpr Radius operator+(Radius a, Radius b) { return {a.x + b.x, a.y + b.y}; }
    // The result may be negative, as nothing here clamps it; RRect::inflate clamps its own radii.
    friend constexpr Radius operator-(Radius a, Radius b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Radius operator*(Radius a, double k) { return {a.x * k, a.y * k}; }
    friend constexpr bool operator==(Radius, Radius) = default;
};

/// A rectangle with four elliptical corners. Radii may be given larger than the rectangle;
/// `scaleRadii()` (used by drawing, clipping and hit testing) shrinks them all by one factor
/// so that adjacent corners never overlap.
struct RRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    // The radii run clockwise from the top left, and the aggregate initialisers below rely on this
    // order. BorderRadius stores bottom left before bottom right, so its toRRect passes those two
    // in swapped order.
    Radius tlRadius;
    Radius trRadius;
    Radius brRadius;
    Radius blRadius;

    static RRect fromRect(const Rect& r) { return fromRectAndCorners(r); }
    static RRect fromRectXY(const Rect& r, double rx, double ry) { return fromRectAndRadius(r, Radius{rx, ry}); }
    static RRect fromRectAndRadius(const Rect& r, Radius radius) {
        return fromRectAndCorners(r, radius, radius, radius, radius);
    }
    static RRect fromLTRBR(double l, double t, double r, double b, Radius radius) {
        return fromRectAndRadius(Rect{l, t, r, b}, radius);
    }
    static RRect fromRectAndCorners(const Rect& r, Radius topLeft = {}, Radius topRight = {}, Radius bottomRight = {},
                                    Radius bottomLeft = {}) {
        return {r.left, r.top, r.right, r.bottom, topLeft, topRight, bottomRight, bottomLeft};
    }

    Rect outerRect() const { return {left, top, right, bottom}; }
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    Offset center() const { return {(left + right) / 2, (top + bottom) / 2}; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool isRect() const { return tlRadius.isZero() && trRadius.isZero() && brRadius.isZero() && blRadius.isZero(); }

    RRect shift(Offset o) const {
        return {left + o.dx, top + o.dy, right + o.dx, bottom + o.dy, tlRadius, trRadius, brRadius, blRadius};
    }
    /// Grows the rectangle and each radius by `d` (radii never below zero).
    RRect inflate(double d) const;
    // Not always undone by inflate: a radius of 4 deflated by 6 stops at 0, and inflating by 6
    // then gives 6.
    RRect deflate(double d) const { return inflate(-d); }
    /// The same shape with every radius multiplied by the largest factor ≤ 1 that keeps the
    /// radii of each side within that side's length.
    RRect scaleRadii() const;
    /// Whether a point lies inside the rounded shape (after `scaleRadii()`).
    bool contains(Offset p) const;

    friend constexpr bool operator==(const RRect&, const RRect&) = default;
};

inline RRect RRect::inflate(double d) const {
    // Growing also rounds square corners: radius 0 inflated by 5 becomes 5.
    auto grow = [d](Radius r) { return Radius{std::max(0.0, r.x + d), std::max(0.0, r.y + d)}; };
    return {left - d, top - d, right + d, bottom + d, grow(tlRadius), grow(trRadius), grow(brRadius), grow(blRadius)};
}

inline RRect RRect::scaleRadii() const {
    // One factor serves all corners, so the tightest side decides and the corners keep their
    // proportions.
    double scale = 1;
    auto limit = [&scale](double a, double b, double side) {
        double sum = a + b;
        // Top radii of 80 and 80 on a side of 100 add up to 160, giving a factor of 0.625 and
        // radii of 50. The test for a positive sum prevents division by zero when an inverted rect
        // has a negative side, and such a side counts as length 0.
        if (sum > side && sum > 0) scale = std::min(scale, std::max(0.0, side) / sum);
    };
    // Two corners share each side: horizontal sides limit the x radii and vertical sides the y
    // radii.
    limit(tlRadius.x, trRadius.x, width());
    limit(blRadius.x, brRadius.x, width());
    limit(tlRadius.y, blRadius.y, height());
    limit(trRadius.y, brRadius.y, height());
    if (scale >= 1) return *this;
    return {left, top, right, bottom, tlRadius * scale, trRadius * scale, brRadius * scale, blRadius * scale};
}

inline bool RRect::contains(Offset p) const {
    // This also rejects the right and bottom edges and makes an empty shape contain nothing. The
    // corner tests below rely on the point being within the box.
    if (!outerRect().contains(p)) return false;
    // After scaling, the radii on a side fit its length, so the corner regions tested below do not
    // overlap beyond rounding.
    RRect s = scaleRadii();
    auto outside = [&p](Radius r, double cx, double cy) {
        // A square corner cuts nothing off, and returning here keeps zero radii out of the
        // divisions.
        if (r.isZero()) return false;
        double nx = (p.dx - cx) / r.x;
        double ny = (p.dy - cy) / r.y;
        // Measured in radii from the ellipse's centre, a point on the curve gives exactly 1 and
        // counts as inside. With radius 10 at the origin, (2, 2) gives 1.28 and is outside, while
        // (3, 3) gives 0.98 and is inside.
        return nx * nx + ny * ny > 1;
    };
    // A point can be cut off only within one radius of both edges of a corner, and the ellipse's
    // centre lies at the inner corner of that region.
    if (p.dx < left + s.tlRadius.x && p.dy < top + s.tlRadius.y)
        return !outside(s.tlRadius, left + s.tlRadius.x, top + s.tlRadius.y);
    if (p.dx > right - s.trRadius.x && p.dy < top + s.trRadius.y)
        return !outside(s.trRadius, right - s.trRadius.x, top + s.trRadius.y);
    if (p.dx > right - s.brRadius.x && p.dy > bottom - s.brRadius.y)
        return !outside(s.brRadius, right - s.brRadius.x, bottom - s.brRadius.y);
    if (p.dx < left + s.blRadius.x && p.dy > bottom - s.blRadius.y)
        return !outside(s.blRadius, left + s.blRadius.x, bottom - s.blRadius.y);
    // The point lies in no corner region, so the box test above already settled it.
    return true;
}

} // namespace toolkit
