/*
 * Maps a progress t to its eased value for each kind of Curve and lists the named curves. Calls
 * enter through transform, which settles both ends itself, so transformInternal only sees t
 * strictly between 0 and 1. Cubic kinds are solved numerically, the bounce kinds share one helper,
 * and intervals and flipped curves call transform on the curve they wrap, so its ends are pinned
 * too. Copies of a curve share what it wraps.
 */
#include "toolkit/animation/curves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace toolkit {

namespace {

// The Bézier coordinate at parameter m for control values p1, p2 (ends at 0 and 1).
double bezier(double p1, double p2, double m) {
    double u = 1 - m;
    return 3 * p1 * u * u * m + 3 * p2 * u * m * m + m * m * m;
}

// Derivative of bezier in m, the divisor of the Newton step. With p1 = 1/3 and p2 = 2/3 the
// coordinate is m itself and the slope is 1 throughout.
double bezierSlope(double p1, double p2, double m) {
    double u = 1 - m;
    return 3 * p1 * u * u + 6 * (p2 - p1) * u * m + 3 * (1 - p2) * m * m;
}

// a and c are the x controls, b and d the y controls: m is found from x, then y is read there. For
// (0.42, 0, 0.58, 1) at t = 0.5 the first guess already gives x = 0.5, and y is 0.5.
double cubicAt(double a, double b, double c, double d, double t) {
    // Solve x(m) = t for m (x is monotonic for control x in 0..1): Newton steps, falling back
    // to bisection when the slope is flat.
    double m = t;
    for (int i = 0; i < 8; ++i) {
        double err = bezier(a, c, m) - t;
        if (std::abs(err) < 1e-9) return bezier(b, d, m);
        double slope = bezierSlope(a, c, m);
        if (std::abs(slope) < 1e-6) break;
        // The clamp keeps m in 0..1, the range in which x is known to rise with m.
        m = std::clamp(m - err / slope, 0.0, 1.0);
    }
    // Also reached when eight Newton steps do not converge; the search starts afresh over the
    // whole range.
    double lo = 0, hi = 1;
    m = t;
    for (int i = 0; i < 60; ++i) {
        double x = bezier(a, c, m);
        if (std::abs(x - t) < 1e-9) break;
        if (x < t) lo = m;
        else hi = m;
        m = (lo + hi) / 2;
    }
    return bezier(b, d, m);
}

// Four parabolas of equal steepness that meet at 1: 7.5625 is 2.75², so the first reaches 1 at t =
// 1 / 2.75, and the later ones dip to 0.75, 0.9375 and 0.984375.
double bounce(double t) {
    if (t < 1 / 2.75) return 7.5625 * t * t;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

constexpr double kTau = 2 * std::numbers::pi;

} // namespace

Interval::Interval(double begin, double end, Curve curve) : Curve(Kind::interval, begin, end) {
    if (!curve.isLinear()) inner_ = std::make_shared<const Curve>(std::move(curve));
}

Curve Curve::fromFunction(std::function<double(double)> fn) {
    Curve c(Kind::function);
    c.fn_ = std::make_shared<const std::function<double(double)>>(std::move(fn));
    return c;
}

Curve Curve::flipped() const {
    // Flipping twice gives back the wrapped curve instead of nesting.
    if (kind_ == Kind::flipped && inner_) return *inner_;
    Curve c(Kind::flipped);
    c.inner_ = std::make_shared<const Curve>(*this);
    return c;
}

double Curve::transform(double t) const {
    if (!(t > 0)) return 0; // also catches NaN
    // Some kinds need this pin: a saw tooth of 3 would otherwise end at 3 − floor(3) = 0.
    if (t >= 1) return 1;
    return transformInternal(t);
}

double Curve::transformInternal(double t) const {
    switch (kind_) {
    case Kind::linear: return t;
    case Kind::cubic: return cubicAt(a_, b_, c_, d_, t);
    case Kind::decelerate: {
        double u = 1 - t;
        return 1 - u * u;
    }
    case Kind::interval: {
        double begin = a_, end = b_;
        // Both tests come before the division, so begin equal to end never divides by zero. For
        // 0.25..0.75, t = 0.375 gives a local progress of 0.25.
        if (t <= begin) return 0;
        if (t >= end) return 1;
        double local = (t - begin) / (end - begin);
        return inner_ ? inner_->transform(local) : local;
    }
    case Kind::threshold: return t < a_ ? 0 : 1;
    case Kind::sawTooth: {
        double scaled = t * a_;
        return scaled - std::floor(scaled);
    }
    case Kind::elasticIn: {
        // The quarter-period shift puts the sine at −1 when u is 0, so the curve arrives at 1. On
        // the way it can leave 0..1.
        double s = a_ / 4;
        double u = t - 1;
        return -std::pow(2, 10 * u) * std::sin((u - s) * kTau / a_);
    }
    case Kind::elasticOut: {
        double s = a_ / 4;
        return std::pow(2, -10 * t) * std::sin((t - s) * kTau / a_) + 1;
    }
    case Kind::elasticInOut: {
        double s = a_ / 4;
        double u = 2 * t - 1;
        if (u < 0) return -0.5 * std::pow(2, 10 * u) * std::sin((u - s) * kTau / a_);
        return std::pow(2, -10 * u) * std::sin((u - s) * kTau / a_) * 0.5 + 1;
    }
    case Kind::bounceIn: return 1 - bounce(1 - t);
    case Kind::bounceOut: return bounce(t);
    case Kind::bounceInOut:
        if (t < 0.5) return (1 - bounce(1 - 2 * t)) * 0.5;
        return bounce(2 * t - 1) * 0.5 + 0.5;
    case Kind::flipped: return inner_ ? 1 - inner_->transform(1 - t) : t;
    case Kind::function: return fn_ && *fn_ ? (*fn_)(t) : t;
    case Kind::threePointCubic: {
        // Each half is rescaled to the unit square, solved as a plain cubic and scaled back, which
        // needs a midY other than 0 or 1. At t = midX the second half starts from 0, giving midY.
        double midX = e_, midY = f_;
        if (t < midX) {
            double sx = midX, sy = midY;
            return cubicAt(a_ / sx, b_ / sy, c_ / sx, d_ / sy, t / sx) * sy;
        }
        double sx = 1 - midX, sy = 1 - midY;
        return midY +
               cubicAt((g_ - midX) / sx, (h_ - midY) / sy, (i_ - midX) / sx, (j_ - midY) / sy, (t - midX) / sx) * sy;
    }
    }
    return t;
}

namespace Curves {

namespace {

// The order here is the order all() returns. The array takes its size from the list, and a curve
// added to the header appears only once it has an entry here.
const std::array kNamed{
    Entry{"linear", &linear},
    Entry{"decelerate", &decelerate},
    Entry{"fastLinearToSlowEaseIn", &fastLinearToSlowEaseIn},
    Entry{"ease", &ease},
    Entry{"easeIn", &easeIn},
    Entry{"easeInToLinear", &easeInToLinear},
    Entry{"easeInSine", &easeInSine},
    Entry{"easeInQuad", &easeInQuad},
    Entry{"easeInCubic", &easeInCubic},
    Entry{"easeInQuart", &easeInQuart},
    Entry{"easeInQuint", &easeInQuint},
    Entry{"easeInExpo", &easeInExpo},
    Entry{"easeInCirc", &easeInCirc},
    Entry{"easeInBack", &easeInBack},
    Entry{"easeOut", &easeOut},
    Entry{"linearToEaseOut", &linearToEaseOut},
    Entry{"easeOutSine", &easeOutSine},
    Entry{"easeOutQuad", &easeOutQuad},
    Entry{"easeOutCubic", &easeOutCubic},
    Entry{"easeOutQuart", &easeOutQuart},
    Entry{"easeOutQuint", &easeOutQuint},
    Entry{"easeOutExpo", &easeOutExpo},
    Entry{"easeOutCirc", &easeOutCirc},
    Entry{"easeOutBack", &easeOutBack},
    Entry{"easeInOut", &easeInOut},
    Entry{"easeInOutSine", &easeInOutSine},
    Entry{"easeInOutQuad", &easeInOutQuad},
    Entry{"easeInOutCubic", &easeInOutCubic},
    Entry{"easeInOutCubicEmphasized", &easeInOutCubicEmphasized},
    Entry{"easeInOutQuart", &easeInOutQuart},
    Entry{"easeInOutQuint", &easeInOutQuint},
    Entry{"easeInOutExpo", &easeInOutExpo},
    Entry{"easeInOutCirc", &easeInOutCirc},
    Entry{"easeInOutBack", &easeInOutBack},
    Entry{"fastOutSlowIn", &fastOutSlowIn},
    Entry{"slowMiddle", &slowMiddle},
    Entry{"bounceIn", &bounceIn},
    Entry{"bounceOut", &bounceOut},
    Entry{"bounceInOut", &bounceInOut},
    Entry{"elasticIn", &elasticIn},
    Entry{"elasticOut", &elasticOut},
    Entry{"elasticInOut", &elasticInOut},
};

} // namespace

std::span<const Entry> all() { return kNamed; }

} // namespace Curves

} // namespace toolkit
