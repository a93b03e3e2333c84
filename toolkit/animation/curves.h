#pragma once

// Animation: tickers on the frame scheduler, animation controllers, curves, tweens,
// simulations (springs, friction, scroll physics), implicit animations, the animated switcher
// and transitions.
//
// This header holds easing curves. A `Curve` is a small value (copy it freely) mapping a
// progress t in 0..1 to an eased progress; every curve maps 0 to 0 and 1 to 1. The named
// curves in `Curves` are constant-initialised, so they are safe to use from static tables.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace toolkit {

class Curve {
public:
    constexpr Curve() = default; ///< linear

    /// The eased value at `t` (clamped to 0..1).
    double transform(double t) const;
    double operator()(double t) const { return transform(t); }
    /// The curve mirrored in time and value: 1 − f(1 − t) (the curve to use on the way back).
    Curve flipped() const;
    /// A curve from any function of 0..1 (its ends are still pinned to 0 and 1).
    static Curve fromFunction(std::function<double(double)> fn);

    bool isLinear() const { return kind_ == Kind::linear; }

protected:
    enum class Kind : unsigned char {
        linear,
        cubic,
        decelerate,
        interval,
        threshold,
        sawTooth,
        elasticIn,
        elasticOut,
        elasticInOut,
        bounceIn,
        bounceOut,
        bounceInOut,
        flipped,
        function,
        threePointCubic,
    };
    constexpr explicit Curve(Kind kind, double a = 0, double b = 0, double c = 0, double d = 0)
        : kind_(kind), a_(a), b_(b), c_(c), d_(d) {}

    double transformInternal(double t) const;

    Kind kind_ = Kind::linear;
    double a_ = 0, b_ = 0, c_ = 0, d_ = 0;                 // parameters of the kind
    double e_ = 0, f_ = 0, g_ = 0, h_ = 0, i_ = 0, j_ = 0; // more of them (three-point cubic)
    std::shared_ptr<const Curve> inner_;                   // interval, flipped
    std::shared_ptr<const std::function<double(double)>> fn_;
};

/// A cubic Bézier easing from (0, 0) to (1, 1) with control points (a, b) and (c, d), as in CSS.
class Cubic : public Curve {
public:
    constexpr Cubic(double a, double b, double c, double d) : Curve(Kind::cubic, a, b, c, d) {}
};

/// Two cubic Béziers joined at `midpoint`: (0, 0) → midpoint with controls a1, b1, then
/// midpoint → (1, 1) with controls a2, b2 (points as x, y pairs in 0..1).
class ThreePointCubic : public Curve {
public:
    struct Point {
        double x, y;
    };
    constexpr ThreePointCubic(Point a1, Point b1, Point midpoint, Point a2, Point b2)
        : Curve(Kind::threePointCubic, a1.x, a1.y, b1.x, b1.y) {
        e_ = midpoint.x;
        f_ = midpoint.y;
        g_ = a2.x;
        h_ = a2.y;
        i_ = b2.x;
        j_ = b2.y;
    }
};

/// 0 before `begin`, 1 after `end`, and `curve` stretched over begin..end.
class Interval : public Curve {
public:
    Interval(double begin, double end, Curve curve = Curve());
};

/// 0 until `threshold`, then 1.
class Threshold : public Curve {
public:
    constexpr explicit Threshold(double threshold) : Curve(Kind::threshold, threshold) {}
};

/// Repeats a linear 0..1 ramp `count` times.
class SawTooth : public Curve {
public:
    constexpr explicit SawTooth(int count) : Curve(Kind::sawTooth, count) {}
};

class ElasticInCurve : public Curve {
public:
    constexpr explicit ElasticInCurve(double period = 0.4) : Curve(Kind::elasticIn, period) {}
};
class ElasticOutCurve : public Curve {
public:
    constexpr explicit ElasticOutCurve(double period = 0.4) : Curve(Kind::elasticOut, period) {}
};
class ElasticInOutCurve : public Curve {
public:
    constexpr explicit ElasticInOutCurve(double period = 0.4) : Curve(Kind::elasticInOut, period) {}
};

namespace detail {
class NamedCurve : public Curve {
public:
    enum class Which { decelerate, bounceIn, bounceOut, bounceInOut };
    constexpr explicit NamedCurve(Which which)
        : Curve(which == Which::decelerate  ? Kind::decelerate
                : which == Which::bounceIn  ? Kind::bounceIn
                : which == Which::bounceOut ? Kind::bounceOut
                                            : Kind::bounceInOut) {}
};
} // namespace detail

