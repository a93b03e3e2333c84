/*
 * Stores one width per side and applies the four to rectangles and sizes. Deflating moves edges
 * inwards and inflating moves them outwards; the size versions need just the sums of opposite
 * sides. Construction accepts negative values, which isNonNegative can detect, and of the
 * operations only deflateSize clamps its result.
 */
#pragma once

// Insets from each side of a box, in logical pixels (padding, margins, border widths).

#include "toolkit/foundation/geometry.h"

namespace toolkit {

struct EdgeInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
    static constexpr EdgeInsets zero() { return {0, 0, 0, 0}; }
    /// `vertical` on top and bottom, `horizontal` on left and right.
    static constexpr EdgeInsets symmetric(double vertical, double horizontal) {
        // The vertical value comes first in the parameters but second in the fields: symmetric(8,
        // 16) gives left 16, top 8, right 16, bottom 8.
        return {horizontal, vertical, horizontal, vertical};
    }
    static constexpr EdgeInsets only(double left = 0, double top = 0, double right = 0, double bottom = 0) {
        return {left, top, right, bottom};
    }
    static constexpr EdgeInsets fromLTRB(double l, double t, double r, double b) { return {l, t, r, b}; }

    /// Sum of left and right.
    constexpr double horizontal() const { return left + right; }
    /// Sum of top and bottom.
    constexpr double vertical() const { return top + bottom; }
    constexpr Size collapsedSize() const { return {horizontal(), vertical()}; }
    bool isNonNegative() const { return left >= 0 && top >= 0 && right >= 0 && bottom >= 0; }
    constexpr Offset topLeft() const { return {left, top}; }

    // Not clamped: insets of 10 on a rect from 0 to 15 give left 10 and right 5, an inverted rect
    // that Rect::isEmpty reports as empty.
    Rect deflateRect(const Rect& r) const { return {r.left + left, r.top + top, r.right - right, r.bottom - bottom}; }
    Rect inflateRect(const Rect& r) const { return {r.left - left, r.top - top, r.right + right, r.bottom + bottom}; }
    /// The size minus the insets, never negative.
    Size deflateSize(Size s) const {
        // Each axis is clamped by itself, and an infinite extent stays infinite under finite
        // insets. Once clamped, the step cannot be undone by inflateSize: 15 less 20 gives 0,
        // which inflates to 20.
        return {std::max(0.0, s.width - horizontal()), std::max(0.0, s.height - vertical())};
    }
    Size inflateSize(Size s) const { return {s.width + horizontal(), s.height + vertical()}; }
    // Swaps opposite sides, whereas Size::flipped swaps the two axes.
    constexpr EdgeInsets flipped() const { return {right, bottom, left, top}; }
    // A t outside 0..1 extrapolates, so sides can turn negative: from 10 to 0 at t 1.2 gives −2.
    static EdgeInsets lerp(const EdgeInsets& a, const EdgeInsets& b, double t) {
        return {a.left + (b.left - a.left) * t, a.top + (b.top - a.top) * t, a.right + (b.right - a.right) * t,
                a.bottom + (b.bottom - a.bottom) * t};
    }

    friend constexpr EdgeInsets operator+(const EdgeInsets& a, const EdgeInsets& b) {
        return {a.left + b.left, a.top + b.top, a.right + b.right, a.bottom + b.bottom};
    }
    friend constexpr EdgeInsets operator-(const EdgeInsets& a, const EdgeInsets& b) {
        return {a.left - b.left, a.top - b.top, a.right - b.right, a.bottom - b.bottom};
    }
    friend constexpr EdgeInsets operator*(const EdgeInsets& a, double k) {
        return {a.left * k, a.top * k, a.right * k, a.bottom * k};
    }
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

} // namespace toolkit
