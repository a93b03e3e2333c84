/*
 * Drives single and range sliders through a headless host by pointer and keyboard, and checks the
 * values they report, where their thumbs stand and how much they repaint. Positions are given as
 * fractions of the range and turned into pixels on a track of known place and length. The value
 * lives with the test, in a SliderLog or a local, and goes back to the slider with each rebuild,
 * so a rebuild belongs between one input and the next. The repaint test instead runs two hosts
 * side by side and compares their images.
 */
#include "base/log.h"
#include "toolkit/controls/slider.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/paint_damage.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using K = LogicalKeyboardKey;

// A 400-pixel slider keeps 20 pixels at each end: its track runs from x 20 to 380.
constexpr double kTrackLeft = 20, kTrackWidth = 360, kMiddle = 20;

// Turns a fraction of the range into an x on screen: 0 gives 20, 0.25 gives 110 and 1 gives 380.
double xOf(double fraction) { return kTrackLeft + fraction * kTrackWidth; }

struct ControlsSliders : ::testing::Test {
    void show(WidgetPtr slider) {
        // The padding puts 40 pixels above the slider, and at() adds the same 40, so the two must
        // change together. The width of 400 is what the track constants are based on.
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make({.alignment = Alignment::topLeft(),
                                  .child = Padding::make({.padding = EdgeInsets::only(0, 40),
                                                          .child = SizedBox::make({.width = 400, .child = slider})})}),
        }));
    }
    void press(LogicalKeyboardKey key) {
        host.sendKeyEvent(KeyEvent::down(key));
        host.sendKeyEvent(KeyEvent::up(key));
        host.pump();
    }
    /// The centres of the thumbs, left to right.
    std::vector<double> thumbs() {
        // Each thumb has one InkWell, so there is one entry for a slider and two for a range
        // slider.
        std::vector<double> xs;
        for (const FoundWidget& found : find::byType<InkWell>(host)) xs.push_back(found.rect.center().dx);
        return xs;
    }
    // The middle of the slider's height, at y 60 with the padding counted in.
    Offset at(double x) const { return {x, 40 + kMiddle}; }
    // Nodes the sliders use; they outlive the host's tree.
    FocusNode node, start, end;
    HeadlessHost host{{400, 200}};
};

/// An owner's slider: it keeps the value and records every call.
struct SliderLog {
    double value = 0;
    std::vector<std::string> calls;
    // Overwrites the value and the three callbacks in `args` and leaves the rest as the caller set
    // it. The callbacks hold `this`, so a log must stay in place while its slider takes input.
    WidgetPtr make(SliderArgs args) {
        args.value = value;
        args.onChangeStart = [this](double v) { calls.push_back("start " + sliderValueText(v)); };
        // Stores the value for the next make() as well as recording it. Recorded as text, calls
        // can be compared without rounding noise.
        args.onChanged = [this](double v) { value = v, calls.push_back(sliderValueText(v)); };
        args.onChangeEnd = [this](double v) { calls.push_back("end " + sliderValueText(v)); };
        return Slider::make(std::move(args));
    }
};

TEST_F(ControlsSliders, DragSnapsToTheNearestDivisionAndShowsTheValueWhileDragging) {
    SliderLog log;
    // Four divisions of 0 to 100 allow the values 0, 25, 50, 75 and 100.
    show(log.make({.min = 0, .max = 100, .divisions = 4}));
    const int pointer = 7;
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, pointer, at(xOf(0)), {}, PointerDeviceKind::mouse));
    // The pointer visits x 50, 128 and 146, which are about 8, 30 and 35 on the scale. The nearest
    // divisions are 0, 25 and 25, so the value changes only once.
    for (double x : {xOf(0) + 30, xOf(0.3), xOf(0.35)}) {
        // Each move comes a frame later and carries the time of the host's clock, so the drag
        // unfolds over time as a real one does.
        host.pump(HeadlessHost::kFrameInterval);
        host.dispatchPointer(
            makePointerEvent(PointerEventKind::move, pointer, at(x), host.clock().now(), PointerDeviceKind::mouse));
        show(log.make({.min = 0, .max = 100, .divisions = 4}));
    }
    EXPECT_EQ(find::text(host, "25").size(), 1u); // the label above the thumb
    host.dispatchPointer(
        makePointerEvent(PointerEventKind::up, pointer, at(xOf(0.35)), host.clock().now(), PointerDeviceKind::mouse));
    show(log.make({.min = 0, .max = 100, .divisions = 4}));
    // No call for the move that stayed at 0, nor for the one that stayed at 25.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"start 0", "25", "end 25"}));
    EXPECT_TRUE(find::text(host, "25").empty());
    // The pointer was let go at x 146, but the thumb stands on its division at 110.
    EXPECT_DOUBLE_EQ(thumbs().front(), xOf(0.25));
}

