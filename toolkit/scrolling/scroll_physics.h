#pragma once

// Scroll physics: how a position answers user drags, boundaries and flings. Physics compose
// through `parent`: each one handles what it cares about and defers the rest to its parent
// (`BouncingScrollPhysics(AlwaysScrollableScrollPhysics())`). Physics are immutable values
// shared as ScrollPhysicsPtr.

#include "toolkit/animation/simulation.h"
#include "toolkit/scrolling/scroll_metrics.h"

#include <memory>

namespace toolkit {

class ScrollPhysics;
using ScrollPhysicsPtr = std::shared_ptr<const ScrollPhysics>;

class ScrollPhysics {
public:
    explicit ScrollPhysics(ScrollPhysicsPtr parent = nullptr) : parent_(std::move(parent)) {}
    virtual ~ScrollPhysics();

    const ScrollPhysicsPtr& parent() const { return parent_; }
    /// This physics with `ancestor` appended at the end of its parent chain.
    ScrollPhysicsPtr applyTo(ScrollPhysicsPtr ancestor) const;

    /// The part of a drag `offset` (logical pixels, content movement) the position applies.
    virtual double applyPhysicsToUserOffset(const ScrollMetrics& metrics, double offset) const;
    /// Whether drags and wheels may move a position with these metrics.
    virtual bool shouldAcceptUserOffset(const ScrollMetrics& metrics) const;
    /// The overscroll refused when moving to `value`: 0 accepts it all, otherwise the part of
    /// (value − pixels) that the position must not take.
    virtual double applyBoundaryConditions(const ScrollMetrics& metrics, double value) const;
    /// The motion after a release with `velocity` (pixels per second, in offset direction), or
    /// null to stay where it is.
    virtual std::shared_ptr<Simulation> createBallisticSimulation(const ScrollMetrics& metrics, double velocity) const;

    virtual SpringDescription spring() const;
    virtual Tolerance tolerance() const;
    virtual double minFlingVelocity() const;
    virtual double maxFlingVelocity() const;
    virtual bool allowImplicitScrolling() const;

protected:
    /// A copy of this physics with a different parent.
    virtual ScrollPhysicsPtr withParent(ScrollPhysicsPtr parent) const;

private:
    ScrollPhysicsPtr parent_;
};

/// The make() and copy-with-parent plumbing of a physics whose only state is its parent.
template <typename Self>
class ScrollPhysicsOf : public ScrollPhysics {
public:
    using ScrollPhysics::ScrollPhysics;
    static ScrollPhysicsPtr make(ScrollPhysicsPtr parent = nullptr) {
        return std::make_shared<const Self>(std::move(parent));
    }

protected:
    ScrollPhysicsPtr withParent(ScrollPhysicsPtr parent) const override { return make(std::move(parent)); }
};

/// Stops at the edges: no overscroll, flings decelerate to a stop.
class ClampingScrollPhysics : public ScrollPhysicsOf<ClampingScrollPhysics> {
public:
    using ScrollPhysicsOf::ScrollPhysicsOf;
    double applyBoundaryConditions(const ScrollMetrics& metrics, double value) const override;
    std::shared_ptr<Simulation> createBallisticSimulation(const ScrollMetrics& metrics, double velocity) const override;
};

/// Lets the content run past the edges with growing resistance and springs it back.
class BouncingScrollPhysics : public ScrollPhysicsOf<BouncingScrollPhysics> {
public:
    using ScrollPhysicsOf::ScrollPhysicsOf;
    /// Resistance of a drag when `overscrollFraction` (0..1) of the viewport is overscrolled.
    static double frictionFactor(double overscrollFraction);
    double applyPhysicsToUserOffset(const ScrollMetrics& metrics, double offset) const override;
    double applyBoundaryConditions(const ScrollMetrics& metrics, double value) const override;
    std::shared_ptr<Simulation> createBallisticSimulation(const ScrollMetrics& metrics, double velocity) const override;
};

/// Refuses user scrolling; the position still moves by jumpTo and animateTo.
class NeverScrollableScrollPhysics : public ScrollPhysicsOf<NeverScrollableScrollPhysics> {
public:
    using ScrollPhysicsOf::ScrollPhysicsOf;
    bool shouldAcceptUserOffset(const ScrollMetrics&) const override { return false; }
    bool allowImplicitScrolling() const override { return false; }
};

/// Accepts user scrolling even when the content fits the viewport.
class AlwaysScrollableScrollPhysics : public ScrollPhysicsOf<AlwaysScrollableScrollPhysics> {
public:
    using ScrollPhysicsOf::ScrollPhysicsOf;
    bool shouldAcceptUserOffset(const ScrollMetrics&) const override { return true; }
};

/// Settles on whole pages (viewportDimension × viewportFraction): a fling moves to the next
/// page in its direction, a slow release to the nearest one.
class PageScrollPhysics : public ScrollPhysicsOf<PageScrollPhysics> {
public:
    using ScrollPhysicsOf::ScrollPhysicsOf;
    std::shared_ptr<Simulation> createBallisticSimulation(const ScrollMetrics& metrics, double velocity) const override;
};

/// Settles on multiples of a fixed item extent: where a fling would stop, rounded to an item.
class FixedExtentScrollPhysics : public ScrollPhysics {
public:
    explicit FixedExtentScrollPhysics(double itemExtent, ScrollPhysicsPtr parent = nullptr)
        : ScrollPhysics(std::move(parent)), itemExtent_(itemExtent) {}
    static ScrollPhysicsPtr make(double itemExtent, ScrollPhysicsPtr parent = nullptr) {
        return std::make_shared<const FixedExtentScrollPhysics>(itemExtent, std::move(parent));
    }
    double itemExtent() const { return itemExtent_; }
    std::shared_ptr<Simulation> createBallisticSimulation(const ScrollMetrics& metrics, double velocity) const override;

protected:
    ScrollPhysicsPtr withParent(ScrollPhysicsPtr parent) const override { return make(itemExtent_, std::move(parent)); }

private:
    double itemExtent_;
};

} // namespace toolkit
