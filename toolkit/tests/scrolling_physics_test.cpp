/*
 * Checks scroll physics as plain calculations, with no widgets or host. Each test builds metrics
 * for a position and asks a physics object how much of a move it refuses, how it alters a drag, or
 * which simulation follows a release. A null simulation means there is nothing to animate;
 * otherwise the tests run it to its end and compare where it rests. Several tests chain physics
 * through parents, since the answer may come from further down the chain.
 */
#include "toolkit/scrolling/scroll_physics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace toolkit {
namespace {

// The range always starts at 0, but `pixels` may lie outside it, as in −40, to stand for an
// overscrolled view.
ScrollMetrics metrics(double pixels, double maxExtent = 1000, double viewport = 100) {
    return {.pixels = pixels, .minScrollExtent = 0, .maxScrollExtent = maxExtent, .viewportDimension = viewport};
}

/// Runs `sim` until done and returns where it rests (fails after 60 s of motion).
double restOf(const Simulation& sim) {
    // Samples at 60 steps a second and returns the position at the first step that reports done.
    for (double t = 0; t < 60; t += 1.0 / 60) {
        if (sim.isDone(t)) return sim.x(t);
    }
    ADD_FAILURE() << "the simulation never ended";
    // `ADD_FAILURE` does not leave the function, so a value is still needed; NaN also fails the
    // callers' comparisons.
    return std::nan("");
}

// `value` is the proposed position and `expected` the signed part of the move that is refused.
// Going from 990 to 1010 with the end at 1000 refuses 10.
struct BoundaryCase {
    double pixels, value, expected;
};

TEST(ScrollPhysics, ClampingRefusesExactlyThePartBeyondTheEdges) {
    const BoundaryCase cases[] = {
        {50, 60, 0},     // inside
        {50, -20, -20},  // crossing the start: the part below 0
        {0, -10, -10},   // at the start, going further
        {990, 1010, 10}, // crossing the end
        {1000, 1005, 5}, // at the end, going further
        {1000, 990, 0},  // back inside from the end
    };
    auto physics = ClampingScrollPhysics::make();
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(physics->applyBoundaryConditions(metrics(c.pixels), c.value), c.expected)
            << c.pixels << " -> " << c.value;
    }
    // Bouncing refuses nothing, so the view can move beyond its edge.
    EXPECT_EQ(BouncingScrollPhysics::make()->applyBoundaryConditions(metrics(0), -50), 0);
}

TEST(ScrollPhysics, CompositionDefersToTheParentChain) {
    // Never-scrollable on top of bouncing: user offsets are refused, yet flings still bounce.
    auto physics = NeverScrollableScrollPhysics::make()->applyTo(BouncingScrollPhysics::make());
    EXPECT_FALSE(physics->shouldAcceptUserOffset(metrics(10)));
    EXPECT_EQ(physics->applyBoundaryConditions(metrics(0), -50), 0);
    EXPECT_NE(physics->createBallisticSimulation(metrics(-30), 0), nullptr);
    // applyTo appends at the end of an existing chain, keeping the chain's own order.
    auto chain = AlwaysScrollableScrollPhysics::make(PageScrollPhysics::make())->applyTo(ClampingScrollPhysics::make());
    // These assertions stop the test before the casts below follow a null parent.
    ASSERT_NE(chain->parent(), nullptr);
    ASSERT_NE(chain->parent()->parent(), nullptr);
    EXPECT_NE(dynamic_cast<const PageScrollPhysics*>(chain->parent().get()), nullptr);
    EXPECT_NE(dynamic_cast<const ClampingScrollPhysics*>(chain->parent()->parent().get()), nullptr);
    // A range of 0 to 0 leaves nothing to scroll, which is where the two differ: the chain headed
    // by always-scrollable accepts the drag, clamping alone does not.
    EXPECT_TRUE(chain->shouldAcceptUserOffset(metrics(0, 0)));
    EXPECT_FALSE(ClampingScrollPhysics::make()->shouldAcceptUserOffset(metrics(0, 0)));
}

