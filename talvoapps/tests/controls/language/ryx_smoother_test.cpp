#include "talvoapps/src/controls/language/ryx_smoother.h"

#include "base/clock.h"
#include "talvoapps/src/controls/language/ryx_expression.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

// Drives the smoother with a hand-held frame time and frame queue.
class SmootherTest : public ::testing::Test {
protected:
    void SetUp() override {
        RyxSmoother::FrameHooks hooks;
        hooks.frameTimeMs = [this] { return std::optional<double>(now); };
        hooks.scheduleFrame = [this](std::function<void()> callback) { frames.push_back(std::move(callback)); };
        RyxSmoother::setFrameHooks(std::move(hooks));
    }
    void TearDown() override { RyxSmoother::setFrameHooks({}); }
    // Runs the frames due now, as the scheduler would at the next frame.
    void pumpFrame(double at) {
        now = at;
        auto due = std::move(frames);
        frames.clear();
        for (auto& frame : due) frame();
    }

    double now = 0;
    std::vector<std::function<void()>> frames;
};

TEST_F(SmootherTest, GlidesOnTheEaseOutCurve) {
    EXPECT_EQ(RyxSmoother::value("k", 10, 300), 10);
    EXPECT_FALSE(RyxSmoother::ticking());
    EXPECT_EQ(RyxSmoother::value("k", 20, 300), 10);
    EXPECT_TRUE(RyxSmoother::ticking());
    now = 150;
    EXPECT_NEAR(RyxSmoother::value("k", 20, 300), 16.84, 0.01); // ahead of the straight line's 15
    now = 300;
    EXPECT_EQ(RyxSmoother::value("k", 20, 300), 20);
    now = 1000;
    EXPECT_EQ(RyxSmoother::value("k", 20, 50), 20); // a new duration alone changes nothing
}

TEST_F(SmootherTest, RetargetStartsFromTheShownValueAndZeroMsJumps) {
    RyxSmoother::value("k", 0, 100);
    RyxSmoother::value("k", 100, 100);
    now = 50;
    double shown = RyxSmoother::value("k", 100, 100);
    EXPECT_EQ(RyxSmoother::value("k", -100, 100), shown);
    EXPECT_EQ(RyxSmoother::value("j", 1, 0), 1);
    EXPECT_EQ(RyxSmoother::value("j", 5, 0), 5);
}

TEST_F(SmootherTest, TicksEveryFrameUntilEveryMotionArrives) {
    auto start = RyxSmoother::tick().value();
    RyxSmoother::value("k", 0, 100);
    RyxSmoother::value("k", 1, 100);
    ASSERT_EQ(frames.size(), 1u);
    RyxSmoother::value("other", 0, 100);
    RyxSmoother::value("other", 1, 100);
    EXPECT_EQ(frames.size(), 1u); // one frame callback at a time
    pumpFrame(16);
    EXPECT_EQ(RyxSmoother::tick().value(), start + 1);
    EXPECT_EQ(frames.size(), 1u);
    pumpFrame(100);
    EXPECT_EQ(RyxSmoother::tick().value(), start + 2);
    EXPECT_TRUE(frames.empty());
    EXPECT_FALSE(RyxSmoother::ticking());
}

TEST_F(SmootherTest, ValuesAreReleasedWithTheirLastOwner) {
    {
        RyxSmootherOwner first;
        {
            RyxSmootherOwner second;
            RyxSmoother::value("shared", 1, 100, &first);
            RyxSmoother::value("shared", 1, 100, &second);
            RyxSmoother::value("only-second", 1, 100, &second);
            EXPECT_EQ(RyxSmoother::size(), 2u);
        }
        EXPECT_EQ(RyxSmoother::size(), 1u);
        RyxSmootherOwner moved = std::move(first);
        EXPECT_EQ(RyxSmoother::size(), 1u);
    }
    EXPECT_EQ(RyxSmoother::size(), 0u);

    // Expression calls use the owner passed with the evaluation.
    {
        RyxSmootherOwner element;
        RyxExpression::Options options;
        options.smootherOwner = &element;
        auto none = [](std::string_view) { return base::Value(); };
        for (int build = 0; build < 3; ++build)
            ASSERT_TRUE(RyxExpression::evaluate("smooth(1) + ease(2, 50)", none, options).ok());
        EXPECT_EQ(RyxSmoother::size(), 2u);
    }
    EXPECT_EQ(RyxSmoother::size(), 0u);
}

TEST_F(SmootherTest, UnownedValuesAreBounded) {
    for (std::size_t i = 0; i < RyxSmoother::kUnownedLimit + 10; ++i)
        RyxSmoother::value("unowned-" + std::to_string(i), 1, 100);
    EXPECT_EQ(RyxSmoother::size(), RyxSmoother::kUnownedLimit);
    RyxSmootherOwner owner;
    RyxSmoother::value("owned", 1, 100, &owner);
    EXPECT_EQ(RyxSmoother::size(), RyxSmoother::kUnownedLimit + 1);
}

TEST_F(SmootherTest, ExpressionKeysCountCallsInOneEvaluation) {
    base::Value x(std::int64_t(1));
    base::Value y(std::int64_t(2));
    auto vars = [&](std::string_view name) { return name == "x" ? x : y; };
    const char* source = "[smooth($x), smooth($y)]";
    EXPECT_EQ(RyxExpression::text(RyxExpression::evaluate(source, vars).value()), "[1.0, 2.0]");
    y = base::Value(std::int64_t(10));
    EXPECT_EQ(RyxExpression::text(RyxExpression::evaluate(source, vars).value()), "[1.0, 2.0]");
    now = 300;
    EXPECT_EQ(RyxExpression::text(RyxExpression::evaluate(source, vars).value()), "[1.0, 10.0]");
}

TEST(RyxSmootherClock, WithoutFrameHooksClockTimersStandInForFrames) {
    base::FakeClock clock;
    base::ClockOverride use(clock);
    RyxSmoother::setFrameHooks({});
    RyxSmoother::reset();
    auto start = RyxSmoother::tick().value();
    RyxSmoother::value("c", 0, 100);
    RyxSmoother::value("c", 10, 100);
    clock.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(RyxSmoother::tick().value(), start + 3); // frames at 16, 32 and 48 ms
    double halfway = RyxSmoother::value("c", 10, 100);
    EXPECT_GT(halfway, 5);
    EXPECT_LT(halfway, 10);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(RyxSmoother::ticking());
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(RyxSmoother::value("c", 10, 100), 10);
}

TEST(RyxSmootherText, UsedIn) {
    EXPECT_TRUE(RyxSmoother::usedIn("@{smooth($x)}"));
    EXPECT_TRUE(RyxSmoother::usedIn("EASE ($x, 10)"));
    EXPECT_FALSE(RyxSmoother::usedIn("release($x)"));
    EXPECT_FALSE(RyxSmoother::usedIn("smoothly"));
}

TEST(RyxSmootherText, EaseOutCurve) {
    EXPECT_EQ(RyxSmoother::easeOut(0), 0);
    EXPECT_EQ(RyxSmoother::easeOut(1), 1);
    double previous = 0;
    for (int i = 1; i < 100; ++i) {
        double e = RyxSmoother::easeOut(i / 100.0);
        EXPECT_GT(e, previous);
        EXPECT_GE(e, i / 100.0); // ease-out runs ahead of the straight line
        previous = e;
    }
}

} // namespace
} // namespace talvoapps