/// The usual named easing curves.
namespace Curves {
inline constinit const Curve linear{};
inline constinit const detail::NamedCurve decelerate{detail::NamedCurve::Which::decelerate};
inline constinit const Cubic fastLinearToSlowEaseIn{0.18, 1.0, 0.04, 1.0};
inline constinit const Cubic ease{0.25, 0.1, 0.25, 1.0};
inline constinit const Cubic easeIn{0.42, 0.0, 1.0, 1.0};
inline constinit const Cubic easeInToLinear{0.67, 0.03, 0.65, 0.09};
inline constinit const Cubic easeInSine{0.47, 0.0, 0.745, 0.715};
inline constinit const Cubic easeInQuad{0.55, 0.085, 0.68, 0.53};
inline constinit const Cubic easeInCubic{0.55, 0.055, 0.675, 0.19};
inline constinit const Cubic easeInQuart{0.895, 0.03, 0.685, 0.22};
inline constinit const Cubic easeInQuint{0.755, 0.05, 0.855, 0.06};
inline constinit const Cubic easeInExpo{0.95, 0.05, 0.795, 0.035};
inline constinit const Cubic easeInCirc{0.6, 0.04, 0.98, 0.335};
inline constinit const Cubic easeInBack{0.6, -0.28, 0.735, 0.045};
inline constinit const Cubic easeOut{0.0, 0.0, 0.58, 1.0};
inline constinit const Cubic linearToEaseOut{0.35, 0.91, 0.33, 0.97};
inline constinit const Cubic easeOutSine{0.39, 0.575, 0.565, 1.0};
inline constinit const Cubic easeOutQuad{0.25, 0.46, 0.45, 0.94};
inline constinit const Cubic easeOutCubic{0.215, 0.61, 0.355, 1.0};
inline constinit const Cubic easeOutQuart{0.165, 0.84, 0.44, 1.0};
inline constinit const Cubic easeOutQuint{0.23, 1.0, 0.32, 1.0};
inline constinit const Cubic easeOutExpo{0.19, 1.0, 0.22, 1.0};
inline constinit const Cubic easeOutCirc{0.075, 0.82, 0.165, 1.0};
inline constinit const Cubic easeOutBack{0.175, 0.885, 0.32, 1.275};
inline constinit const Cubic easeInOut{0.42, 0.0, 0.58, 1.0};
inline constinit const Cubic easeInOutSine{0.445, 0.05, 0.55, 0.95};
inline constinit const Cubic easeInOutQuad{0.455, 0.03, 0.515, 0.955};
inline constinit const Cubic easeInOutCubic{0.645, 0.045, 0.355, 1.0};
/// Starts quickly and settles slowly (the emphasized easing of current design systems).
inline constinit const ThreePointCubic easeInOutCubicEmphasized{
    {0.05, 0}, {0.133333, 0.06}, {0.166666, 0.4}, {0.208333, 0.82}, {0.25, 1}};
inline constinit const Cubic easeInOutQuart{0.77, 0.0, 0.175, 1.0};
inline constinit const Cubic easeInOutQuint{0.86, 0.0, 0.07, 1.0};
inline constinit const Cubic easeInOutExpo{1.0, 0.0, 0.0, 1.0};
inline constinit const Cubic easeInOutCirc{0.785, 0.135, 0.15, 0.86};
inline constinit const Cubic easeInOutBack{0.68, -0.55, 0.265, 1.55};
inline constinit const Cubic fastOutSlowIn{0.4, 0.0, 0.2, 1.0};
inline constinit const Cubic slowMiddle{0.15, 0.85, 0.85, 0.15};
inline constinit const detail::NamedCurve bounceIn{detail::NamedCurve::Which::bounceIn};
inline constinit const detail::NamedCurve bounceOut{detail::NamedCurve::Which::bounceOut};
inline constinit const detail::NamedCurve bounceInOut{detail::NamedCurve::Which::bounceInOut};
inline constinit const ElasticInCurve elasticIn{};
inline constinit const ElasticOutCurve elasticOut{};
inline constinit const ElasticInOutCurve elasticInOut{};

/// A named curve with its own lowerCamelCase name ("easeInOut").
struct Entry {
    std::string_view name;
    const Curve* curve;
};

/// Every named curve above, in a fixed order.
std::span<const Entry> all();
} // namespace Curves

} // namespace toolkit