TEST(ScrollPhysics, BouncingDragsResistMoreTheFurtherTheyOverscroll) {
    auto physics = BouncingScrollPhysics::make();
    EXPECT_DOUBLE_EQ(physics->applyPhysicsToUserOffset(metrics(500), 10), 10);
    // A positive offset lowers the position, so at −10 and −60 it pulls further past the start,
    // while a negative one leads back.
    double little = physics->applyPhysicsToUserOffset(metrics(-10), 10);
    double far = physics->applyPhysicsToUserOffset(metrics(-60), 10);
    EXPECT_LT(little, 10);
    EXPECT_LT(far, little);
    EXPECT_DOUBLE_EQ(physics->applyPhysicsToUserOffset(metrics(-60), -10), -10) << "easing back is free";
}

struct SnapCase {
    double pixels, velocity, expectedRest;
};

// A maximum of 400 with a viewport of 100 gives page starts at 0, 100, 200, 300 and 400. Without
// velocity the nearest wins: 160 is page 1.6 and rests at 200. With velocity the direction
// decides, so 110 flung forward also reaches 200.
TEST(ScrollPhysics, PagesSettleOnTheNearestPageOrTheNextOneInTheFlingDirection) {
    const SnapCase cases[] = {
        {140, 0, 100},    // slow release before the middle of page 1 → page 1
        {160, 0, 200},    // past the middle → page 2
        {110, 800, 200},  // fling forward → next page
        {190, -800, 100}, // fling back → previous page
        {10, -800, 0},
    };
    auto physics = PageScrollPhysics::make()->applyTo(ClampingScrollPhysics::make());
    for (const auto& c : cases) {
        auto sim = physics->createBallisticSimulation(metrics(c.pixels, 400, 100), c.velocity);
        ASSERT_NE(sim, nullptr) << c.pixels;
        EXPECT_NEAR(restOf(*sim), c.expectedRest, 0.5) << c.pixels << " at " << c.velocity;
    }
    EXPECT_EQ(physics->createBallisticSimulation(metrics(200, 400, 100), 0), nullptr) << "already on a page";
    ScrollMetrics half = metrics(130, 400, 100);
    half.viewportFraction = 0.5; // pages of 50
    // 130 / 50 is 2.6, which rounds to page 3 at 150. Pages of 100 would have rested at 100, so
    // the fraction must have been used.
    EXPECT_NEAR(restOf(*physics->createBallisticSimulation(half, 0)), 150, 0.5);
}

TEST(ScrollPhysics, FixedExtentFlingsRestOnAnItemBoundary) {
    auto physics = FixedExtentScrollPhysics::make(40)->applyTo(ClampingScrollPhysics::make());
    // 333 lies between the boundaries 320 and 360, so even a velocity of 0 needs a simulation.
    for (double velocity : {0.0, 600.0, -900.0, 3000.0}) {
        auto sim = physics->createBallisticSimulation(metrics(333), velocity);
        ASSERT_NE(sim, nullptr);
        double rest = restOf(*sim);
        // `std::remainder` measures from the nearest multiple, so a rest just short of a boundary
        // gives a small negative number rather than almost 40. The range end, 1000, is itself 25 ×
        // 40.
        EXPECT_NEAR(std::remainder(rest, 40), 0, 0.5) << velocity;
        if (velocity > 0) {
            EXPECT_GT(rest, 333);
        }
        if (velocity < 0) {
            EXPECT_LT(rest, 333);
        }
    }
}

TEST(ScrollPhysics, ClampingFlingsStopAtRestAndNeverStartAtTheEdgeTheyPushInto) {
    auto physics = ClampingScrollPhysics::make();
    EXPECT_EQ(physics->createBallisticSimulation(metrics(0), -2000), nullptr);
    EXPECT_EQ(physics->createBallisticSimulation(metrics(1000), 2000), nullptr);
    // Even without velocity a position outside the range gets a simulation, which brings it back
    // to the edge at 0.
    auto back = physics->createBallisticSimulation(metrics(-40), 0);
    ASSERT_NE(back, nullptr) << "out of range springs back";
    EXPECT_NEAR(restOf(*back), 0, 0.5);
    auto fling = physics->createBallisticSimulation(metrics(100), 2000);
    ASSERT_NE(fling, nullptr);
    EXPECT_GT(restOf(*fling), 150);
}

} // namespace
} // namespace toolkit
