#include "talvoapps/src/controls/element/gesture_specs.h"

#include "talvoapps/src/controls/element/ryx_touch.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/gesture_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

TEST(GestureSpecsTest, PinchModifiersParseAndMatchFinalScales) {
    struct Row {
        const char* modifier;
        double scale;
        bool fires;
    };
    const Row rows[] = {
        {"in", 0.9, true},    {"in", 0.91, false},  {"out", 1.1, true}, {"out", 1.09, false},
        {"150", 1.5, true},   {"150", 1.49, false}, {"50", 0.5, true},  {"50", 0.51, false},
        {"in.50", 0.5, true}, {"", 1.05, false},    {"", 1.1, true},    {"", 0.9, true},
    };
    for (const Row& row : rows) {
        std::optional<PinchSpec> spec = PinchSpec::parse(row.modifier);
        ASSERT_TRUE(spec.has_value()) << row.modifier;
        EXPECT_EQ(spec->matches(row.scale), row.fires) << row.modifier << " at " << row.scale;
    }
    // Invalid modifiers: the caller falls back to the bare spec.
    for (const char* invalid : {"out.50", "0", "-10", "in.out", "50.60", "wide"})
        EXPECT_FALSE(PinchSpec::parse(invalid).has_value()) << invalid;
    EXPECT_EQ(PinchSpec::parse("in.50"), PinchSpec::parse("50"));
}

TEST(GestureSpecsTest, TwistModifiersDefaultToTwentyDegrees) {
    EXPECT_TRUE(TwistSpec::parse("45").matches(-50));
    EXPECT_FALSE(TwistSpec::parse("45").matches(40));
    for (const char* bare : {"", "abc", "-10", "0"}) EXPECT_DOUBLE_EQ(TwistSpec::parse(bare).threshold(), 20) << bare;
    EXPECT_TRUE(TwistSpec::parse("22.5").matches(22.5));
    EXPECT_FALSE(TwistSpec::parse("22.5").matches(22.4));
}

TEST(GestureSpecsTest, TapBandsParseWithTheirDefaults) {
    struct Row {
        const char* modifier;
        bool hard;
        double threshold;
    };
    const Row rows[] = {{"hard", true, 50},     {"soft", false, 50}, {"70", true, 70},
                        {"soft.30", false, 30}, {"200", true, 100},  {"-5", true, 0}};
    for (const Row& row : rows) {
        std::optional<TapBandSpec> spec = TapBandSpec::parse(row.modifier);
        ASSERT_TRUE(spec.has_value()) << row.modifier;
        EXPECT_EQ(spec->hard, row.hard) << row.modifier;
        EXPECT_DOUBLE_EQ(spec->threshold, row.threshold) << row.modifier;
    }
    for (const char* invalid : {"soft.soft", "hard.soft", "30.40", "quick", ""})
        EXPECT_FALSE(TapBandSpec::parse(invalid).has_value()) << invalid;
    EXPECT_TRUE(TapBandSpec::parse("hard.50")->matches(50));
    EXPECT_FALSE(TapBandSpec::parse("hard.50")->matches(49.9));
    EXPECT_FALSE(TapBandSpec::parse("soft.50")->matches(50));
    EXPECT_TRUE(TapBandSpec::parse("soft.50")->matches(49.9));
    EXPECT_TRUE(TapBandSpec::parse("-5")->matches(0));
    EXPECT_TRUE(TapBandSpec::isBandModifier("soft"));
    EXPECT_TRUE(TapBandSpec::isBandModifier("12.5"));
    EXPECT_FALSE(TapBandSpec::isBandModifier("quick"));
    EXPECT_FALSE(TapBandSpec::isBandModifier(std::nullopt));
}

TEST(GestureSpecsTest, ShakeModifiersNameAnAxisAndAStrength) {
    EXPECT_EQ(ShakeSpec::parse(""), (ShakeSpec{.axis = std::nullopt, .threshold = 15.0}));
    EXPECT_EQ(ShakeSpec::parse("2"), (ShakeSpec{.axis = std::nullopt, .threshold = 3.0}));
    EXPECT_EQ(ShakeSpec::parse("x.lg"), (ShakeSpec{.axis = "x", .threshold = 25.0}));
    EXPECT_EQ(ShakeSpec::parse("xl.z"), (ShakeSpec{.axis = "z", .threshold = 40.0}));
    for (const char* invalid : {"lg.20", "x.y", "sm.md", "strong"})
        EXPECT_FALSE(ShakeSpec::parse(invalid).has_value()) << invalid;
}

TEST(GestureSpecsTest, FingerCountsRunFromTwoToFive) {
    EXPECT_EQ(fingerCountOf("2fingers"), 2);
    EXPECT_EQ(fingerCountOf("5fingers"), 5);
    for (const char* none : {"1fingers", "6fingers", "fingers", "twofingers", "2 fingers", "2finger"})
        EXPECT_FALSE(fingerCountOf(none).has_value()) << none;
    EXPECT_FALSE(fingerCountOf(std::nullopt).has_value());
}

