#pragma once

// A point within a box: x and y in −1..1, (−1, −1) the top-left corner, (0, 0) the centre,
// (1, 1) the bottom-right corner. Values outside −1..1 lie outside the box.

#include "toolkit/foundation/geometry.h"

namespace toolkit {

struct Alignment {
    double x = 0;
    double y = 0;

    static constexpr Alignment topLeft() { return {-1, -1}; }
    static constexpr Alignment topCenter() { return {0, -1}; }
    static constexpr Alignment topRight() { return {1, -1}; }
    static constexpr Alignment centerLeft() { return {-1, 0}; }
    static constexpr Alignment center() { return {0, 0}; }
    static constexpr Alignment centerRight() { return {1, 0}; }
    static constexpr Alignment bottomLeft() { return {-1, 1}; }
    static constexpr Alignment bottomCenter() { return {0, 1}; }
    static constexpr Alignment bottomRight() { return {1, 1}; }

    /// The offset of this point within a box whose size is given by `o` (dx, dy).
    Offset alongOffset(Offset o) const { return {(1 + x) * o.dx / 2, (1 + y) * o.dy / 2}; }
    /// The point within a box of `size` (relative to its top-left corner).
    Offset alongSize(Size size) const { return {(1 + x) * size.width / 2, (1 + y) * size.height / 2}; }
    /// The point within `rect`, in the rect's coordinate space.
    Offset withinRect(const Rect& rect) const {
        return {rect.left + (1 + x) * rect.width() / 2, rect.top + (1 + y) * rect.height() / 2};
    }
    /// A rect of `size` placed inside `rect` at this alignment (the free space split by it).
    Rect inscribe(Size size, const Rect& rect) const {
        double l = rect.left + (1 + x) * (rect.width() - size.width) / 2;
        double t = rect.top + (1 + y) * (rect.height() - size.height) / 2;
        return Rect::fromLTWH(l, t, size.width, size.height);
    }
    /// Where a child of `child` size goes inside a parent of `parent` size.
    Offset offsetFor(Size parent, Size child) const {
        return {(1 + x) * (parent.width - child.width) / 2, (1 + y) * (parent.height - child.height) / 2};
    }
    static Alignment lerp(Alignment a, Alignment b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

    friend constexpr Alignment operator+(Alignment a, Alignment b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Alignment operator-(Alignment a) { return {-a.x, -a.y}; }
    friend constexpr bool operator==(Alignment, Alignment) = default;
};

} // namespace toolkit
