#include "talvoapps/src/tags/builders/layout_builders.h"
#include "talvoapps/tests/controls/language/builder_test_support.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

WidgetPtr built(const BuiltBuilder& builder, std::vector<WidgetPtr> children = {}) {
    return Theme::make(
        {.data = ThemeData::light(),
         .child =
             Align::make({.alignment = Alignment::topLeft(),
                          .child = SizedBox::make({.width = 200,
                                                   .child = Align::make({.alignment = Alignment::topLeft(),
                                                                         .child = builder(std::move(children))})})})});
}

class ProgressBuilders : public AuthorWarningsTest {
protected:
    std::optional<double> barValue(const TagAttributes& attributes) {
        host.pumpWidget(built(LayoutBuilders::buildProgressBar(record("progress-bar", attributes), 0, 1, {})));
        auto bars = find::byType<LinearProgressIndicator>(host);
        EXPECT_EQ(bars.size(), 1u);
        return bars.empty() ? std::nullopt
                            : static_cast<const LinearProgressIndicator&>(bars.front().widget()).args.value;
    }
    std::optional<double> ringValue() {
        auto rings = find::byType<CircularProgressIndicator>(host);
        EXPECT_EQ(rings.size(), 1u);
        return rings.empty() ? std::nullopt
                             : static_cast<const CircularProgressIndicator&>(rings.front().widget()).args.value;
    }
    HeadlessHost host{{393, 852}};
};

