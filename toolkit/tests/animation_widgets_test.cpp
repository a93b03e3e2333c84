/*
 * Runs animated widgets in a headless host and reads the outcome from the render tree: opacities,
 * rectangles, taps and, for progress bars, pixels. The usual pattern is to set a root, pump a
 * frame so that it is built, set a changed root and pump again, then pump time and compare with
 * the share of the run that has passed. The second root must match the first in structure, because
 * the animations come from updating widgets in place. Settling at the end shows that a run
 * finishes.
 */
#include "toolkit/animation/animated_switcher.h"
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

// The fixed size of 100 by 100 is what the expected rectangles and tap positions below are worked
// out from.
WidgetPtr animatedBox(const std::string& name) {
    return SizedBox::make({.key = makeKey(name), .width = 100, .height = 100});
}

WidgetPtr switcher(WidgetPtr child) { return AnimatedSwitcher::make({.duration = 300ms, .child = std::move(child)}); }

// The opacity painted over the box keyed `name` (the fade of its transition). The switcher
// keys each transition with its child's key, so the box is the last (deepest) match.
std::optional<double> opacityOf(HeadlessHost& host, const std::string& name) {
    auto found = find::byKey(host, makeKey(name));
    // An empty result means the key is absent or has no render box, which keeps it distinct from
    // an opacity of 0.
    if (found.empty() || !found.back().box) return std::nullopt;
    // Stops at the nearest opacity above the box; any further out are not multiplied in.
    for (RenderObject* p = found.back().box->parent(); p; p = p->parent())
        if (auto* o = dynamic_cast<RenderOpacity*>(p)) return o->opacity();
    return std::nullopt;
}

TEST(AnimatedSwitcherTest, KeepsTheOldChildDuringTheCrossFadeAndRemovesItAfter) {
    HeadlessHost host;
    host.setRoot(switcher(animatedBox("a")));
    host.pumpFrame();
    // Comparing the optional itself also fails when the box is missing.
    EXPECT_EQ(opacityOf(host, "a"), 1.0); // the first child appears at once

    host.setRoot(switcher(animatedBox("b")));
    host.pumpFrame();
    host.pump(150ms);
    auto a = opacityOf(host, "a");
    auto b = opacityOf(host, "b");
    ASSERT_TRUE(a && b);
    // 150 ms of 300 ms is half-way. The tolerance of 0.06 equals 18 ms of the fade, which leaves
    // room for the run starting to count a frame late.
    EXPECT_NEAR(*a, 0.5, 0.06);
    EXPECT_NEAR(*b, 0.5, 0.06);

    // Together with the 150 ms above this passes the 300 ms duration. The extra frame afterwards
    // gives the tree a chance to rebuild without the old child.
    host.pump(200ms);
    host.pumpFrame();
    EXPECT_TRUE(find::byKey(host, makeKey("a")).empty());
    EXPECT_EQ(opacityOf(host, "b"), 1.0);
    EXPECT_TRUE(host.pumpAndSettle().ok());
}

TEST(AnimatedSwitcherTest, AChildBackWhileItFadesOutFadesInAgainAsOne) {
    HeadlessHost host;
    host.setRoot(switcher(animatedBox("a")));
    host.pumpFrame();
    host.setRoot(switcher(animatedBox("b")));
    host.pumpFrame();
    host.pump(150ms);
    const auto fading = opacityOf(host, "a");
    ASSERT_TRUE(fading);
    // a, b, a within the fade: one "a" (never two siblings under its key), from where it was.
    host.setRoot(switcher(animatedBox("a")));
    host.pumpFrame();
    // Two matches are one child, since the key sits on both the transition and the box inside it.
    // A duplicate sibling would add its own matches.
    EXPECT_EQ(find::byKey(host, makeKey("a")).size(), 1u + 1u) << "the box and its transition's subtree";
    host.pump(50ms);
    const auto back = opacityOf(host, "a");
    ASSERT_TRUE(back);
    // Shows that the fade resumes: a restart from 0 would have reached only about 50 / 300 = 0.17
    // by now, well below the half-way value saved before.
    EXPECT_GT(*back, *fading);
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(opacityOf(host, "a"), 1.0);
    EXPECT_TRUE(find::byKey(host, makeKey("b")).empty());
}