TEST_F(ControlsSliders, DivisionsOfZeroOrLessMeanContinuous) {
    for (std::optional<int> divisions : {std::optional<int>(), std::optional<int>(0), std::optional<int>(-3)}) {
        SliderLog log;
        show(log.make({.min = 0, .max = 100, .divisions = divisions}));
        // The tap at 0.3 of the track must give 30 itself; any snapping to a coarse step would
        // move it.
        host.tapAt(at(xOf(0.3)));
        // In the failure message 99 stands for no divisions given, to tell that case from 0.
        EXPECT_NEAR(log.value, 30, 1e-9) << divisions.value_or(99);
    }
}

TEST_F(ControlsSliders, ArrowKeysStepByADivisionOrATwentiethOfTheRange) {
    struct Case {
        std::optional<int> divisions;
        double start;
        std::vector<LogicalKeyboardKey> keys;
        double expected;
    };
    // Without divisions a step is 100 / 20 = 5, so two steps lead from 50 to 60 or to 40. With 4
    // divisions a step is 25, and from 90 the first goes to 100 and the second stays there.
    const std::vector<Case> cases = {
        {std::nullopt, 50, {K::arrowRight, K::arrowRight}, 60},
        {std::nullopt, 50, {K::arrowLeft, K::arrowDown}, 40},
        {4, 50, {K::arrowRight}, 75},
        {4, 60, {K::arrowLeft}, 50}, // from between two divisions: to the one below
        {4, 90, {K::arrowRight, K::arrowRight}, 100},
        {std::nullopt, 37, {K::home}, 0},
        {std::nullopt, 37, {K::end}, 100},
    };
    for (const Case& c : cases) {
        SliderLog log;
        log.value = c.start;
        auto build = [&] { return log.make({.min = 0, .max = 100, .divisions = c.divisions, .focusNode = &node}); };
        show(build());
        node.requestFocus();
        host.pump();
        for (LogicalKeyboardKey key : c.keys) {
            press(key);
            // The next key steps from the value the slider was last given, so each result is
            // handed back first.
            show(build());
        }
        EXPECT_NEAR(log.value, c.expected, 1e-9) << c.start << " divisions " << c.divisions.value_or(0);
    }
}

TEST_F(ControlsSliders, AValueOutOfRangeIsClampedAndSaidOnce) {
    // Has to exist before the first show(), since that is when the message is written.
    base::LogCapture capture;
    SliderLog log;
    log.value = 150;
    show(log.make({.min = 0, .max = 100}));
    // The value is still 150 in this rebuild, and the changed divisions must not bring the message
    // a second time.
    show(log.make({.min = 0, .max = 100, .divisions = 5}));
    EXPECT_DOUBLE_EQ(thumbs().front(), xOf(1));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("value 150 is outside 0..100; shown as 100"));
    // A step from the clamped value stays inside the range.
    show(log.make({.min = 0, .max = 100, .focusNode = &node}));
    node.requestFocus();
    press(K::arrowLeft);
    // The step starts from the shown 100, not from the 150 still held by the owner: 100 - 5 = 95.
    EXPECT_NEAR(log.value, 95, 1e-9);
}

TEST_F(ControlsSliders, ASliderWithoutARangeIsShownAndTakesNoInput) {
    base::LogCapture capture;
    struct Case {
        double min, max;
    };
    // One range is empty and the other runs backwards. In both the thumb has no place to be worked
    // out, so it stands at the start of the track.
    for (Case c : {Case{5, 5}, Case{10, 2}}) {
        SliderLog log;
        log.value = 5;
        show(log.make({.min = c.min, .max = c.max, .focusNode = &node}));
        EXPECT_DOUBLE_EQ(thumbs().front(), xOf(0));
        host.tapAt(at(xOf(0.5)));
        host.dragFrom(at(xOf(0)), {100, 0});
        node.requestFocus();
        press(K::arrowRight);
        EXPECT_TRUE(log.calls.empty());
        // The slider must refuse the focus too, so it is no stop for the keyboard.
        EXPECT_FALSE(node.hasPrimaryFocus());
    }
    EXPECT_TRUE(capture.contains("the range 10..2 is not a range"));
}

