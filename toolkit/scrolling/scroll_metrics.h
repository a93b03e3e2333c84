#pragma once

// The read-only view of a scroll position that physics and notifications see.

#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/render_flex.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

/// Which way the user last moved the content: towards the start (forward, offsets shrinking)
/// or towards the end (reverse, offsets growing).
enum class ScrollDirection { idle, forward, reverse };

/// What moves a position right now.
enum class ScrollActivityKind { idle, drag, ballistic, animate };

struct ScrollMetrics {
    double pixels = 0;            ///< scroll offset (logical pixels)
    double minScrollExtent = 0;   ///< smallest in-range offset
    double maxScrollExtent = 0;   ///< largest in-range offset
    double viewportDimension = 0; ///< the viewport's main-axis extent
    Axis axis = Axis::vertical;
    double viewportFraction = 1; ///< page views: a page's share of the viewport

    bool outOfRange() const { return pixels < minScrollExtent || pixels > maxScrollExtent; }
    bool atEdge() const { return pixels == minScrollExtent || pixels == maxScrollExtent; }
    double extentBefore() const { return std::max(pixels - minScrollExtent, 0.0); }
    double extentAfter() const { return std::max(maxScrollExtent - pixels, 0.0); }
    double extentInside() const {
        return viewportDimension - std::clamp(minScrollExtent - pixels, 0.0, viewportDimension) -
               std::clamp(pixels - maxScrollExtent, 0.0, viewportDimension);
    }
};

/// The size of a viewport under `constraints`: as big as allowed, each unbounded side at its
/// minimum instead (a viewport placed where it is given unbounded room).
inline Size viewportSize(const BoxConstraints& constraints) {
    double w = std::isfinite(constraints.maxWidth) ? constraints.maxWidth : constraints.minWidth;
    double h = std::isfinite(constraints.maxHeight) ? constraints.maxHeight : constraints.minHeight;
    return {w, h};
}

} // namespace toolkit
