#pragma once

// DrawView: how a drawing's document is shown in its canvas area: zoom (1..8), pan (logical
// pixels) and rotation (radians in (-pi, pi]) over the fit of the document at zoom 1. A document
// point d lies at fitOffset + pan + turn(d × zoom × fitScale, rotation).

#include "toolkit/foundation/geometry.h"

#include <optional>
#include <string_view>

namespace talvoapps {

struct DrawView {
    double zoom = 1;
    toolkit::Offset pan;
    double rotation = 0;
    double fitScale = 1;
    toolkit::Offset fitOffset;
    std::optional<toolkit::Size> viewSize; ///< the canvas area, once laid out
    std::optional<toolkit::Size> docSize;  ///< document pixels

    static constexpr double kMinZoom = 1;
    static constexpr double kMaxZoom = 8;

    /// v rotated by a radians (unchanged for exactly 0).
    static toolkit::Offset turn(toolkit::Offset v, double a);
    /// An angle in radians brought into (-pi, pi]; a value that is not finite gives 0.
    static double normalizeAngle(double radians);
    /// Degrees of an angle in (-180, 180], rounded to 2 decimals.
    static double degreesOf(double radians);

    /// The area point where a document point is shown.
    toolkit::Offset toView(toolkit::Offset doc) const;
    /// The document point under an area point.
    toolkit::Offset toCanvas(toolkit::Offset q) const;
    /// The pan that shows document point d at area point q with zoom z and rotation a.
    toolkit::Offset panFor(toolkit::Offset q, toolkit::Offset d, double z, double a) const;
    /// The smallest document rectangle holding the document points under the given area points.
    toolkit::Rect canvasBounds(std::initializer_list<toolkit::Offset> points) const;
    /// Keeps the document in view (nothing without a document size).
    void clampPan();
    /// The area size, else the document size.
    std::optional<toolkit::Size> areaSize() const { return viewSize ? viewSize : docSize; }

    /// A view argument "N" or "N@x,y": the number, and the point when exactly two numbers follow.
    struct Argument {
        double value = 0;
        std::optional<toolkit::Offset> at;
    };
    static std::optional<Argument> parseArgument(std::string_view text);

    /// The view that zooms by `factor` (clamped to 1..8) about `focus` (default the area's centre),
    /// keeping the document point under it in place; none without an area size.
    std::optional<DrawView> zoomedAround(std::optional<toolkit::Offset> focus, double factor) const;
    /// The view turned to `degrees` (absolute) about `pivot` (default the centre); none without an area size.
    std::optional<DrawView> rotatedTo(std::optional<toolkit::Offset> pivot, double degrees) const;
};

} // namespace talvoapps