TEST_F(ControlsSliders, ADisabledSliderTakesNoPointerOrKey) {
    SliderLog log;
    show(log.make({.min = 0, .max = 100, .enabled = false, .focusNode = &node}));
    host.dragFrom(at(xOf(0)), {100, 0});
    host.tapAt(at(xOf(0.5)));
    node.requestFocus();
    press(K::arrowRight);
    // The log sets all three callbacks, so an empty list means that neither a start, a change nor
    // an end was reported.
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ControlsSliders, RangeSliderThumbsStopAtEachOther) {
    RangeValues values{20, 60};
    std::vector<RangeValues> ends;
    auto build = [&] {
        return RangeSlider::make({.values = values,
                                  .min = 0,
                                  .max = 100,
                                  .onChanged = [&](RangeValues v) { values = v; },
                                  .onChangeEnd = [&](RangeValues v) { ends.push_back(v); }});
    };
    show(build());
    host.dragFrom(at(xOf(0.2)), {xOf(0.9) - xOf(0.2), 0}); // the start thumb, pushed past the end
    show(build());
    // Exact equality: the start thumb takes on the end's value and does not push it along.
    EXPECT_EQ(values, (RangeValues{60, 60}));
    // Both thumbs at 60: a drag to the left takes the start thumb, to the right the end thumb.
    host.dragFrom(at(xOf(0.6) - 2), {-(xOf(0.6) - xOf(0.1)), 0});
    show(build());
    host.dragFrom(at(xOf(0.6) + 2), {xOf(0.8) - xOf(0.6), 0});
    show(build());
    // The drags began 2 pixels off the thumb's centre, which is 2 / 360 of the range or about
    // 0.56. The tolerance of 0.6 covers that offset.
    EXPECT_NEAR(values.start, 10, 0.6);
    EXPECT_NEAR(values.end, 80, 0.6);
    // The end thumb dragged below the start stops there.
    host.dragFrom(at(xOf(0.8)), {-(xOf(0.8) - xOf(0)), 0});
    show(build());
    EXPECT_DOUBLE_EQ(values.end, values.start);
    // One end call for each of the four drags, also for those stopped by the other thumb.
    EXPECT_EQ(ends.size(), 4u);
}

TEST_F(ControlsSliders, TabReachesEachRangeThumbAndArrowsMoveIt) {
    RangeValues values{20, 40};
    auto build = [&] {
        return RangeSlider::make({.values = values,
                                  .min = 0,
                                  .max = 100,
                                  .divisions = 10,
                                  .onChanged = [&](RangeValues v) { values = v; },
                                  .startFocusNode = &start,
                                  .endFocusNode = &end});
    };
    show(build());
    // Nothing has the focus yet, so the first Tab goes to the start thumb and the next one to the
    // end thumb.
    press(K::tab);
    EXPECT_TRUE(start.hasPrimaryFocus());
    press(K::arrowRight);
    show(build());
    press(K::tab);
    EXPECT_TRUE(end.hasPrimaryFocus());
    press(K::arrowLeft);
    show(build());
    press(K::arrowLeft); // stops at the start thumb
    show(build());
    // Ten divisions make a step 10: the start goes from 20 to 30, the end from 40 to 30, and the
    // last key changes nothing.
    EXPECT_EQ(values, (RangeValues{30, 30}));
}

TEST_F(ControlsSliders, AnUprightSliderRunsUpwardsAlongTheHeightItIsGiven) {
    SliderLog log;
    log.value = 50;
    auto build = [&] {
        return Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SizedBox::make({.height = 160, .child = log.make({.min = 0, .max = 100, .vertical = true})})});
    };
    // Does not use show(), which would force a width of 400; here only the height is fixed and the
    // slider picks its width.
    host.pumpWidget(Theme::make({.data = ThemeData::light(), .child = build()}));
    auto sliders = find::byType<Slider>(host);
    ASSERT_EQ(sliders.size(), 1u);
    EXPECT_EQ(sliders.front().rect.size(), (Size{40, 160}));
    // The track runs from y 140 (the minimum) up to y 20; the thumb of 50 sits half way.
    auto yOf = [](double fraction) { return 140 - fraction * 120; };
    ASSERT_EQ(thumbs().size(), 1u);
    // The centre is mapped through localToGlobal, so the check holds whatever transforms lie
    // between the thumb and the screen.
    for (const FoundWidget& found : find::byType<InkWell>(host)) {
        const Size size = found.box->size();
        EXPECT_DOUBLE_EQ(found.box->localToGlobal({size.width / 2, size.height / 2}).dy, yOf(0.5));
    }
    // x 20 is the middle of the 40-pixel width, and 0.3 of the way up is y 104.
    host.tapAt({20, yOf(0.3)});
    EXPECT_NEAR(log.value, 30, 1e-9);
    host.pumpWidget(Theme::make({.data = ThemeData::light(), .child = build()}));
    // A drag upwards raises the value.
    log.calls.clear();
    // From y 104 up to 44 is 60 of the track's 120 pixels, half the range, so 30 becomes 80.
    host.dragFrom({20, yOf(0.3)}, {0, -(yOf(0.3) - yOf(0.8))});
    EXPECT_NEAR(log.value, 80, 1e-9);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front(), "start 30");
    EXPECT_EQ(log.calls.back(), "end 80");
}

