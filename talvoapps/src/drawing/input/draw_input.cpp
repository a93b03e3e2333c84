/*
 * Turns raw pointer readings into stroke widths, opacities, points and angles. The functions keep
 * no state, so the caller carries the last point, the speed and the path length from event to
 * event.
 */
#include "talvoapps/src/drawing/input/draw_input.h"

#include "toolkit/gestures/pointer_event.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvoapps {

bool DrawInput::finite(const toolkit::PointerEvent& event) {
    return std::isfinite(event.localPosition.dx) && std::isfinite(event.localPosition.dy) &&
           std::isfinite(event.position.dx) && std::isfinite(event.position.dy) && std::isfinite(event.pressure) &&
           std::isfinite(event.pressureMin) && std::isfinite(event.pressureMax);
}

std::optional<double> DrawInput::devicePressure(const toolkit::PointerEvent& event) {
    double range = event.pressureMax - event.pressureMin;
    // Written as a negation so that a NaN range is rejected too.
    if (!(range > 0) || !std::isfinite(range) || !std::isfinite(event.pressure)) return std::nullopt;
    return std::clamp((event.pressure - event.pressureMin) / range, 0.0, 1.0);
}

// More pressure widens, more speed thins. With bounds 1 and 7, pressure 0.5 gives 4; without
// pressure, speed 0 gives 7 and speed 0.7 gives 4, halfway.
double DrawInput::dynWidth(const DrawToolSettings& tools, std::optional<double> pressure, double speed) {
    double low = tools.widthMin();
    double high = tools.widthMax();
    if (low > high) std::swap(low, high);
    if (pressure) return std::clamp(low + (high - low) * *pressure, low, high);
    if (!std::isfinite(speed) || speed < 0) speed = 0;
    return std::clamp(high - speed / (speed + 0.7) * (high - low), low, high);
}

double DrawInput::pressureOpacity(double amount, std::optional<double> pressure) {
    double p = pressure.value_or(1.0);
    return 1 - amount + amount * p;
}

toolkit::Offset DrawInput::smoothed(toolkit::Offset last, toolkit::Offset point, double smoothing) {
    // Even full smoothing keeps a tenth of each move, so the stroke still follows the pointer.
    double keep = 1 - 0.9 * std::clamp(smoothing, 0.0, 1.0);
    return {last.dx + (point.dx - last.dx) * keep, last.dy + (point.dy - last.dy) * keep};
}

double DrawInput::pathLength(const std::vector<toolkit::Offset>& points) {
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) total += (points[i] - points[i - 1]).distance();
    return total;
}

double DrawInput::snapAngle(double radians, double stepDegrees) {
    constexpr double pi = std::numbers::pi;
    auto normalise = [](double a) {
        double m = std::fmod(a, 2 * pi);
        // fmod() keeps the sign of its argument, so negative angles are first lifted into one
        // positive turn.
        if (m < 0) m += 2 * pi;
        if (m > pi) m -= 2 * pi;
        if (m <= -pi) m += 2 * pi;
        return m;
    };
    if (!std::isfinite(radians)) return 0;
    double angle = normalise(radians);
    if (!(stepDegrees > 0)) return angle;
    double quarter = std::round(angle / (pi / 2)) * (pi / 2);
    // With a step of 5, 93 degrees becomes 90 and 100 stays. -178 rounds to -180, which the second
    // normalising turns into 180.
    if (std::abs(angle - quarter) <= stepDegrees * pi / 180) return normalise(quarter);
    return angle;
}

} // namespace talvoapps
