#include "talvoapps/src/styles/effect_tokens.h"

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/styles/one_shot_effects.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "base/notifier.h"
#include "toolkit/animation/curves.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include "talvoapps/tests/token_rows_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using namespace std::chrono_literals;
using toolkit::WidgetPtr;

EffectTokenState readEffect(std::string_view style) { return readEffectTokens(style); }

void runEffectRows(const std::vector<TokenRow<EffectTokenState>>& rows) {
    runTokenRows<EffectTokenState>(rows, [](std::string_view style) { return readEffect(style); });
}

TEST(EffectTokens, PressTokens) {
    runEffectRows({
        {"press:scale-90", [](auto& s) { EXPECT_DOUBLE_EQ(*s.pressScale, 0.9); }},
        {"press:scale-x", [](auto& s) { EXPECT_FALSE(s.pressScale); }},
        {"press:opacity-75", [](auto& s) { EXPECT_DOUBLE_EQ(*s.pressOpacity, 0.75); }},
        {"press:opacity-7.5", [](auto& s) { EXPECT_FALSE(s.pressOpacity); }},
        {"press:rotate-90", [](auto& s) { EXPECT_DOUBLE_EQ(*s.pressTurns, 0.25); }},
        {"press:elevate-8", [](auto& s) { EXPECT_DOUBLE_EQ(*s.pressElevation, 8); }},
        {"press:bg-teal", [](auto& s) { EXPECT_EQ(s.pressColor, ColorManager::getColor("teal")); }},
        {"press:bg-notacolour", [](auto& s) { EXPECT_FALSE(s.pressColor); }},
        {"press:color-notacolour", [](auto& s) { EXPECT_EQ(s.pressColor, toolkit::Color(0xFF000000)); }},
        {"scale-90", [](auto& s) { EXPECT_FALSE(EffectTokens::hasPress(s)); }},
    });
}

TEST(EffectTokens, AnimateTokens) {
    runEffectRows({
        {"animate-shake-10-300",
         [](auto& s) {
             EXPECT_TRUE(s.shake);
             EXPECT_FALSE(s.shakeRotate);
             EXPECT_EQ(s.shakeMagnitude, 10);
             EXPECT_EQ(s.shakeDurationMs, 300);
         }},
        {"animate-shake-rotate",
         [](auto& s) {
             EXPECT_TRUE(s.shakeRotate);
             EXPECT_FALSE(s.shakeMagnitude);
             EXPECT_EQ(s.shakeDurationMs, 500);
         }},
        {"animate-shake-12",
         [](auto& s) {
             EXPECT_EQ(s.shakeMagnitude, 12);
             EXPECT_EQ(s.shakeDurationMs, 500);
         }},
        {"animate-shake-rotate-5-300",
         [](auto& s) {
             EXPECT_TRUE(s.shakeRotate);
             EXPECT_EQ(s.shakeMagnitude, 5);
             EXPECT_EQ(s.shakeDurationMs, 300);
         }},
        {"animate-wiggle-4-200",
         [](auto& s) {
             EXPECT_TRUE(s.wiggle);
             EXPECT_EQ(s.wiggleAmplitude, 4);
             EXPECT_EQ(s.wiggleSwingMs, 200);
         }},
        {"animate-wiggle-0--5",
         [](auto& s) {
             EXPECT_EQ(s.wiggleAmplitude, 2);
             EXPECT_EQ(s.wiggleSwingMs, 260);
         }},
        {"animate-ping-once-500",
         [](auto& s) {
             EXPECT_TRUE(s.ping);
             EXPECT_TRUE(s.pingOnce);
             EXPECT_EQ(s.pingPeriodMs, 500);
         }},
        {"animate-ping-800",
         [](auto& s) {
             EXPECT_FALSE(s.pingOnce);
             EXPECT_EQ(s.pingPeriodMs, 800);
         }},
        {"animate-pop-150",
         [](auto& s) {
             ASSERT_TRUE(s.oneShot);
             EXPECT_EQ(*s.oneShot, (OneShotSpec{"punch", 1.5, 200}));
         }},
        {"animate-fade-out-300",
         [](auto& s) {
             EXPECT_TRUE(s.fadeOut);
             EXPECT_FALSE(s.fadeIn);
             EXPECT_EQ(s.fadeOutMs, 300);
         }},
        {"animate-fade-200",
         [](auto& s) {
             EXPECT_TRUE(s.fadeIn);
             EXPECT_EQ(s.fadeInMs, 200);
         }},
        {"animate-fade-in",
         [](auto& s) {
             EXPECT_TRUE(s.fadeIn);
             EXPECT_EQ(s.fadeInMs, 400);
         }},
        {"animate-bounce animate-pulse",
         [](auto& s) { EXPECT_FALSE(s.shake || s.wiggle || s.ping || s.fadeIn || s.fadeOut || s.oneShot); }},
    });
}