// The outgoing child is wrapped again by the new switcher's builder, so a builder can treat the
// incoming and the outgoing child differently.
TEST(AnimatedSwitcherTest, TheNewBuilderWrapsTheOutgoingChildToo) {
    HeadlessHost host;
    // Builds a switcher whose transitions are keyed by role, "in" for the child this builder was
    // made for and "out" for any other, so that the tests below can tell who wrapped what.
    auto marking = [](const std::string& incoming) {
        return AnimatedSwitcher::make({
            .duration = 300ms,
            .transitionBuilder =
                [incoming](const WidgetPtr& child, const AnimationPtr<double>& animation) {
                    const bool in = Key::same(child->key(), makeKey(incoming));
                    return FadeTransition::make(
                        {.key = makeKey(in ? "in" : "out"), .opacity = animation, .child = child});
                },
            .child = animatedBox(incoming),
        });
    };
    host.setRoot(marking("a"));
    host.pumpFrame();
    host.setRoot(marking("b"));
    host.pumpFrame();
    host.pump(100ms);
    // At 100 ms of 300 ms both children are present. Had "a" kept its first builder, it would
    // still be marked "in", giving two matches here and none for "out".
    EXPECT_EQ(find::byKey(host, makeKey("in")).size(), 1u);
    EXPECT_EQ(find::byKey(host, makeKey("out")).size(), 1u) << "the outgoing child, wrapped by the new builder";
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_TRUE(find::byKey(host, makeKey("out")).empty());
}

TEST(AnimatedSwitcherTest, SameKeyUpdatesInPlaceWithoutAnimating) {
    HeadlessHost host;
    host.setRoot(switcher(animatedBox("a")));
    host.pumpFrame();
    host.setRoot(switcher(SizedBox::make({.key = makeKey("a"), .width = 50, .height = 50})));
    host.pumpFrame();
    auto found = find::byKey(host, makeKey("a"));
    ASSERT_FALSE(found.empty());
    // The new width shows that the update reached the existing child, although no cross-fade was
    // started for it.
    EXPECT_EQ(found.back().rect.width(), 50);
    EXPECT_EQ(opacityOf(host, "a"), 1.0);
    // A transition in progress would have asked for another frame.
    EXPECT_FALSE(host.scheduler().hasScheduledFrame());
}

TEST(GestureDetectorTest, TapOnTheDetectorCallsBackAndMissesOutside) {
    HeadlessHost host;
    int taps = 0;
    // Aligned to the top left, the detector covers 0 to 100 on both axes, so a tap at x = 50 hits
    // and one at x = 150 misses.
    host.setRoot(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = GestureDetector::make(
             {.onTap = [&taps] { ++taps; }, .behavior = HitTestBehavior::opaque, .child = animatedBox("target")})}));
    host.pumpFrame();
    host.tapAt({50, 50});
    host.tapAt({150, 50});
    EXPECT_EQ(taps, 1);
}

// --- transitions ------------------------------------------------------------------------------

TEST(TransitionTest, SlideMovesPaintAndHitsBySizeFractionsAndSizeClipsTheExtent) {
    HeadlessHost host;
    // The offset counts in multiples of the child's own size: 1 * 100 across and 0.5 * 100 down
    // move the box to (100, 50).
    auto slide = std::make_shared<AlwaysStoppedAnimation<Offset>>(Offset{1, 0.5});
    int taps = 0;
    host.setRoot(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = SlideTransition::make({.position = slide,
                                         .child = GestureDetector::make({.onTap = [&taps] { ++taps; },
                                                                         .behavior = HitTestBehavior::opaque,
                                                                         .child = animatedBox("slid")})})}));
    host.pumpFrame();
    auto slid = find::byKey(host, makeKey("slid"));
    ASSERT_FALSE(slid.empty());
    EXPECT_EQ(slid.back().rect, Rect::fromLTWH(100, 50, 100, 100));
    // This point is inside the box's layout position but outside the place it is painted at, so it
    // tells whether hit testing follows the slide.
    host.tapAt({50, 20});   // where it was: nothing
    host.tapAt({150, 120}); // where it is now
    EXPECT_EQ(taps, 1);

    auto half = std::make_shared<AlwaysStoppedAnimation<double>>(0.5);
    host.setRoot(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = SizeTransition::make({.key = makeKey("sized"), .sizeFactor = half, .child = animatedBox("inner")})}));
    host.pumpFrame();
    auto sized = find::byKey(host, makeKey("sized"));
    ASSERT_FALSE(sized.empty());
    // Half of the inner box's height of 100. The first match is the transition itself, which
    // carries the key.
    EXPECT_EQ(sized.front().rect.height(), 50); // the width is the space across, as with Align
}

