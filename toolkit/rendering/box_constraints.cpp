/*
 * Does the arithmetic on minimum and maximum widths and heights: it builds constraints from given
 * sizes, narrows them by insets or by other constraints, and fits a size into them. The operations
 * return new values and leave the object they are called on unchanged. Width and height are worked
 * out independently, except where an aspect ratio has to be kept. An infinite maximum means that
 * side is unbounded.
 */
#include "toolkit/rendering/box_constraints.h"

#include "toolkit/foundation/edge_insets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace toolkit {

Constraints::~Constraints() = default;

namespace {

std::string formatRange(const char* name, double lo, double hi) {
    char buf[96];
    // Tested first so a tight range prints as one value: 100 to 100 gives "w=100", while 0 to
    // infinity gives "0<=w<=Infinity".
    if (lo == hi) {
        std::snprintf(buf, sizeof buf, "%s=%g", name, lo);
    } else if (hi == kInfinity) {
        std::snprintf(buf, sizeof buf, "%g<=%s<=Infinity", lo, name);
    } else {
        std::snprintf(buf, sizeof buf, "%g<=%s<=%g", lo, name, hi);
    }
    return buf;
}

/// Clamps into [lo, hi]; the minimum wins when the range is inverted, as constrainWidth does.
double clampInto(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

BoxConstraints BoxConstraints::tightFor(std::optional<double> width, std::optional<double> height) {
    BoxConstraints c;
    if (width) c.minWidth = c.maxWidth = *width;
    if (height) c.minHeight = c.maxHeight = *height;
    return c;
}

// Infinity stands for "not given" here, leaving that side at its default bounds, whereas tightFor
// would make it tight at infinity.
BoxConstraints BoxConstraints::tightForFinite(double width, double height) {
    BoxConstraints c;
    if (width < kInfinity) c.minWidth = c.maxWidth = width;
    if (height < kInfinity) c.minHeight = c.maxHeight = height;
    return c;
}

// A side not given gets an infinite minimum as well as maximum, so it demands infinite extent
// instead of merely allowing it.
BoxConstraints BoxConstraints::expand(std::optional<double> width, std::optional<double> height) {
    double w = width.value_or(kInfinity);
    double h = height.value_or(kInfinity);
    return {w, w, h, h};
}

bool BoxConstraints::isNormalized() const {
    return minWidth >= 0 && minWidth <= maxWidth && minHeight >= 0 && minHeight <= maxHeight;
}

// Shrinks to the maximums first, then grows to the minimums, recomputing the other side each time.
// With maximums 100 by 40 and no minimums, 200 by 100 becomes 100 by 50, then 80 by 40, still 2:1.
Size BoxConstraints::constrainSizeAndAttemptToPreserveAspectRatio(Size size) const {
    if (isTight()) return smallest();
    double width = size.width;
    double height = size.height;
    // A side of zero or less has no usable ratio and could divide by zero.
    if (width <= 0 || height <= 0) return constrain(size);
    double aspect = width / height;
    if (width > maxWidth) {
        width = maxWidth;
        height = width / aspect;
    }
    if (height > maxHeight) {
        height = maxHeight;
        width = height * aspect;
    }
    if (width < minWidth) {
        width = minWidth;
        height = width / aspect;
    }
    if (height < minHeight) {
        height = minHeight;
        width = height * aspect;
    }
    // Growing to a minimum can push the other side past its maximum; the bounds then win over the
    // ratio.
    return constrain(Size{width, height});
}

bool BoxConstraints::isSatisfiedBy(Size size) const {
    return minWidth <= size.width && size.width <= maxWidth && minHeight <= size.height && size.height <= maxHeight;
}

BoxConstraints BoxConstraints::deflate(const EdgeInsets& insets) const {
    double h = insets.left + insets.right;
    double v = insets.top + insets.bottom;
    // Floored at zero, and the maximum is held at or above the new minimum: 0 to 20 less insets of
    // 30 gives 0 to 0, not a negative width.
    double dMinW = std::max(0.0, minWidth - h);
    double dMinH = std::max(0.0, minHeight - v);
    return {dMinW, std::max(dMinW, maxWidth - h), dMinH, std::max(dMinH, maxHeight - v)};
}

// Both ends are clamped into the other's range, so 10 to 30 enforced by 50 to 150 becomes 50 to
// 50.
BoxConstraints BoxConstraints::enforce(const BoxConstraints& o) const {
    return {clampInto(minWidth, o.minWidth, o.maxWidth), clampInto(maxWidth, o.minWidth, o.maxWidth),
            clampInto(minHeight, o.minHeight, o.maxHeight), clampInto(maxHeight, o.minHeight, o.maxHeight)};
}

BoxConstraints BoxConstraints::tighten(std::optional<double> width, std::optional<double> height) const {
    BoxConstraints c = *this;
    // The request yields to the existing bounds: 200 within 0 to 150 becomes tight at 150.
    if (width) c.minWidth = c.maxWidth = clampInto(*width, minWidth, maxWidth);
    if (height) c.minHeight = c.maxHeight = clampInto(*height, minHeight, maxHeight);
    return c;
}

// Values are taken as given, without reordering or clamping; isNormalized tells whether the result
// is a proper range.
BoxConstraints BoxConstraints::copyWith(std::optional<double> minW, std::optional<double> maxW,
                                        std::optional<double> minH, std::optional<double> maxH) const {
    return {minW.value_or(minWidth), maxW.value_or(maxWidth), minH.value_or(minHeight), maxH.value_or(maxHeight)};
}

std::string BoxConstraints::toString() const {
    return "BoxConstraints(" + formatRange("w", minWidth, maxWidth) + ", " + formatRange("h", minHeight, maxHeight) +
           ")";
}

} // namespace toolkit