TEST(EffectTokens, TransitionsAndStaticTransforms) {
    runEffectRows({
        {"transition-300", [](auto& s) { EXPECT_EQ(s.transitionMs, 300); }},
        {"transition-300 transition-150ms", [](auto& s) { EXPECT_EQ(s.transitionMs, 300); }},
        {"transition-300 transition-150.5", [](auto& s) { EXPECT_EQ(s.transitionMs, 300); }},
        {"transition-0", [](auto& s) { EXPECT_EQ(s.transitionMs, 0); }},
        {"offset-x--20 offset-y-4.5",
         [](auto& s) {
             EXPECT_EQ(s.offsetX, -20);
             EXPECT_EQ(s.offsetY, 4.5);
         }},
        {"offset-x-left", [](auto& s) { EXPECT_EQ(s.offsetX, 0); }},
        {"rotate-45 scale-120",
         [](auto& s) {
             EXPECT_EQ(s.rotation, 45);
             EXPECT_DOUBLE_EQ(s.scale, 1.2);
         }},
        {"offset-x-4 offset-x-NaN scale-Infinity press:scale-1e999",
         [](auto& s) {
             EXPECT_EQ(s.offsetX, 4);
             EXPECT_EQ(s.scale, 1);
             EXPECT_FALSE(s.pressScale);
         }},
        {"rotate-x scale-y",
         [](auto& s) {
             EXPECT_EQ(s.rotation, 0);
             EXPECT_EQ(s.scale, 1);
         }},
    });
    EXPECT_FALSE(EffectTokens::isTransformed(readEffect("outline-offset-2"), "outline-offset-2"));
    EXPECT_TRUE(
        EffectTokens::isTransformed(readEffect("outline-offset-2 transition-200"), "outline-offset-2 transition-200"));
    EXPECT_TRUE(EffectTokens::isTransformed(readEffect("scale-120"), "scale-120"));
}

