#pragma once

// RyxPathStyle: how a path is stroked and filled, shared by the path tag and the drawing surface's
// overlays, ants and selections.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/paint.h"

#include <optional>
#include <vector>

namespace toolkit {
class Canvas;
class Path;
} // namespace toolkit

namespace talvoapps {

class TagAttributes;

struct RyxPathStyle {
    std::optional<toolkit::Color> stroke; ///< none: no stroke
    std::optional<toolkit::Color> fill;   ///< none: no fill
    double strokeWidth = 1;               ///< view pixels at a screen scale of 1
    std::vector<double> dash;             ///< dash and gap lengths; empty: solid
    toolkit::StrokeCap cap = toolkit::StrokeCap::butt;
    toolkit::StrokeJoin join = toolkit::StrokeJoin::miter;
    double opacity = 1; ///< multiplies both colours' alpha

    /// The style of a path element: `fill` (none when absent, "none" or no colour), `stroke` ("none"
    /// for none; when absent black without a fill, none with one), `stroke-width` (1), `dash` (its
    /// pairs, or one number read as on and off), `cap` and `join` (round unless "butt"/"square" and
    /// "miter"/"bevel") and `opacity` (1, clamped 0..1).
    static RyxPathStyle of(const TagAttributes& attributes);

    /// Whether the dash pattern can be drawn: finite, none negative and some above 0. A pattern
    /// that cannot (such as "0 0") is drawn solid.
    static bool drawableDash(const std::vector<double>& dash);

    /// Fills the path with the fill colour when set, then strokes it with the stroke colour when
    /// set (dashed when the pattern is drawable), with width, dash lengths and phase divided by
    /// `screenScale`, so that they keep their size in view pixels at any zoom. Dashes and gaps are
    /// at least a tenth of a screen pixel, and a contour of too many pieces is stroked solid
    /// (`PathBuilders::dashed`).
    void paint(toolkit::Canvas& canvas, const toolkit::Path& path, double screenScale = 1, double dashPhase = 0) const;
};

} // namespace talvoapps
