#pragma once

// Simulations: a position over time (seconds) with its velocity and an end condition. Springs
// (critically, under- and over-damped), friction, gravity and the two scroll physics
// simulations (clamping and bouncing) that the scrolling module builds on.

#include <memory>

namespace toolkit {

/// How close to the target counts as "there" (position, time and velocity units).
struct Tolerance {
    double distance = 1e-3;
    double time = 1e-3;
    double velocity = 1e-3;
};

class Simulation {
public:
    explicit Simulation(Tolerance tolerance = {}) : tolerance(tolerance) {}
    virtual ~Simulation();
    virtual double x(double time) const = 0;
    virtual double dx(double time) const = 0;
    virtual bool isDone(double time) const = 0;
    Tolerance tolerance;
};

struct SpringDescription {
    double mass = 1;
    double stiffness = 100;
    double damping = 20;

    /// The damping from a ratio of critical damping (1: critically damped).
    static SpringDescription withDampingRatio(double mass, double stiffness, double ratio = 1);
};

enum class SpringType { criticallyDamped, underDamped, overDamped };

/// A damped spring from `start` towards `end`, starting with `velocity`. Done when both the
/// distance to `end` and the speed are within tolerance.
class SpringSimulation : public Simulation {
public:
    SpringSimulation(SpringDescription spring, double start, double end, double velocity, Tolerance tolerance = {});
    ~SpringSimulation() override;
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;
    SpringType type() const;

protected:
    double end_;

private:
    struct Solution;
    std::shared_ptr<const Solution> solution_;
};

/// A spring for scrolling: the same motion, but x is not snapped to the end when done.
class ScrollSpringSimulation : public SpringSimulation {
public:
    using SpringSimulation::SpringSimulation;
};

/// Motion slowed by friction: velocity decays by the factor `drag` per second.
class FrictionSimulation : public Simulation {
public:
    FrictionSimulation(double drag, double position, double velocity, Tolerance tolerance = {});
    /// A friction simulation that goes from startPosition to endPosition with the given speeds.
    static FrictionSimulation through(double startPosition, double endPosition, double startVelocity,
                                      double endVelocity);
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;
    /// Where the motion comes to rest.
    double finalX() const;
    /// When x reaches `x` (infinity when it never does).
    double timeAtX(double x) const;

private:
    double drag_, dragLog_, x0_, v0_;
};

/// Friction whose position is clamped to [minX, maxX]; done when it reaches either bound.
class BoundedFrictionSimulation : public FrictionSimulation {
public:
    BoundedFrictionSimulation(double drag, double position, double velocity, double minX, double maxX);
    double x(double time) const override;
    bool isDone(double time) const override;

private:
    double minX_, maxX_;
};

class GravitySimulation : public Simulation {
public:
    GravitySimulation(double acceleration, double distance, double endDistance, double velocity);
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;

private:
    double a_, x0_, end_, v0_;
};

/// A fling that decelerates like a touch scroll on phones: it covers a distance given by the
/// starting speed and stops after a fixed duration, with no overshoot.
class ClampingScrollSimulation : public Simulation {
public:
    ClampingScrollSimulation(double position, double velocity, double friction = 0.015, Tolerance tolerance = {});
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;
    double duration() const { return duration_; }
    double distance() const { return distance_; }

private:
    double position_, velocity_, duration_, distance_;
};

/// A fling that may run past the scroll extents and springs back: friction while inside
/// [leadingExtent, trailingExtent], a spring once outside.
class BouncingScrollSimulation : public Simulation {
public:
    BouncingScrollSimulation(double position, double velocity, double leadingExtent, double trailingExtent,
                             SpringDescription spring, Tolerance tolerance = {});
    ~BouncingScrollSimulation() override;
    double x(double time) const override;
    double dx(double time) const override;
    bool isDone(double time) const override;

    static constexpr double kMaxSpringTransferVelocity = 5000;

private:
    const Simulation& at(double time, double& localTime) const;

    double leading_, trailing_;
    SpringDescription spring_;
    std::unique_ptr<Simulation> first_;
    std::unique_ptr<Simulation> second_; // the spring after the friction part leaves the extents
    double switchTime_ = 1e300;
};

} // namespace toolkit