TEST(OneShotSpec, Grammar) {
    struct Case {
        const char* text;
        std::optional<OneShotSpec> spec;
    };
    const Case cases[] = {
        {"punch", OneShotSpec{"punch", 1.2, 200}},
        {"pop", OneShotSpec{"punch", 1.2, 200}},
        {"  punch-150-120 ", OneShotSpec{"punch", 1.5, 120}},
        {"pop-150", OneShotSpec{"punch", 1.5, 200}},
        {"punch-0-300", OneShotSpec{"punch", 1.2, 300}},
        {"shake", OneShotSpec{"shake", 6, 500}},
        {"shake-12", OneShotSpec{"shake", 12, 500}},
        {"shake-12-300", OneShotSpec{"shake", 12, 300}},
        {"shake-rotate", OneShotSpec{"shake-rotate", 3, 500}},
        {"shake-rotate-5-300", OneShotSpec{"shake-rotate", 5, 300}},
        {"shake-12-300-9", OneShotSpec{"shake", 12, 300}},
        {"punchy", std::nullopt},
        {"shaker", std::nullopt},
        {"bounce", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(OneShotSpec::parse(c.text), c.spec) << c.text;
}

TEST(OneShotSpec, TransformsRestAtBothEnds) {
    const OneShotSpec punch{"punch", 1.5, 200};
    EXPECT_EQ(punch.matrixAt(0), toolkit::Matrix4::identity());
    EXPECT_NEAR(punch.matrixAt(0.3).storage()[0], 1.5, 1e-9) << "the peak at 30 % of the run";
    EXPECT_NEAR(punch.matrixAt(1).storage()[0], 1, 1e-9);
    const OneShotSpec shake{"shake", 12, 300};
    EXPECT_NEAR(shake.matrixAt(1).storage()[12], 0, 1e-9);
    EXPECT_GT(std::abs(shake.matrixAt(0.07).storage()[12]), 5);
}

TEST(RyxRemoveAfter, DurationGrammar) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<base::Duration> duration;
    };
    const Case cases[] = {
        {"3s", 3s},
        {"3 s", 3s},
        {" 1.5s ", 1500ms},
        {"300ms", 300ms},
        {"300", 300ms},
        {"0.5", 500us},
        {"3S", std::nullopt},
        {"3sec", std::nullopt},
        {"-3s", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"3 ms s", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RyxRemoveAfter::parse(c.text), c.duration) << c.text.value_or("(none)");
}

// Frames in a headless host, with the helpers the motion tests share.
class MotionTest : public ::testing::Test {
protected:
    toolkit::HeadlessHost host{{200, 200}};

    static WidgetPtr box(toolkit::KeyPtr key = nullptr) {
        return toolkit::SizedBox::make({.key = std::move(key),
                                        .width = 40,
                                        .height = 40,
                                        .child = toolkit::ColoredBox::make({.color = toolkit::Color(0xFF2060C0)})});
    }
    WidgetPtr centred(WidgetPtr child) { return toolkit::Center::make({.child = std::move(child)}); }

    double opacityOf() {
        const auto found = host.findRenderObjects(
            [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderOpacity*>(&box); });
        double product = 1;
        for (toolkit::RenderBox* box : found) product *= static_cast<toolkit::RenderOpacity*>(box)->opacity();
        return product;
    }
    // The translation and scale of the outermost transform.
    toolkit::Matrix4 transformOf() {
        const auto found = host.findRenderObjects(
            [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderTransform*>(&box); });
        EXPECT_FALSE(found.empty());
        return found.empty() ? toolkit::Matrix4::identity()
                             : static_cast<toolkit::RenderTransform*>(found.front())->effectiveTransform();
    }
};

TEST_F(MotionTest, FadeInStartsTransparentAndEndsOpaque) {
    host.pumpWidget(centred(EffectTokens::wrapAnimations(readEffect("animate-fade-200"), false, box())));
    EXPECT_DOUBLE_EQ(opacityOf(), 0);
    host.pump(100ms);
    EXPECT_GT(opacityOf(), 0.3);
    host.pump(150ms);
    EXPECT_DOUBLE_EQ(opacityOf(), 1);
}

TEST_F(MotionTest, PingOnceEndsInvisibleAndUnderReducedMotionIsNotDrawn) {
    host.pumpWidget(centred(EffectTokens::wrapAnimations(readEffect("animate-ping-once"), false, box())));
    host.pump(400ms);
    EXPECT_GT(opacityOf(), 0);
    EXPECT_LT(opacityOf(), 1);
    host.pump(700ms);
    EXPECT_DOUBLE_EQ(opacityOf(), 0);

    host.pumpWidget(centred(EffectTokens::wrapAnimations(readEffect("animate-ping-once"), true, box())));
    EXPECT_DOUBLE_EQ(opacityOf(), 0);
    EXPECT_EQ(EffectTokens::wrapAnimations(readEffect("animate-ping animate-shake"), true, box())->debugName(),
              "SizedBox");
}

TEST_F(MotionTest, ShakeMovesSidewaysAndComesToRestWithoutMovingLayout) {
    const auto key = std::make_shared<toolkit::ValueKey<std::string>>("box");
    host.pumpWidget(centred(EffectTokens::wrapAnimations(readEffect("animate-shake-10-300"), false, box(key))));
    toolkit::RenderBox* shaken = toolkit::find::byKey(host, key).front().box;
    double largest = 0;
    for (int i = 0; i < 15; ++i) {
        host.pump(20ms);
        largest = std::max(largest, std::abs(transformOf().storage()[12]));
        EXPECT_EQ(shaken->size(), (toolkit::Size{40, 40})) << "paint only";
    }
    EXPECT_GT(largest, 5);
    EXPECT_LE(largest, 10);
    host.pump(100ms);
    EXPECT_NEAR(transformOf().storage()[12], 0, 1e-9);
}

TEST_F(MotionTest, TwoWigglesAreOutOfStep) {
    const EffectTokenState wiggle = readEffect("animate-wiggle-4-200");
    host.pumpWidget(toolkit::Row::make({.children = {EffectTokens::wrapAnimations(wiggle, false, box()),
                                                     EffectTokens::wrapAnimations(wiggle, false, box())}}));
    host.pump(16ms);
    const auto found = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderTransform*>(&box); });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(static_cast<toolkit::RenderTransform*>(found[0])->effectiveTransform(),
              static_cast<toolkit::RenderTransform*>(found[1])->effectiveTransform());
}

