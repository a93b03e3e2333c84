/*
 * Decides how far a drag moves a position, how much of a move is refused at the edges, and what
 * motion follows a release. Each query goes to the outermost physics, and whatever it does not
 * override travels down the parent chain to a default at the end. Ballistic methods return a
 * simulation for the position to run, or null to let it rest. The objects hold no scroll state:
 * everything they need arrives in the metrics.
 */
#include "toolkit/scrolling/scroll_physics.h"

#include <cmath>

namespace toolkit {

namespace {

constexpr double kMinFlingVelocity = 50;   // logical pixels per second
constexpr double kMaxFlingVelocity = 8000; // logical pixels per second

/// A scroll spring that lands exactly on its target once it is done, so settled offsets are
/// whole pages and item boundaries rather than within a tolerance of them.
class SettlingSpring final : public Simulation {
public:
    SettlingSpring(SpringDescription spring, double start, double end, double velocity, Tolerance tolerance)
        : Simulation(tolerance), spring_(spring, start, end, velocity, tolerance), end_(end) {}
    // Switching to the exact end value once the spring reports done removes the remainder its
    // tolerance allows.
    double x(double time) const override { return spring_.isDone(time) ? end_ : spring_.x(time); }
    double dx(double time) const override { return spring_.isDone(time) ? 0 : spring_.dx(time); }
    bool isDone(double time) const override { return spring_.isDone(time); }

private:
    ScrollSpringSimulation spring_;
    double end_;
};

// Takes spring and tolerance from the physics passed in, so an override anywhere in its chain
// applies, with the nearest one winning.
std::shared_ptr<Simulation> springTo(const ScrollPhysics& physics, const ScrollMetrics& metrics, double target,
                                     double velocity) {
    return std::make_shared<SettlingSpring>(physics.spring(), metrics.pixels, target, velocity, physics.tolerance());
}

} // namespace

ScrollPhysics::~ScrollPhysics() = default;

// Rebuilds the chain from the far end: A(B) applied to C gives A(B(C)). Each link is a copy, so
// the shared originals keep their parents.
ScrollPhysicsPtr ScrollPhysics::applyTo(ScrollPhysicsPtr ancestor) const {
    return withParent(parent_ ? parent_->applyTo(std::move(ancestor)) : std::move(ancestor));
}

// Builds a plain ScrollPhysics. A subclass that does not override this would lose its behaviour
// whenever applyTo copies it.
ScrollPhysicsPtr ScrollPhysics::withParent(ScrollPhysicsPtr parent) const {
    return std::make_shared<const ScrollPhysics>(std::move(parent));
}

double ScrollPhysics::applyPhysicsToUserOffset(const ScrollMetrics& metrics, double offset) const {
    return parent_ ? parent_->applyPhysicsToUserOffset(metrics, offset) : offset;
}

bool ScrollPhysics::shouldAcceptUserOffset(const ScrollMetrics& metrics) const {
    if (parent_) return parent_->shouldAcceptUserOffset(metrics);
    // With no parent to ask, input is refused just when the offset is 0 and there is no range to
    // scroll. A non-zero offset is still accepted, so the user can move back even when the extents
    // are equal.
    return metrics.pixels != 0 || metrics.minScrollExtent != metrics.maxScrollExtent;
}

double ScrollPhysics::applyBoundaryConditions(const ScrollMetrics& metrics, double value) const {
    return parent_ ? parent_->applyBoundaryConditions(metrics, value) : 0;
}

std::shared_ptr<Simulation> ScrollPhysics::createBallisticSimulation(const ScrollMetrics& metrics,
                                                                     double velocity) const {
    return parent_ ? parent_->createBallisticSimulation(metrics, velocity) : nullptr;
}

SpringDescription ScrollPhysics::spring() const {
    return parent_ ? parent_->spring() : SpringDescription::withDampingRatio(0.5, 100, 1.1);
}

Tolerance ScrollPhysics::tolerance() const {
    return parent_ ? parent_->tolerance() : Tolerance{.distance = 1e-3, .time = 1e-3, .velocity = 1e-3 * 60};
}

double ScrollPhysics::minFlingVelocity() const { return parent_ ? parent_->minFlingVelocity() : kMinFlingVelocity; }

double ScrollPhysics::maxFlingVelocity() const { return parent_ ? parent_->maxFlingVelocity() : kMaxFlingVelocity; }

bool ScrollPhysics::allowImplicitScrolling() const { return parent_ ? parent_->allowImplicitScrolling() : true; }

// Clamping.

double ClampingScrollPhysics::applyBoundaryConditions(const ScrollMetrics& m, double value) const {
    // The first two cases start at or past an edge and move further out, so the whole step is
    // refused. With a maximum of 1000, going from 1020 to 1050 returns 30. Going back from 1020 to
    // 1010 matches no case and is accepted.
    if (value < m.pixels && m.pixels <= m.minScrollExtent) return value - m.pixels; // underscroll
    if (m.maxScrollExtent <= m.pixels && m.pixels < value) return value - m.pixels; // overscroll
    // These two cases cross an edge from inside. Just the part beyond it is refused, so the
    // position lands on the edge.
    if (value < m.minScrollExtent && m.minScrollExtent < m.pixels) return value - m.minScrollExtent;
    if (m.pixels < m.maxScrollExtent && m.maxScrollExtent < value) return value - m.maxScrollExtent;
    return 0;
}

std::shared_ptr<Simulation> ClampingScrollPhysics::createBallisticSimulation(const ScrollMetrics& m,
                                                                             double velocity) const {
    if (m.outOfRange()) {
        double end = m.pixels > m.maxScrollExtent ? m.maxScrollExtent : m.minScrollExtent;
        return springTo(*this, m, end, std::min(0.0, velocity));
    }
    // Null means no motion: the release is too slow, or the position already sits at the edge it
    // is heading for. In the edge case ScrollPosition::goBallistic can return the velocity for an
    // enclosing scrollable.
    if (std::abs(velocity) < tolerance().velocity) return nullptr;
    if (velocity > 0 && m.pixels >= m.maxScrollExtent) return nullptr;
    if (velocity < 0 && m.pixels <= m.minScrollExtent) return nullptr;
    return std::make_shared<ClampingScrollSimulation>(m.pixels, velocity, 0.015, tolerance());
}

// Bouncing.

double BouncingScrollPhysics::frictionFactor(double overscrollFraction) {
    // The factor is 0.52 at the edge, 0.13 with half a viewport overscrolled and 0 with a full
    // one, so a drag can't pull the content out indefinitely.
    return 0.52 * std::pow(1 - overscrollFraction, 2);
}

double BouncingScrollPhysics::applyPhysicsToUserOffset(const ScrollMetrics& m, double offset) const {
    if (!m.outOfRange()) return offset;
    // One of the two differences is positive when out of range, and the maximum picks it.
    double overscrollPast = std::max(m.minScrollExtent - m.pixels, m.pixels - m.maxScrollExtent);
    // The offset is content movement, so a positive one lowers pixels. Past the end that leads
    // back in, and before the start a negative one does.
    bool easing = (m.pixels > m.maxScrollExtent && offset > 0) || (m.pixels < m.minScrollExtent && offset < 0);
    if (easing) return offset; // moving back towards the content
    // With a 400 viewport, 100 past the end, the fraction is 0.25 and the factor 0.2925, so a drag
    // of -10 applies -2.925. A viewport of zero size gives fraction 1, which blocks outward drags.
    double fraction = m.viewportDimension > 0 ? std::min(overscrollPast / m.viewportDimension, 1.0) : 1;
    return offset * frictionFactor(fraction);
}

// Accepts every move without asking the parent, so a clamping parent does not bring the edges
// back.
double BouncingScrollPhysics::applyBoundaryConditions(const ScrollMetrics&, double) const { return 0; }

std::shared_ptr<Simulation> BouncingScrollPhysics::createBallisticSimulation(const ScrollMetrics& m,
                                                                             double velocity) const {
    // Out of range a simulation is made even at zero velocity; otherwise released content would
    // stay past the edge.
    if (std::abs(velocity) < minFlingVelocity() && !m.outOfRange()) return nullptr;
    return std::make_shared<BouncingScrollSimulation>(m.pixels, velocity, m.minScrollExtent, m.maxScrollExtent,
                                                      spring(), tolerance());
}

// Pages.

std::shared_ptr<Simulation> PageScrollPhysics::createBallisticSimulation(const ScrollMetrics& m,
                                                                         double velocity) const {
    // At or beyond an edge and not heading inwards, there is no page to turn to, so the parent
    // chain decides, including any spring back.
    if ((velocity <= 0 && m.pixels <= m.minScrollExtent) || (velocity >= 0 && m.pixels >= m.maxScrollExtent)) {
        return ScrollPhysics::createBallisticSimulation(m, velocity);
    }
    double pageExtent = m.viewportDimension * m.viewportFraction;
    if (pageExtent <= 0) return ScrollPhysics::createBallisticSimulation(m, velocity);
    // With 400-pixel pages, offset 500 is page 1.25. A slow release rounds to 1 and targets 400; a
    // fast forward fling makes it 1.75, which rounds to 2 and targets 800; a fast backward one
    // makes it 0.75, which targets 400.
    double page = m.pixels / pageExtent;
    if (velocity < -minFlingVelocity()) page -= 0.5;
    else if (velocity > minFlingVelocity()) page += 0.5;
    // The clamp matters when the range is not a whole number of pages: the last stop is then the
    // maximum extent itself.
    double target = std::clamp(std::round(page) * pageExtent, m.minScrollExtent, m.maxScrollExtent);
    if (std::abs(target - m.pixels) < tolerance().distance) return nullptr;
    return springTo(*this, m, target, velocity);
}

// Fixed item extents.

std::shared_ptr<Simulation> FixedExtentScrollPhysics::createBallisticSimulation(const ScrollMetrics& m,
                                                                                double velocity) const {
    if (m.outOfRange() || itemExtent_ <= 0) return ScrollPhysics::createBallisticSimulation(m, velocity);
    double rest = m.pixels;
    if (std::abs(velocity) >= minFlingVelocity()) {
        // This fling is never run; it is just asked where it would stop. With 50-pixel items and a
        // stop at 430, the ratio 8.6 rounds to 9 and the spring targets 450. Slower releases round
        // from the current offset.
        ClampingScrollSimulation fling(m.pixels, velocity, 0.015, tolerance());
        rest = fling.x(fling.duration());
    }
    double target = std::clamp(std::round(rest / itemExtent_) * itemExtent_, m.minScrollExtent, m.maxScrollExtent);
    // Both must be small: a position on its target but still moving gets a spring to absorb the
    // velocity.
    if (std::abs(target - m.pixels) < tolerance().distance && std::abs(velocity) < tolerance().velocity) {
        return nullptr;
    }
    return springTo(*this, m, target, velocity);
}

} // namespace toolkit
