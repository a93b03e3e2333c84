/*
 * Evaluates motion in closed form: constructors work out the constants a curve needs, and x, dx
 * and isDone depend only on those and the time passed in, so times may be asked for in any order.
 * The spring is solved with its end position as zero, and x adds the end back. The clamping fling
 * fixes its duration and distance up front, while the bouncing one joins a friction curve to a
 * spring at a crossing time found in its constructor.
 */
#include "toolkit/animation/simulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace toolkit {

Simulation::~Simulation() = default;

namespace {

bool nearZero(double v, double tolerance) { return std::abs(v) < tolerance; }

} // namespace

SpringDescription SpringDescription::withDampingRatio(double mass, double stiffness, double ratio) {
    // Critical damping is 2·sqrt(mass·stiffness) and the ratio scales it: mass 1, stiffness 100
    // and ratio 0.5 give a damping of 10, an underdamped spring.
    return {mass, stiffness, ratio * 2 * std::sqrt(mass * stiffness)};
}

// Displacement from the end position, x(t), for each damping regime.
struct SpringSimulation::Solution {
    // Has no default value; make sets it in each of its branches.
    SpringType type;
    // critically damped: (c1 + c2 t) e^(r t); overdamped: c1 e^(r1 t) + c2 e^(r2 t);
    // underdamped: e^(r t) (c1 cos(w t) + c2 sin(w t)).
    double r1 = 0, r2 = 0, c1 = 0, c2 = 0, w = 0;

    double x(double t) const {
        switch (type) {
        case SpringType::criticallyDamped: return (c1 + c2 * t) * std::exp(r1 * t);
        case SpringType::overDamped: return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        case SpringType::underDamped: return std::exp(r1 * t) * (c1 * std::cos(w * t) + c2 * std::sin(w * t));
        }
        return 0;
    }
    // The time derivative of x, regime by regime. A change to a formula in x needs the matching
    // change here, since isDone tests both.
    double dx(double t) const {
        switch (type) {
        case SpringType::criticallyDamped: {
            double p = std::exp(r1 * t);
            return r1 * (c1 + c2 * t) * p + c2 * p;
        }
        case SpringType::overDamped: return c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
        case SpringType::underDamped: {
            double p = std::exp(r1 * t);
            double cosw = std::cos(w * t), sinw = std::sin(w * t);
            return p * (c2 * w * cosw - c1 * w * sinw) + r1 * p * (c2 * sinw + c1 * cosw);
        }
        }
        return 0;
    }

    static Solution make(SpringDescription s, double distance, double velocity) {
        // m x'' + c x' + k x = 0, with x(0) = distance, x'(0) = velocity.
        double cmk = s.damping * s.damping - 4 * s.mass * s.stiffness;
        Solution sol;
        // The sign of cmk picks the regime: with mass 1 and stiffness 100, a damping of 20 gives
        // 0, 25 gives 225 and 10 gives −300. Mass must not be zero, as the roots divide by it.
        if (cmk == 0) {
            sol.type = SpringType::criticallyDamped;
            sol.r1 = -s.damping / (2 * s.mass);
            sol.c1 = distance;
            sol.c2 = velocity - sol.r1 * distance;
        } else if (cmk > 0) {
            sol.type = SpringType::overDamped;
            sol.r1 = (-s.damping - std::sqrt(cmk)) / (2 * s.mass);
            sol.r2 = (-s.damping + std::sqrt(cmk)) / (2 * s.mass);
            // Solves c1 + c2 = distance and r1 c1 + r2 c2 = velocity. Mass 1, stiffness 100 and
            // damping 25 give roots −20 and −5, so distance 1 at rest yields c2 = 20/15 ≈ 1.33 and
            // c1 ≈ −0.33.
            sol.c2 = (velocity - sol.r1 * distance) / (sol.r2 - sol.r1);
            sol.c1 = distance - sol.c2;
        } else {
            sol.type = SpringType::underDamped;
            sol.w = std::sqrt(4 * s.mass * s.stiffness - s.damping * s.damping) / (2 * s.mass);
            sol.r1 = -s.damping / (2 * s.mass);
            sol.c1 = distance;
            // At t = 0 the sine term is zero, which leaves x = c1 and x' = r1 c1 + w c2; the
            // second is solved for c2. w is not zero here because cmk is negative.
            sol.c2 = (velocity - sol.r1 * distance) / sol.w;
        }
        return sol;
    }
};

SpringSimulation::SpringSimulation(SpringDescription spring, double start, double end, double velocity,
                                   Tolerance tolerance)
    : Simulation(tolerance), end_(end),
      solution_(std::make_shared<const Solution>(Solution::make(spring, start - end, velocity))) {}

SpringSimulation::~SpringSimulation() = default;