// A new value repaints the track between the thumb's old and new places and the thumb there and
// here, not the whole slider, and the frame holds what a whole repaint of the new value paints.
TEST(ControlsSliderDamage, ANewValueRepaintsAroundTheThumbAndAsAWholeRepaint) {
    struct Case {
        std::string name;
        std::function<WidgetPtr(double)> slider;
        std::vector<double> values;
        double ratio;
    };
    const std::vector<Case> cases = {
        {"continuous",
         [](double v) { return Slider::make({.value = v, .onChanged = [](double) {}}); },
         {0.3, 0.33, 0.345, 0.9, 0.0},
         1},
        {"continuous at three device pixels a pixel",
         [](double v) { return Slider::make({.value = v, .onChanged = [](double) {}}); },
         {0.3, 0.3017, 0.31, 0.5},
         3},
        {"with ticks",
         [](double v) { return Slider::make({.value = v, .divisions = 10, .onChanged = [](double) {}}); },
         {0.3, 0.4, 0.5, 0.2},
         1},
        {"a range's end",
         [](double v) {
             return RangeSlider::make({.values = {0.2, v}, .divisions = 20, .onChanged = [](RangeValues) {}});
         },
         {0.5, 0.55, 0.6, 0.25},
         2},
        {"disabled", [](double v) { return Slider::make({.value = v, .enabled = false}); }, {0.3, 0.35}, 1},
    };
    for (const Case& c : cases) {
        // `damaged` repaints only what each new value makes necessary, while `whole` is forced to
        // paint all of it and serves as the reference.
        HeadlessHost damaged({400, 100}, c.ratio), whole({400, 100}, c.ratio);
        auto show = [&](HeadlessHost& host, double value) {
            host.pumpWidget(Theme::make({
                .data = ThemeData::light(),
                .child = Align::make({.alignment = Alignment::topLeft(),
                                      .child = SizedBox::make({.width = 400, .child = c.slider(value)})}),
            }));
        };
        // Two frames of the first value: the second finds the first's pictures and keeps them.
        show(damaged, c.values.front());
        damaged.pump();
        // Each value follows on from the one before in the same host, so an area left stale by one
        // step would still show in later comparisons.
        for (std::size_t i = 1; i < c.values.size(); ++i) {
            const double from = c.values[i - 1], to = c.values[i];
            show(damaged, to);
            // The repainted bounds are in device pixels, which is why the limits below are
            // multiplied by the ratio.
            const Rect painted = damaged.pipelineOwner().lastRootRepaint().bounds();
            // The slider keeps 20 pixels at each end: its track runs from x 20 to 380, and a thumb
            // stands in a square of 40 around its place.
            const double moved = std::abs(to - from) * 360;
            // The limit is the distance moved, the 40 of the thumb's square and 8 to spare. From
            // 0.3 to 0.33 the thumb moves 10.8 pixels, so at ratio 1 at most 58.8 may be
            // repainted.
            EXPECT_LE(painted.width(), (moved + 40 + 8) * c.ratio) << c.name << ", " << from << " to " << to;
            EXPECT_LE(painted.height(), (40 + 8) * c.ratio) << c.name << ", " << from << " to " << to;
            show(whole, to);
            // A repaint boundary keeps a picture of its own, so marking only the root would reuse
            // the old ones. Marking each boundary as well makes the reference truly fresh.
            for (RenderBox* box : whole.findRenderObjects([](const RenderBox& b) { return b.isRepaintBoundary(); }))
                box->markNeedsPaint();
            whole.renderView().markNeedsPaint();
            whole.pumpFrame();
            // Copied from a picture of its own, a layer differs from one painted in place by a level
            // of rounding at most; a stale or missing area differs by far more.
            const ImageDifference difference = compareImages(damaged.renderToImage(), whole.renderToImage(), 2);
            EXPECT_EQ(difference.differingPixels, 0)
                << c.name << ", " << from << " to " << to << ": largest difference " << difference.maxDelta;
        }
    }
}

TEST(ControlsSliderText, WritesTheShortestNumber) {
    EXPECT_EQ(sliderValueText(50), "50");
    // Rounding comes before the trailing zeros are dropped, so this gives 50 and not 50.000.
    EXPECT_EQ(sliderValueText(49.99995), "50");
    EXPECT_EQ(sliderValueText(100.0 / 3), "33.333");
    EXPECT_EQ(sliderValueText(0.5), "0.5");
    // A small negative number rounds to zero and must lose its sign as well, or the label would
    // read -0.
    EXPECT_EQ(sliderValueText(-0.00001), "0");
}

} // namespace
} // namespace toolkit