// --- implicit animations ------------------------------------------------------------------

double opacityAbove(HeadlessHost& host, const std::string& name) { return opacityOf(host, name).value_or(-1); }

TEST(ImplicitAnimationTest, OpacityRunsToTheNewValueAndRetargetsFromWhereItIs) {
    HeadlessHost host;
    int ends = 0;
    // Each call makes the same tree with another target opacity, so setting it as root updates the
    // running widget. All of them count into the same variable when a run ends.
    auto fade = [&ends](double opacity) {
        return AnimatedOpacity::make({.opacity = opacity,
                                      .animation = {.duration = 200ms, .onEnd = [&ends] { ++ends; }},
                                      .child = animatedBox("x")});
    };
    host.setRoot(fade(1));
    host.pumpFrame();
    // The helper returns -1 when no opacity is found, so this also proves that the box is there.
    EXPECT_EQ(opacityAbove(host, "x"), 1);
    EXPECT_FALSE(host.scheduler().hasScheduledFrame()); // nothing to animate at first

    // A run starts in the build of one frame and its ticker counts from the next one.
    constexpr Duration kStartFrame = HeadlessHost::kFrameInterval;
    host.setRoot(fade(0));
    host.pumpFrame();
    // The start frame adds no progress, which leaves 100 ms of 200 ms, so the fade from 1 to 0
    // stands at 0.5.
    host.pump(kStartFrame + 100ms);
    EXPECT_NEAR(opacityAbove(host, "x"), 0.5, 0.05);
    // A new target half-way: the run restarts from ~0.5 towards 1.
    host.setRoot(fade(1));
    host.pumpFrame();
    // Checked before any time passes on the new run: the value must not jump to either end when
    // the target changes.
    EXPECT_NEAR(opacityAbove(host, "x"), 0.5, 0.05);
    host.pump(kStartFrame + 100ms);
    // The new run takes its full 200 ms for the shorter way, so half of it gives 0.5 + 0.5 * 0.5 =
    // 0.75.
    EXPECT_NEAR(opacityAbove(host, "x"), 0.75, 0.05);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(opacityAbove(host, "x"), 1);
    EXPECT_EQ(ends, 1); // the interrupted run never reached its end
}

TEST(ImplicitAnimationTest, ContainerSizeAndTweenBuilderFollowTheirCurves) {
    HeadlessHost host;
    // Starts at -1, a value outside the tween, so that reading 0 below proves the builder has run.
    double built = -1;
    // Only the container depends on the width. The tween builder gets the same target in both
    // trees, so the second root does not restart its run.
    auto tree = [&built](double width) {
        return Align::make(
            {.alignment = Alignment::topLeft(),
             .child = Column::make(
                 {.children = {AnimatedContainer::make({.key = makeKey("c"),
                                                        .width = width,
                                                        .height = 10,
                                                        .animation = {.duration = 400ms, .curve = Curves::easeIn}}),
                               TweenAnimationBuilder<double>::make(
                                   {.tween = Tween<double>(0, 10),
                                    .animation = {.duration = 400ms},
                                    .builder = [&built](BuildContext&, const double& v, const WidgetPtr&) {
                                        built = v;
                                        return SizedBox::make({});
                                    }})}})});
    };
    host.setRoot(tree(100));
    host.pumpFrame();
    EXPECT_EQ(built, 0); // the builder's first run starts at the tween's begin
    host.setRoot(tree(200));
    host.pumpFrame();
    host.pump(HeadlessHost::kFrameInterval + 200ms);
    auto found = find::byKey(host, makeKey("c"));
    ASSERT_FALSE(found.empty());
    // Half of 400 ms eased in is about 0.3153, so the width is near 131.5; a linear run would be
    // at 150.
    EXPECT_NEAR(found.back().rect.width(), 100 + 100 * Curves::easeIn.transform(0.5), 2);
    // One frame more than 200 ms of 400 ms, about 216.7 / 400 of the way to 10, gives 5.4.
    EXPECT_NEAR(built, 5.4, 0.5); // its run began with the first tree, a frame ahead
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(find::byKey(host, makeKey("c")).back().rect.width(), 200);
    EXPECT_EQ(built, 10);
}