TEST_F(MotionTest, FadeOutEndsAtTheRemovalDeadline) {
    const WidgetPtr faded = EffectTokens::wrapAnimations(readEffect("animate-fade-out-300"), false, box());
    host.pumpWidget(centred(RyxRemoveAfter::make({.removeAfter = 3s, .child = faded})));
    host.pump(2600ms);
    EXPECT_DOUBLE_EQ(opacityOf(), 1) << "the fade waits until 300 ms before the removal";
    host.pump(250ms);
    EXPECT_LT(opacityOf(), 1);
    host.pump(149ms);
    EXPECT_LT(opacityOf(), 0.15);
    host.pump(2ms);
    EXPECT_TRUE(host.findRenderObjects(
                        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderOpacity*>(&box); })
                    .empty())
        << "removed";
}

TEST_F(MotionTest, RemoveAfterClosesTheGapAndWaitsForItsShowCondition) {
    base::ValueNotifier<bool> shown(false);
    RemoveAfterHooks::instance().decide = [&shown](toolkit::BuildContext&, const std::string&,
                                                   const std::function<void(base::Listenable&)>& onRead) {
        onRead(shown);
        return std::optional<bool>(shown.value());
    };
    const auto key = std::make_shared<toolkit::ValueKey<std::string>>("after");
    host.pumpWidget(toolkit::Column::make(
        {.mainAxisSize = toolkit::MainAxisSize::min,
         .children = {RyxRemoveAfter::make({.removeAfter = 1s, .child = box(), .showExpr = "visible"}), box(key)}}));
    const double top = toolkit::find::byKey(host, key).front().rect.top;
    host.pump(2s);
    EXPECT_EQ(toolkit::find::byKey(host, key).front().rect.top, top) << "the time runs only while shown";
    shown.setValue(true);
    host.pump(999ms);
    EXPECT_EQ(toolkit::find::byKey(host, key).front().rect.top, top);
    host.pump(2ms);
    EXPECT_LT(toolkit::find::byKey(host, key).front().rect.top, top) << "the neighbour closes up";
    shown.setValue(false);
    host.pump(16ms);
    shown.setValue(true);
    host.pump(16ms);
    EXPECT_EQ(toolkit::find::byKey(host, key).front().rect.top, top) << "back for the full time";
    RemoveAfterHooks::instance().decide = nullptr;
}

TEST_F(MotionTest, RemoveAfterDecidesAgainWhenNewVariablesAppear) {
    bool known = false;
    RemoveAfterHooks::instance().decide = [&known](toolkit::BuildContext&, const std::string&,
                                                   const std::function<void(base::Listenable&)>&) {
        return known ? std::optional<bool>(true) : std::nullopt;
    };
    host.pumpWidget(centred(RyxRemoveAfter::make({.removeAfter = 500ms, .child = box(), .showExpr = "later"})));
    host.pump(1s);
    EXPECT_EQ(host.findRenderObjects([](const toolkit::RenderBox& b) {
                      return b.size() == toolkit::Size{40, 40};
                  })
                  .size(),
              2u)
        << "undecided counts as hidden: no time runs";
    known = true;
    RyxPageVariables::create("later_var", base::Value(true));
    host.pump(600ms);
    EXPECT_TRUE(host.findRenderObjects([](const toolkit::RenderBox& b) {
                        return b.size() == toolkit::Size{40, 40};
                    })
                    .empty());
    RemoveAfterHooks::instance().decide = nullptr;
}

TEST_F(MotionTest, AnimateCommandsRestartTheOneShot) {
    host.pumpWidget(centred(RyxOneShotHost::make({.id = "hero", .child = box()})));
    EXPECT_EQ(transformOf(), toolkit::Matrix4::identity());
    ASSERT_TRUE(OneShotCommands::dispatch("hero", std::nullopt));
    host.pump(60ms);
    const double early = transformOf().storage()[0];
    EXPECT_GT(early, 1.05) << "a 120 % punch";
    ASSERT_TRUE(OneShotCommands::dispatch("hero", std::string("punch")));
    host.pump(16ms);
    EXPECT_LT(transformOf().storage()[0], early) << "restarted from its beginning";
    host.pump(300ms);
    EXPECT_EQ(transformOf(), toolkit::Matrix4::identity());
    EXPECT_TRUE(OneShotCommands::dispatch("hero", std::string("bounce")));
    host.pump(50ms);
    EXPECT_EQ(transformOf(), toolkit::Matrix4::identity()) << "an unknown effect plays nothing";
    host.pumpWidget(box());
    EXPECT_FALSE(OneShotCommands::dispatch("hero", std::nullopt)) << "unregistered with the host";
}