// The solution holds the displacement from the end: going from 0 to 100 it starts at −100, so x(0)
// is 0.
double SpringSimulation::x(double time) const { return end_ + solution_->x(time); }
double SpringSimulation::dx(double time) const { return solution_->dx(time); }
bool SpringSimulation::isDone(double time) const {
    // Both tests are needed: an underdamped spring passes the end at speed, and stands still for
    // an instant at each turning point away from it.
    return nearZero(solution_->x(time), tolerance.distance) && nearZero(solution_->dx(time), tolerance.velocity);
}
SpringType SpringSimulation::type() const { return solution_->type; }

// Needs a drag between 0 and 1 for motion that slows down; at exactly 1 the logarithm is 0 and the
// position formulas would divide by it.
FrictionSimulation::FrictionSimulation(double drag, double position, double velocity, Tolerance tolerance)
    : Simulation(tolerance), drag_(drag), dragLog_(std::log(drag)), x0_(position), v0_(velocity) {}

FrictionSimulation FrictionSimulation::through(double startPosition, double endPosition, double startVelocity,
                                               double endVelocity) {
    // With v(t) = v0 · drag^t and x(t) − x0 = (v(t) − v0) / ln(drag):
    // ln(drag) = (v1 − v0) / (x1 − x0).
    double drag = std::exp((startVelocity - endVelocity) / (startPosition - endPosition));
    Tolerance tol;
    // The end speed becomes the stopping threshold, so the run counts as done once it is slower
    // than endVelocity, which happens just past endPosition.
    tol.velocity = std::abs(endVelocity);
    return FrictionSimulation(drag, startPosition, startVelocity, tol);
}

double FrictionSimulation::x(double time) const {
    return x0_ + v0_ * std::pow(drag_, time) / dragLog_ - v0_ / dragLog_;
}
double FrictionSimulation::dx(double time) const { return v0_ * std::pow(drag_, time); }
bool FrictionSimulation::isDone(double time) const { return std::abs(dx(time)) < tolerance.velocity; }
// The limit of x as drag^time goes to 0, so it holds for a drag below 1.
double FrictionSimulation::finalX() const { return x0_ - v0_ / dragLog_; }

double FrictionSimulation::timeAtX(double x) const {
    if (x == x0_) return 0;
    // Positions behind the start or past the resting point are never reached. Ruling them out here
    // also keeps a zero v0_ out of the division below.
    if (v0_ == 0 || (v0_ > 0 ? (x < x0_ || x > finalX()) : (x > x0_ || x < finalX())))
        return std::numeric_limits<double>::infinity();
    // Inverts x(t). With drag 0.135, start 0 and velocity 100, position 25 gives ln(1 − 0.5006) /
    // −2.0025 ≈ 0.35 s.
    return std::log(dragLog_ * (x - x0_) / v0_ + 1) / dragLog_;
}

BoundedFrictionSimulation::BoundedFrictionSimulation(double drag, double position, double velocity, double minX,
                                                     double maxX)
    : FrictionSimulation(drag, position, velocity), minX_(minX), maxX_(maxX) {}

// std::clamp requires minX_ <= maxX_.
double BoundedFrictionSimulation::x(double time) const { return std::clamp(FrictionSimulation::x(time), minX_, maxX_); }
bool BoundedFrictionSimulation::isDone(double time) const {
    double raw = FrictionSimulation::x(time);
    // Ends when the speed is low enough or the position is within the distance tolerance of a
    // bound, so slightly before touching it.
    return FrictionSimulation::isDone(time) || raw - tolerance.distance <= minX_ || raw + tolerance.distance >= maxX_;
}

GravitySimulation::GravitySimulation(double acceleration, double distance, double endDistance, double velocity)
    : a_(acceleration), x0_(distance), end_(endDistance), v0_(velocity) {}

double GravitySimulation::x(double t) const { return x0_ + v0_ * t + 0.5 * a_ * t * t; }
double GravitySimulation::dx(double t) const { return v0_ + a_ * t; }
// Compares the distance from zero, not from the start: an end of 500 is met at 500 and at −500.
bool GravitySimulation::isDone(double t) const { return std::abs(x(t)) >= end_; }

namespace {

// Spline fling model (as phones scroll): the deceleration depends on the starting speed.
constexpr double kDecelerationRate = 2.3582018; // ln(0.78) / ln(0.9)
constexpr double kInflexion = 0.35;
constexpr double kGravityInchesPerSecond = 9.80665 * 39.37;
constexpr double kDensityDpi = 160;
constexpr double kInitialVelocityPenetration = 3.065;

// Share of the distance covered at progress p (0..1) of the duration, and its slope: starts
// at the initial velocity and comes to rest exactly at p = 1.
double flingDistancePenetration(double p) { return 1 - std::pow(1 - p, kInitialVelocityPenetration); }
// The slope is per unit of progress, not per second; dx divides by the duration to convert it.
double flingVelocityPenetration(double p) {
    return kInitialVelocityPenetration * std::pow(1 - p, kInitialVelocityPenetration - 1);
}

} // namespace