TEST(GestureSpecsTest, SwipesClassifyTheirReleaseVelocity) {
    SwipeVerdict left = classifySwipe({-150, 40}, 100);
    EXPECT_TRUE(left.left);
    EXPECT_TRUE(left.firesFor("swipe"));
    EXPECT_TRUE(left.firesFor("swipeleft"));
    EXPECT_FALSE(left.firesFor("swiperight"));
    EXPECT_NEAR(left.angle, 255.07, 0.01);
    EXPECT_NEAR(left.speed, std::hypot(150, 40), 1e-9);

    SwipeVerdict slow = classifySwipe({-80, 40}, 100);
    EXPECT_FALSE(slow.any());
    EXPECT_DOUBLE_EQ(slow.dx, -80);
    EXPECT_DOUBLE_EQ(classifySwipe({0, 0}, 100).angle, 90);
    // The threshold is strict.
    EXPECT_FALSE(classifySwipe({100, 0}, 100).right);
    EXPECT_TRUE(classifySwipe({0, 101}, 100).down);

    EXPECT_TRUE(classifySwipe({-500, 0}, 100).passesQualifier("fast"));
    EXPECT_FALSE(classifySwipe({-499, 0}, 100).passesQualifier("fast"));
    EXPECT_TRUE(classifySwipe({-300, 0}, 100).passesQualifier("slow"));
    EXPECT_FALSE(classifySwipe({-301, 0}, 100).passesQualifier("slow"));
}

TEST(GestureSpecsTest, TwistPhasesWrapTheirRotationAndVerdictsPickOneKind) {
    EXPECT_DOUBLE_EQ(wrapDegrees(190), -170);
    EXPECT_DOUBLE_EQ(wrapDegrees(-180), 180);
    EXPECT_DOUBLE_EQ(wrapDegrees(180), 180);
    EXPECT_DOUBLE_EQ(wrapDegrees(540), 180);
    EXPECT_EQ(scaleWinner(1.3, 0.1), ScaleKind::pinch);
    EXPECT_EQ(scaleWinner(1.05, 0.5), ScaleKind::twist);
    EXPECT_EQ(scaleWinner(0, 0), ScaleKind::pinch); // a gesture that never started
}

// An eager scale recognizer outside a tap and a vertical drag, as an element wraps them: the
// window holds both detectors, and each case logs what ran.
class EagerScaleTest : public ::testing::Test {
protected:
    EagerScaleTest() {
        toolkit::GestureDetectorArgs inner;
        inner.onTap = [this] { log.push_back("tap"); };
        inner.onVerticalDragStart = [this](const toolkit::DragStartDetails&) { log.push_back("drag"); };
        inner.behavior = toolkit::HitTestBehavior::opaque;
        auto configure = [this](EagerScaleGestureRecognizer& scale) {
            eager = &scale;
            scale.onStart = [this](const toolkit::ScaleStartDetails& d) {
                log.push_back("scale " + std::to_string(d.pointerCount));
            };
            scale.onEnd = [this](const toolkit::ScaleEndDetails&) { log.push_back("scaleEnd"); };
        };
        host.setRoot(toolkit::RawGestureDetector::make(
            {.gestures = {toolkit::GestureRecognizerFactory::of<EagerScaleGestureRecognizer>(configure)},
             .behavior = toolkit::HitTestBehavior::translucent,
             .child = toolkit::GestureDetector::make(std::move(inner))}));
        host.pumpFrame();
    }
    void send(toolkit::PointerEventKind kind, int pointer, toolkit::Offset at) {
        host.dispatchPointer(toolkit::makePointerEvent(kind, pointer, at));
    }
    void down(int pointer, toolkit::Offset at) { send(toolkit::PointerEventKind::down, pointer, at); }
    void move(int pointer, toolkit::Offset at) { send(toolkit::PointerEventKind::move, pointer, at); }
    void up(int pointer, toolkit::Offset at) { send(toolkit::PointerEventKind::up, pointer, at); }

    toolkit::HeadlessHost host{{400, 400}, 1};
    std::vector<std::string> log;
    EagerScaleGestureRecognizer* eager = nullptr;
};

TEST_F(EagerScaleTest, OneFingerLeavesTheGestureToTheOthers) {
    down(1, {100, 100});
    up(1, {100, 100});
    EXPECT_EQ(log, std::vector<std::string>{"tap"});
    down(2, {100, 100});
    for (double y : {110.0, 130.0, 160.0}) move(2, {100, y});
    up(2, {100, 160});
    EXPECT_EQ(log, (std::vector<std::string>{"tap", "drag"}));
    ASSERT_NE(eager, nullptr);
    EXPECT_EQ(eager->pointerCount(), 0);
}

TEST_F(EagerScaleTest, TheSecondFingerDownWinsAtOnceAndTheCountStartsAgainAfterTheLastIsUp) {
    down(1, {100, 100});
    EXPECT_TRUE(log.empty());
    down(2, {200, 100});
    // Won before any movement: neither the drag nor the tap gets the fingers moving together.
    EXPECT_EQ(log, std::vector<std::string>{"scale 2"});
    ASSERT_NE(eager, nullptr);
    EXPECT_EQ(eager->pointerCount(), 2);
    for (double y : {120.0, 150.0, 180.0}) {
        move(1, {100, y});
        move(2, {200, y});
    }
    up(1, {100, 180});
    up(2, {200, 180});
    EXPECT_EQ(log, (std::vector<std::string>{"scale 2", "scaleEnd"}));
    EXPECT_EQ(eager->pointerCount(), 0);

    log.clear();
    down(3, {100, 100});
    up(3, {100, 100});
    EXPECT_EQ(log, std::vector<std::string>{"tap"});
}

} // namespace
} // namespace talvoapps