TEST_F(MotionTest, PressScalesWhilePressedAndBack) {
    const auto key = std::make_shared<toolkit::ValueKey<std::string>>("press");
    const EffectTokenState state = readEffect("press:scale-90");
    host.pumpWidget(centred(EffectTokens::wrapPress(state, {.child = box(key)})));
    const toolkit::Offset centre = toolkit::find::byKey(host, key).front().rect.center();
    toolkit::PointerDownEvent down;
    down.position = centre;
    host.dispatchPointer(down);
    host.pump(250ms);
    EXPECT_NEAR(transformOf().storage()[0], 0.9, 1e-6);
    toolkit::PointerUpEvent up;
    up.position = centre;
    host.dispatchPointer(up);
    host.pump(75ms);
    EXPECT_GT(transformOf().storage()[0], 0.9);
    host.pump(200ms);
    EXPECT_NEAR(transformOf().storage()[0], 1, 1e-6);
}

TEST_F(MotionTest, AHeldPressIgnoresPointerUpAndReleasesOverSixHundredMilliseconds) {
    toolkit::BuildContext* inside = nullptr;
    const WidgetPtr probe = toolkit::Builder::make([&inside](toolkit::BuildContext& context) {
        inside = &context;
        return box();
    });
    host.pumpWidget(centred(EffectTokens::wrapPress(readEffect("press:scale-50 press:elevate-8"), {.child = probe})));
    ASSERT_TRUE(inside);
    ASSERT_TRUE(PressHold::hold(*inside));
    host.pump(200ms);
    EXPECT_NEAR(transformOf().storage()[0], 0.5, 1e-6);
    const auto decorated = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderDecoratedBox*>(&box); });
    ASSERT_FALSE(decorated.empty());
    const auto& shadows = static_cast<toolkit::RenderDecoratedBox*>(decorated.front())->decoration().boxShadow;
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_EQ(shadows[0].color, toolkit::Color(0x4D000000));
    EXPECT_NEAR(shadows[0].blurRadius, 8, 1e-9);
    EXPECT_NEAR(shadows[0].spreadRadius, 1.6, 1e-9);
    EXPECT_NEAR(shadows[0].offset.dy, 2.4, 1e-9);

    toolkit::PointerUpEvent up;
    up.position = {100, 100};
    host.dispatchPointer(up);
    host.pump(100ms);
    EXPECT_NEAR(transformOf().storage()[0], 0.5, 1e-6) << "a held press stays pressed";
    PressHold::release(*inside, toolkit::Curves::linear);
    host.pump(300ms);
    EXPECT_NEAR(transformOf().storage()[0], 0.75, 0.03) << "halfway back on a linear curve";
    host.pump(400ms);
    EXPECT_NEAR(transformOf().storage()[0], 1, 1e-6);

    host.pumpWidget(centred(probe));
    EXPECT_FALSE(PressHold::hold(*inside)) << "no press wrapper above";
}

TEST_F(MotionTest, TransformsTurnAboutTheCentreWithoutChangingLayout) {
    const auto key = std::make_shared<toolkit::ValueKey<std::string>>("turned");
    host.pumpWidget(centred(EffectTokens::wrapTransforms(readEffect("rotate-45"), box(key))));
    EXPECT_EQ(toolkit::find::byKey(host, key).front().box->size(), (toolkit::Size{40, 40}));
    // The turn leaves the box's centre where it was.
    const auto found = host.findRenderObjects(
        [](const toolkit::RenderBox& box) { return dynamic_cast<const toolkit::RenderTransform*>(&box); });
    ASSERT_EQ(found.size(), 2u) << "the rotation inside the (here empty) translation";
    const toolkit::Matrix4 turn = static_cast<toolkit::RenderTransform*>(found.back())->effectiveTransform();
    const auto& m = turn.storage();
    EXPECT_NEAR(m[0] * 20 + m[4] * 20 + m[12], 20, 1e-9);
    EXPECT_NEAR(m[1] * 20 + m[5] * 20 + m[13], 20, 1e-9);
    EXPECT_NEAR(m[0], std::cos(std::numbers::pi / 4), 1e-9);
    host.pumpWidget(centred(EffectTokens::wrapTransforms(readEffect("offset-x--20"), box(key))));
    EXPECT_EQ(transformOf().storage()[12], -20);
}

} // namespace
} // namespace talvoapps