TEST_F(ProgressBuilders, BarFractionFromValueAndMax) {
    struct Case {
        TagAttributes attributes;
        std::optional<double> fraction;
    };
    std::vector<Case> cases = {
        {{{"value", "50"}, {"max", "100"}}, 0.5},
        {{{"value", "150"}, {"max", "100"}}, 1.0},
        {{{"value", "-5"}, {"max", "100"}}, 0.0},
        {{{"value", " 0.3 "}}, 0.3},
        {{{"value", "7"}, {"max", "0"}}, std::nullopt},
        {{{"value", ""}}, std::nullopt},
        {{}, std::nullopt},
        {{{"value", "NaN"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = barValue(c.attributes);
        ASSERT_EQ(value.has_value(), c.fraction.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.fraction);
        }
    }
    // Only the "NaN" text is reported: empty and absent values are quietly indeterminate.
    ASSERT_EQ(RyxWarnings::list().size(), 1u);
}

TEST_F(ProgressBuilders, ValueThatIsNotANumberIsReported) {
    barValue({{"value", "$p / 100"}});
    host.pumpWidget(built(LayoutBuilders::buildProgressRing(record("progress-ring", {{"value", "half"}}), 0, 1, {})));
    ASSERT_EQ(RyxWarnings::list().size(), 2u);
    EXPECT_EQ(RyxWarnings::list()[0].kind, "attribute");
    EXPECT_EQ(RyxWarnings::list()[0].message,
              "<progress-bar value=\"$p / 100\"> is not a number, so the bar is indeterminate. Attributes are not "
              "evaluated: use value=\"$p\" max=\"100\" instead of value=\"$p / 100\".");
    EXPECT_EQ(RyxWarnings::list()[1].message,
              "<progress-ring value=\"half\"> is not a number, so the ring is indeterminate. Attributes are not "
              "evaluated: use value=\"$p\" max=\"100\" instead of value=\"$p / 100\".");
}

TEST_F(ProgressBuilders, BarFillsItsShareOfTheOfferedWidth) {
    host.pumpWidget(
        built(LayoutBuilders::buildProgressBar(record("progress", {{"value", "1"}, {"height", "6"}}), 0, 1, {})));
    auto bars = find::byType<LinearProgressIndicator>(host);
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_EQ(bars.front().rect.width(), 200);
    EXPECT_EQ(bars.front().rect.height(), 6);
}

TEST_F(ProgressBuilders, RingAnimatesToEachNewValueUnlessAnimationIsOff) {
    auto ring = [&](std::string value, std::string animate) {
        return built(LayoutBuilders::buildProgressRing(
            record("progress-ring", {{"value", std::move(value)}, {"max", "100"}, {"animate", std::move(animate)}}), 0,
            1, {}));
    };
    host.pumpWidget(ring("20", "300"));
    EXPECT_DOUBLE_EQ(*ringValue(), 0.2); // the first value shows at once
    host.pumpWidget(ring("80", "300"));
    host.pump(std::chrono::milliseconds(100));
    double midway = *ringValue();
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.8);
    host.pump(std::chrono::milliseconds(300));
    EXPECT_DOUBLE_EQ(*ringValue(), 0.8);

    HeadlessHost jumping({393, 852});
    jumping.pumpWidget(ring("20", "0"));
    jumping.pumpWidget(ring("80", "0"));
    auto rings = find::byType<CircularProgressIndicator>(jumping);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_DOUBLE_EQ(*static_cast<const CircularProgressIndicator&>(rings.front().widget()).args.value, 0.8);
}

TEST_F(ProgressBuilders, LoopingRingOnlyEverTurnsForward) {
    auto ring = [&](std::string value) {
        return built(LayoutBuilders::buildProgressRing(
            record("progress-ring", {{"value", std::move(value)}, {"max", "100"}, {"loop", ""}}), 0, 1, {}));
    };
    host.pumpWidget(ring("90"));
    EXPECT_NEAR(*ringValue(), 0.9, 1e-9);
    host.pumpWidget(ring("10"));
    host.pump(std::chrono::milliseconds(50));
    double passing = *ringValue();
    EXPECT_TRUE(passing > 0.9 || passing < 0.1) << passing; // through the top, not back across
    host.pump(std::chrono::milliseconds(400));
    EXPECT_NEAR(*ringValue(), 0.1, 1e-9);
    host.pumpWidget(ring("60"));
    host.pump(std::chrono::milliseconds(400));
    EXPECT_NEAR(*ringValue(), 0.6, 1e-9);
    // Negative values wrap into the circle: -30 of 100 stands at 0.7.
    host.pumpWidget(ring("-30"));
    host.pump(std::chrono::milliseconds(400));
    EXPECT_NEAR(*ringValue(), 0.7, 1e-9);
}

TEST_F(ProgressBuilders, RingHoldsItsChildrenInsideTheStroke) {
    auto builder = LayoutBuilders::buildProgressRing(
        record("progress-ring", {{"value", "0.5"}, {"size", "64"}, {"stroke-width", "6"}, {"cap", "flat"}}), 0, 1, {});
    host.pumpWidget(built(builder, {Text::plain("50%")}));
    auto ring = find::byType<CircularProgressIndicator>(host);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring.front().rect, Rect::fromLTWH(0, 0, 64, 64));
    EXPECT_EQ(static_cast<const CircularProgressIndicator&>(ring.front().widget()).args.strokeCap, StrokeCap::butt);
    auto label = find::text(host, "50%");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_NEAR(label.front().rect.center().dx, 32, 0.5);
    EXPECT_NEAR(label.front().rect.center().dy, 32, 0.5);
}

TEST_F(ProgressBuilders, IndicatorShowsWhatItsTypeAsks) {
    auto indicator = [&](TagAttributes attributes, std::vector<WidgetPtr> children) {
        host.pumpWidget(built(LayoutBuilders::buildIndicator(record("indicator", std::move(attributes)), 0, 1, {}),
                              std::move(children)));
    };
    indicator({{"type", "text"}}, {Text::plain("child")});
    EXPECT_EQ(find::text(host, "Loading...").size(), 1u);
    EXPECT_TRUE(find::text(host, "child").empty());

    indicator({}, {Text::plain("child")});
    EXPECT_EQ(find::text(host, "child").size(), 1u);

    indicator({{"color", "nocolour"}}, {});
    auto spinner = find::byType<CircularProgressIndicator>(host);
    ASSERT_EQ(spinner.size(), 1u);
    EXPECT_EQ(static_cast<const CircularProgressIndicator&>(spinner.front().widget()).args.color, Color(0xFF000000));

    indicator({{"type", "linear"}, {"color", "red"}}, {});
    EXPECT_EQ(find::byType<LinearProgressIndicator>(host).size(), 1u);
}

} // namespace
} // namespace talvoapps
