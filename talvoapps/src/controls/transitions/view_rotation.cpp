#include "talvoapps/src/controls/transitions/view_rotation.h"

#include <cmath>
#include <numbers>

namespace talvoapps {

namespace {
constexpr double kPi = std::numbers::pi;
} // namespace

toolkit::Offset rotateOffset(toolkit::Offset offset, double angle) {
    if (angle == 0) return offset;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {offset.dx * c - offset.dy * s, offset.dx * s + offset.dy * c};
}

double normaliseAngle(double angle) {
    double m = std::fmod(angle, 2 * kPi);
    if (m < 0) m += 2 * kPi;
    if (m > kPi) m -= 2 * kPi;
    if (m <= -kPi) m += 2 * kPi;
    return m;
}

double angleDegrees(double angle) { return std::round(normaliseAngle(angle) * 180 / kPi * 100) / 100; }

double lerpAngle(double a, double b, double t) { return normaliseAngle(a + normaliseAngle(b - a) * t); }

double snapAngle(double angle, double toleranceDegrees) {
    const double n = normaliseAngle(angle);
    if (toleranceDegrees <= 0) return n;
    const double quarter = kPi / 2;
    const double q = std::round(n / quarter) * quarter; // halves away from zero
    return std::abs(n - q) <= toleranceDegrees * kPi / 180 ? normaliseAngle(q) : n;
}

} // namespace talvoapps
