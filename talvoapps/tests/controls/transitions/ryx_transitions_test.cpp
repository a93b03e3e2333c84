#include "talvoapps/src/controls/transitions/ryx_transitions.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/transitions/shader_transition.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoapps {
namespace {

using namespace RyxTransitions;

TEST(RyxTransitionsTest, EnterAndExitNamesComeFromTheAttributes) {
    struct Row {
        const char* transition;
        std::optional<std::string_view> enter, exit;
        const char* wantEnter;
        const char* wantExit;
    };
    const Row rows[] = {
        {"fade", std::string_view("slide-left"), std::nullopt, "slide-left", "fade"},
        {"slide-left slide-right", std::nullopt, std::nullopt, "slide-left", "slide-right"},
        {"slide-left", std::nullopt, std::nullopt, "slide-left", "slide-left"},
        {" scale ", std::nullopt, std::string_view("fade"), "scale", "fade"},
    };
    for (const Row& row : rows) {
        const EnterExit names = parseEnterExit(row.transition, row.enter, row.exit);
        EXPECT_EQ(names.enter, row.wantEnter) << row.transition;
        EXPECT_EQ(names.exit, row.wantExit) << row.transition;
    }
}

TEST(RyxTransitionsTest, SlidesEnterAndLeaveByTheirName) {
    using toolkit::Offset;
    EXPECT_EQ(slideEndpoints("slide-left", false), std::pair(Offset{1, 0}, Offset{0, 0}));
    EXPECT_EQ(slideEndpoints("slide-left", true), std::pair(Offset{0, 0}, Offset{-1, 0}));
    EXPECT_EQ(slideEndpoints("slide-right", true), std::pair(Offset{0, 0}, Offset{1, 0}));
    EXPECT_EQ(slideEndpoints("slide-up", false), std::pair(Offset{0, 1}, Offset{0, 0}));
    EXPECT_EQ(slideEndpoints("slide-down", true), std::pair(Offset{0, 0}, Offset{0, 1}));
    EXPECT_EQ(slideEndpoints("slide-diagonal", false), std::pair(Offset{0, 0}, Offset{0, 0}));
}

TEST(RyxTransitionsTest, FlipsTurnAboutTheirAxesWithPerspective) {
    EXPECT_EQ(flipFactors("left"), std::pair(0.0, 1.0));
    EXPECT_EQ(flipFactors("right"), std::pair(0.0, -1.0));
    EXPECT_EQ(flipFactors("up"), std::pair(1.0, 0.0));
    EXPECT_EQ(flipFactors("down"), std::pair(-1.0, 0.0));
    EXPECT_EQ(flipFactors("sideways"), std::pair(0.0, 1.0));
    const auto diagonal = flipFactors("45");
    EXPECT_NEAR(diagonal.first, -std::cos(M_PI / 4), 1e-12);
    EXPECT_NEAR(diagonal.second, -std::sin(M_PI / 4), 1e-12);
    const auto zero = flipFactors("0");
    EXPECT_NEAR(zero.first, -1, 1e-12); // as "down"
    EXPECT_NEAR(zero.second, 0, 1e-12);

    // Flat at the end, edge-on at the start: a point on the turning edge maps onto the axis.
    const toolkit::Matrix4 flat = flipTransform(0, 1, 1);
    const toolkit::Offset kept = flat.transformPoint({50, 20});
    EXPECT_NEAR(kept.dx, 50, 1e-9);
    EXPECT_NEAR(kept.dy, 20, 1e-9);
    const toolkit::Matrix4 edgeOn = flipTransform(0, 1, 0);
    EXPECT_NEAR(edgeOn.transformPoint({50, 20}).dx, 0, 1e-9);
    // Half way (45 degrees) the perspective entry 0.00125 divides by w = 1 + 0.00125 z.
    const toolkit::Matrix4 half = flipTransform(0, 1, 0.5);
    const double c = std::cos(M_PI / 4), z = -100 * std::sin(M_PI / 4);
    EXPECT_NEAR(half.transformPoint({100, 0}).dx, 100 * c / (1 + kFlipPerspective * z), 1e-9);
    EXPECT_DOUBLE_EQ(flipTransform(0, 0, 0.5).transformPoint({10, 10}).dx, 10);
}

class ContentTransitionTest : public ::testing::Test {
protected:
    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(ContentTransitionTest, TheAttributesChooseTheSwitch) {
    struct Row {
        const char* attributes;
        bool enterExit;
        bool single;
    };
    const Row rows[] = {
        {R"(transition-in="slide-left")", true, false},
        {R"(transition="slide-left slide-right")", true, false},
        {R"(transition="slide-left")", false, true},
        {R"(transition="none" transition-in="fade")", false, false},
    };
    for (const Row& row : rows) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(
            AppsProcessor::htmlProcessor(std::string("<box id=\"b\" ") + row.attributes + "><text>one</text></box>"));
        settleRyxScreen(host_);
        EXPECT_EQ(toolkit::find::byType<EnterExitSwitcher>(host_).size(), row.enterExit ? 1u : 0u) << row.attributes;
        EXPECT_EQ(toolkit::find::byType<toolkit::AnimatedSwitcher>(host_).size(), row.single ? 1u : 0u)
            << row.attributes;
    }
}

TEST_F(ContentTransitionTest, AShaderTransitionKeepsItsNameDurationAndKey) {
    host_.pumpWidget(AppsProcessor::htmlProcessor(
        R"(<box id="b" transition="shader-ripple" transition-duration="450"><text>one</text></box>)"));
    settleRyxScreen(host_);
    auto found = toolkit::find::byType<ShaderTransition>(host_);
    ASSERT_EQ(found.size(), 1u);
    const auto& shader = static_cast<const ShaderTransition&>(found.front().widget());
    EXPECT_EQ(shader.args.shaderName, "ripple");
    EXPECT_EQ(shader.args.duration, std::chrono::milliseconds(450));
    EXPECT_EQ(shader.args.transitionKey, "0");
}

} // namespace
} // namespace talvoapps