TEST(ImplicitAnimationTest, DisabledTickerModeHoldsTheAnimationUntilEnabled) {
    HeadlessHost host;
    auto tree = [](bool enabled, double opacity) {
        return TickerMode::make(
            {.enabled = enabled,
             .child = AnimatedOpacity::make(
                 {.opacity = opacity, .animation = {.duration = 100ms}, .child = animatedBox("x")})});
    };
    host.setRoot(tree(false, 1));
    host.pumpFrame();
    host.setRoot(tree(false, 0));
    // Twice the duration, so an animation that was not held would have finished by now.
    host.pump(200ms);
    EXPECT_EQ(opacityAbove(host, "x"), 1); // muted: the run waits
    // The target stays 0 and only the mode changes, so what runs from here is the animation held
    // back above and not a new one.
    host.setRoot(tree(true, 0));
    // Only the settled value is checked afterwards; how the run moves once enabled is left open.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(opacityAbove(host, "x"), 0);
}

struct ProgressColoursCase {
    // Left empty, no theme widget is put around the bar at all.
    std::optional<ProgressIndicatorThemeData> theme;
    std::optional<Color> color, track; // the indicator's own
    // The colours expected in the pixels after the indicator's own, the theme's and the default
    // ones have been weighed.
    Color wantBar, wantTrack;
};

class ProgressColoursTest : public ::testing::TestWithParam<ProgressColoursCase> {};

// A half-full bar: the value's colour on the left half, the track's on the right.
TEST_P(ProgressColoursTest, TheIndicatorsOwnColoursWinOverTheThemeOverTheDefaults) {
    const auto& c = GetParam();
    HeadlessHost host({200, 100});
    WidgetPtr bar = SizedBox::make(
        {.width = 100,
         .child = LinearProgressIndicator::make({.value = 0.5, .color = c.color, .backgroundColor = c.track})});
    // The theme has to be an ancestor of the indicator to apply, so it wraps the sized bar before
    // that goes into the tree.
    if (c.theme) bar = ProgressIndicatorTheme::make({.data = *c.theme, .child = bar});
    host.setRoot(Align::make({.alignment = Alignment::topLeft(), .child = bar}));
    host.pumpFrame();
    const Image image = host.renderToImage();
    // The bar spans x from 0 to 100 and is filled up to 50. Sampling at 25 and 75 stays in the
    // middle of each half, away from edges where colours could blend.
    EXPECT_EQ(image.colorAt(25, 2).value, c.wantBar.value);
    EXPECT_EQ(image.colorAt(75, 2).value, c.wantTrack.value);
}

// Four different colours, so a bar and track swapped, or a colour taken from the wrong source,
// cannot match by chance. The third case sets only the theme's bar colour, which shows that the
// fallback works for each colour separately.
const Color kRed{0xFFCC0000}, kGreen{0xFF00AA00}, kBlue{0xFF0000CC}, kGrey{0xFF777777};
INSTANTIATE_TEST_SUITE_P(
    Sources, ProgressColoursTest,
    ::testing::Values(
        ProgressColoursCase{.theme = ProgressIndicatorThemeData{.color = kRed, .linearTrackColor = kGreen},
                            .wantBar = kRed,
                            .wantTrack = kGreen},
        ProgressColoursCase{.theme = ProgressIndicatorThemeData{.color = kRed, .linearTrackColor = kGreen},
                            .color = kBlue,
                            .track = kGrey,
                            .wantBar = kBlue,
                            .wantTrack = kGrey},
        ProgressColoursCase{.theme = ProgressIndicatorThemeData{.color = kRed},
                            .wantBar = kRed,
                            .wantTrack = ProgressIndicatorDefaults::track},
        ProgressColoursCase{.color = kBlue, .wantBar = kBlue, .wantTrack = ProgressIndicatorDefaults::track}));

} // namespace
} // namespace toolkit
