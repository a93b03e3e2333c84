#pragma once

// DrawInput: the arithmetic of a drawing surface's pointer input: a device's pressure as 0..1, the
// width of a dynamic stroke from pressure or speed, the opacity that pressure drives, input
// smoothing, the smallest step worth a point, angle snapping of the two-finger rotation, and the
// path length that tells a tap from a stroke. Values that are not finite never get through.

#include "talvoapps/src/drawing/documents/draw_tools.h"

#include "toolkit/foundation/geometry.h"

#include <optional>
#include <vector>

namespace toolkit {
struct PointerEvent;
}

namespace talvoapps {

class DrawInput {
public:
    DrawInput() = delete;

    /// Whether the event's position, time and pressure are finite numbers.
    static bool finite(const toolkit::PointerEvent& event);
    /// (pressure − min) / (max − min) clamped to 0..1, or none for a device without a range.
    static std::optional<double> devicePressure(const toolkit::PointerEvent& event);
    /// The width at a pressure (a pressure pen on a device that has one) or else at the pointer's
    /// speed (canvas pixels per ms), within the bounds; bounds set the wrong way round are swapped.
    static double dynWidth(const DrawToolSettings& tools, std::optional<double> pressure, double speed);
    /// 1 − a + a × p, with p = 1 when the device reports no pressure.
    static double pressureOpacity(double amount, std::optional<double> pressure);
    /// The point pulled towards the last one by the smoothing s: last + (point − last) × (1 − 0.9 s).
    static toolkit::Offset smoothed(toolkit::Offset last, toolkit::Offset point, double smoothing);
    /// The sum of the distances between consecutive points.
    static double pathLength(const std::vector<toolkit::Offset>& points);
    /// The angle (radians) normalised to (−π, π], snapped to the nearest quarter turn when within
    /// `stepDegrees` of it.
    static double snapAngle(double radians, double stepDegrees);
};

} // namespace talvoapps