ClampingScrollSimulation::ClampingScrollSimulation(double position, double velocity, double friction,
                                                   Tolerance tolerance)
    : Simulation(tolerance), position_(position), velocity_(velocity) {
    double scaledFriction = friction * kGravityInchesPerSecond * kDensityDpi * 0.84;
    // Without speed there is no fling, and the logarithm below would be taken of 0. The zero
    // duration makes x return the start and dx return 0 without dividing by it.
    if (velocity == 0) {
        duration_ = 0;
        distance_ = 0;
        return;
    }
    double deceleration = std::log(kInflexion * std::abs(velocity) / scaledFriction);
    duration_ = std::exp(deceleration / (kDecelerationRate - 1.0));
    // The distance curve has slope kInitialVelocityPenetration at p = 0, so dividing by it makes
    // dx(0) equal the given velocity. With friction 0.015, a velocity of 1000 lasts about 0.56 s
    // and covers about 181.
    distance_ = std::abs(velocity * duration_ / kInitialVelocityPenetration);
}

double ClampingScrollSimulation::x(double time) const {
    if (duration_ <= 0) return position_;
    // Past the end, 1 − t would turn negative and std::pow with a fractional exponent would give
    // NaN; clamping holds the final position instead.
    double t = std::clamp(time / duration_, 0.0, 1.0);
    return position_ + distance_ * flingDistancePenetration(t) * (velocity_ < 0 ? -1 : 1);
}

double ClampingScrollSimulation::dx(double time) const {
    if (duration_ <= 0) return 0;
    double t = std::clamp(time / duration_, 0.0, 1.0);
    return distance_ * flingVelocityPenetration(t) * (velocity_ < 0 ? -1 : 1) / duration_;
}

bool ClampingScrollSimulation::isDone(double time) const { return time >= duration_; }

BouncingScrollSimulation::BouncingScrollSimulation(double position, double velocity, double leadingExtent,
                                                   double trailingExtent, SpringDescription spring, Tolerance tolerance)
    : Simulation(tolerance), leading_(leadingExtent), trailing_(trailingExtent), spring_(spring) {
    auto springTo = [&](double from, double target, double v) {
        // Limits the speed handed to a spring in both directions, which also limits how far it can
        // overshoot.
        double clampedV = std::clamp(v, -kMaxSpringTransferVelocity, kMaxSpringTransferVelocity);
        return std::make_unique<ScrollSpringSimulation>(spring_, from, target, clampedV, tolerance);
    };
    // Starting outside the extents, the spring is the whole motion: second_ stays null and at()
    // keeps using first_.
    if (position < leading_) {
        first_ = springTo(position, leading_, velocity);
        return;
    }
    if (position > trailing_) {
        first_ = springTo(position, trailing_, velocity);
        return;
    }
    // Inside: coast with friction, and spring back if the coast leaves the extents.
    auto friction = std::make_unique<FrictionSimulation>(0.135, position, velocity * 0.91, tolerance);
    double finalX = friction->finalX();
    if (velocity > 0 && finalX > trailing_) {
        // From 900 at velocity 1000 with a trailing extent of 1000, friction starts at 910 and
        // would rest near 1354. It crosses 1000 after about 0.12 s at a speed near 710, and the
        // spring starts there with that speed.
        switchTime_ = friction->timeAtX(trailing_);
        second_ = springTo(trailing_, trailing_, friction->dx(switchTime_));
    } else if (velocity < 0 && finalX < leading_) {
        switchTime_ = friction->timeAtX(leading_);
        second_ = springTo(leading_, leading_, friction->dx(switchTime_));
    }
    // A crossing time that is infinite or NaN cannot start a spring, so the friction part then
    // runs alone.
    if (!std::isfinite(switchTime_)) {
        switchTime_ = 1e300;
        second_.reset();
    }
    first_ = std::move(friction);
}

BouncingScrollSimulation::~BouncingScrollSimulation() = default;

const Simulation& BouncingScrollSimulation::at(double time, double& localTime) const {
    // The spring's clock starts at 0 at the crossing, hence the subtraction. At exactly
    // switchTime_ friction still answers.
    if (second_ && time > switchTime_) {
        localTime = time - switchTime_;
        return *second_;
    }
    localTime = time;
    return *first_;
}

double BouncingScrollSimulation::x(double time) const {
    double t;
    const Simulation& s = at(time, t);
    return s.x(t);
}

double BouncingScrollSimulation::dx(double time) const {
    double t;
    const Simulation& s = at(time, t);
    return s.dx(t);
}

bool BouncingScrollSimulation::isDone(double time) const {
    double t;
    const Simulation& s = at(time, t);
    // Friction may drop below its velocity tolerance just before the edge; the run must not end
    // there while the spring is still to come.
    if (second_ && time <= switchTime_) return false;
    return s.isDone(t);
}

} // namespace toolkit
