#pragma once

// Corner radii of a box, turned into an RRect for a given rectangle.

#include "toolkit/foundation/geometry.h"

namespace toolkit {

struct BorderRadius {
    Radius topLeft;
    Radius topRight;
    Radius bottomLeft;
    Radius bottomRight;

    static constexpr BorderRadius all(Radius r) { return {r, r, r, r}; }
    static constexpr BorderRadius circular(double r) { return all(Radius::circular(r)); }
    static constexpr BorderRadius zero() { return {}; }
    static constexpr BorderRadius only(Radius topLeft = {}, Radius topRight = {}, Radius bottomLeft = {},
                                       Radius bottomRight = {}) {
        return {topLeft, topRight, bottomLeft, bottomRight};
    }
    /// The same radius on both top corners, and another on both bottom corners.
    static constexpr BorderRadius vertical(Radius top = {}, Radius bottom = {}) { return {top, top, bottom, bottom}; }
    /// The same radius on both left corners, and another on both right corners.
    static constexpr BorderRadius horizontal(Radius left = {}, Radius right = {}) { return {left, right, left, right}; }

    bool isZero() const { return topLeft.isZero() && topRight.isZero() && bottomLeft.isZero() && bottomRight.isZero(); }
    bool isUniform() const { return topLeft == topRight && topLeft == bottomLeft && topLeft == bottomRight; }
    RRect toRRect(const Rect& rect) const {
        return RRect::fromRectAndCorners(rect, topLeft, topRight, bottomRight, bottomLeft);
    }
    static BorderRadius lerp(const BorderRadius& a, const BorderRadius& b, double t) {
        return {Radius::lerp(a.topLeft, b.topLeft, t), Radius::lerp(a.topRight, b.topRight, t),
                Radius::lerp(a.bottomLeft, b.bottomLeft, t), Radius::lerp(a.bottomRight, b.bottomRight, t)};
    }

    friend constexpr BorderRadius operator*(const BorderRadius& b, double k) {
        return {b.topLeft * k, b.topRight * k, b.bottomLeft * k, b.bottomRight * k};
    }
    friend constexpr BorderRadius operator+(const BorderRadius& a, const BorderRadius& b) {
        return {a.topLeft + b.topLeft, a.topRight + b.topRight, a.bottomLeft + b.bottomLeft,
                a.bottomRight + b.bottomRight};
    }
    friend constexpr bool operator==(const BorderRadius&, const BorderRadius&) = default;
};

} // namespace toolkit
