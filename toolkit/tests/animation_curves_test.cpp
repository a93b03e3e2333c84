/*
 * Checks curves at single points, at their ends and for monotonic growth, then checks that tweens
 * turn such a progress value into colours, rectangles, insets and numbers. Everything is a pure
 * function of t, so no clock, scheduler or controller is involved. The point checks are
 * table-driven, and the end checks walk the curves' own list, so a curve added to that list is
 * covered without a change here.
 */
#include "toolkit/animation/animations.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/tween.h"

#include <gtest/gtest.h>

#include <cmath>

namespace toolkit {
namespace {

struct CurveCase {
    const char* name;
    Curve curve;
    double t;
    // Worked out by hand: the interval from 0.25 to 0.75 at 0.5 gives 0.25 / 0.5 = 0.5, a saw
    // tooth of 4 at 0.3 gives the fraction of 1.2, and a flipped curve gives 1 - curve(1 - t).
    double expected;
};

class CurveValues : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveValues, KnownPoints) {
    const CurveCase& c = GetParam();
    // The tolerance matches the table, whose rounded entries have four decimals.
    EXPECT_NEAR(c.curve.transform(c.t), c.expected, 1e-4) << "t=" << c.t;
}

// Midpoints: curves symmetric about the centre pass through (0.5, 0.5); the others are values of the Bézier or
// formula at t computed by hand (ease-in at 0.5 solves x(m) = 0.5 first).
INSTANTIATE_TEST_SUITE_P(
    Animation, CurveValues,
    ::testing::Values(CurveCase{"linearMid", Curves::linear, 0.25, 0.25},
                      CurveCase{"easeInOutMid", Curves::easeInOut, 0.5, 0.5},
                      CurveCase{"easeInOutCubicMid", Curves::easeInOutCubic, 0.5, 0.5169},
                      CurveCase{"slowMiddleMid", Curves::slowMiddle, 0.5, 0.5},
                      CurveCase{"emphasizedJoin", Curves::easeInOutCubicEmphasized, 0.166666, 0.4},
                      CurveCase{"easeInMid", Curves::easeIn, 0.5, 0.3153},
                      CurveCase{"easeOutMid", Curves::easeOut, 0.5, 0.6847},
                      CurveCase{"easeMid", Curves::ease, 0.5, 0.8024},
                      CurveCase{"fastOutSlowInMid", Curves::fastOutSlowIn, 0.5, 0.7756},
                      CurveCase{"decelerateMid", Curves::decelerate, 0.5, 0.75},
                      CurveCase{"bounceOutFirstLanding", Curves::bounceOut, 1 / 2.75, 1},
                      CurveCase{"bounceInOutMid", Curves::bounceInOut, 0.5, 0.5},
                      CurveCase{"elasticOutQuarter", Curves::elasticOut, 0.1, std::pow(2, -1) * std::sin(0) + 1},
                      CurveCase{"intervalBefore", Interval(0.25, 0.75), 0.2, 0},
                      CurveCase{"intervalInside", Interval(0.25, 0.75), 0.5, 0.5},
                      CurveCase{"intervalEased", Interval(0.5, 1.0, Curves::easeInOut), 0.75, 0.5},
                      CurveCase{"threshold", Threshold(0.4), 0.39, 0}, CurveCase{"sawTooth", SawTooth(4), 0.3, 0.2},
                      CurveCase{"flipped", Curves::easeIn.flipped(), 0.5, 1 - 0.3153}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveEnds, EveryNamedCurveStartsAtZeroAndEndsAtOne) {
    for (const Curves::Entry& entry : Curves::all()) {
        const Curve& c = *entry.curve;
        // Exact on purpose: an animation has to begin and finish on its end values without
        // rounding residue.
        EXPECT_EQ(c.transform(0), 0) << entry.name;
        EXPECT_EQ(c.transform(1), 1) << entry.name;
        // Values just inside the ends are near them (no jump at the edges).
        EXPECT_NEAR(c.transform(1e-6), 0, 1e-3) << entry.name;
        // A change of 1e-3 over a step of 1e-6 leaves room for slopes up to 1000, yet still
        // catches a jump.
        EXPECT_NEAR(c.transform(1 - 1e-6), 1, 1e-3) << entry.name;
    }
}

TEST(CurveEnds, CubicIsMonotonicForMonotonicControlPoints) {
    double last = 0;
    for (int i = 1; i <= 1000; ++i) {
        double v = Curves::fastOutSlowIn.transform(i / 1000.0);
        // The slack of 1e-12 forgives rounding between neighbouring samples.
        ASSERT_GE(v, last - 1e-12) << i;
        last = v;
    }
}

TEST(TweenTest, LerpsValueTypesAndSequences) {
    auto colour = std::make_shared<ColorTween>(Color(0xff000000), Color(0xff0000ff));
    EXPECT_EQ(colour->transform(0.5), Color(0xff000080));
    EXPECT_EQ(Tween<Rect>(Rect::fromLTWH(0, 0, 10, 10), Rect::fromLTWH(10, 10, 30, 30)).transform(0.5),
              Rect::fromLTWH(5, 5, 20, 20));
    EXPECT_EQ(Tween<EdgeInsets>(EdgeInsets::all(0), EdgeInsets::all(8)).transform(0.25), EdgeInsets::all(2));
    // 2.6 becomes 3, so the integer tween rounds and does not truncate.
    EXPECT_EQ(IntTween(0, 10).transform(0.26), 3);

    // 0 → 10 over the first quarter (weight 1), 10 → 0 over the rest (weight 3).
    TweenSequence<double> seq(
        {{std::make_shared<Tween<double>>(0.0, 10.0), 1}, {std::make_shared<Tween<double>>(10.0, 0.0), 3}});
    EXPECT_DOUBLE_EQ(seq.transform(0.125), 5);
    // The seam at 1 / (1 + 3) = 0.25: both items give 10 here, so it does not matter which one
    // handles it.
    EXPECT_DOUBLE_EQ(seq.transform(0.25), 10);
    // (0.625 - 0.25) / 0.75 = 0.5, the middle of the second item.
    EXPECT_DOUBLE_EQ(seq.transform(0.625), 5);
    EXPECT_DOUBLE_EQ(seq.transform(1), 0);

    auto eased =
        chain<double>(std::make_shared<Tween<double>>(100.0, 200.0), std::make_shared<CurveTween>(Curves::decelerate));
    // The curve goes first, 0.5 to 0.75, and the tween then maps that to 100 + 0.75 * 100. In the
    // other order the curve would receive 150.
    EXPECT_DOUBLE_EQ(eased->transform(0.5), 175);
}

} // namespace
} // namespace toolkit
