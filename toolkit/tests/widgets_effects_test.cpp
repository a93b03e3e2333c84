/*
 * Checks effect widgets by what they do to a small coloured child: which pixels they leave, when
 * they paint again and where they can be hit. The tests are tables of cases, and each case gets a
 * fresh HeadlessHost so that no tree or paint carries over from the one before. A case pumps its
 * widget first and then reads the rendered image, a paint counter or a tap counter. The child sits
 * at a known place, which makes the probe points plain view coordinates.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace toolkit {
namespace {

// Each effect around a 40×40 red square at the top left of a 100×100 view, probed by pixel.
TEST(EffectWidgets, PaintWhatTheirArgumentsSay) {
    struct Case {
        const char* name;
        std::function<WidgetPtr(WidgetPtr)> wrap;
        Offset probe;
        int expectedAlpha; // of the probed pixel, ±2
    };
    // Half a turn maps the square onto itself when it turns about its own centre. Turned about its
    // top left corner it would leave the view, and the probe at (20, 20) would find nothing.
    const double pi = std::acos(-1.0);
    // The clip probes lie just outside the curve. For the oval, (2, 2) is about 25 pixels from the
    // centre at (20, 20), beyond the radius of 20. For the rounded corner, (1, 1) is about 20
    // pixels from the arc's centre at (15, 15), beyond its radius of 15. Half of 255 is 127.5,
    // hence 128 with a tolerance.
    std::vector<Case> cases = {
        {"plain", [](WidgetPtr w) { return w; }, {20, 20}, 255},
        {"half opacity", [](WidgetPtr w) { return Opacity::make({.opacity = 0.5, .child = w}); }, {20, 20}, 128},
        {"oval clip corner", [](WidgetPtr w) { return ClipOval::make({.child = w}); }, {2, 2}, 0},
        {"oval clip centre", [](WidgetPtr w) { return ClipOval::make({.child = w}); }, {20, 20}, 255},
        {"rounded clip corner",
         [](WidgetPtr w) { return ClipRRect::make({.borderRadius = BorderRadius::circular(15), .child = w}); },
         {1, 1},
         0},
        {"translated away",
         [](WidgetPtr w) {
             // The square now covers 50 to 90 on both axes, so its old place is empty; the next
             // case probes the new one.
             return Transform::translate({50, 50}, w);
         },
         {20, 20},
         0},
        {"translated here",
         [](WidgetPtr w) {
             return Transform::translate({50, 50}, w);
         },
         {70, 70},
         255},
        {"rotated half a turn", [pi](WidgetPtr w) { return Transform::rotate(pi, w); }, {20, 20}, 255},
        {"offstage", [](WidgetPtr w) { return Offstage::make({.child = w}); }, {20, 20}, 0},
        {"filtered to transparent",
         [](WidgetPtr w) {
             ColorMatrix clear;
             // With five entries to a row, index 18 is 3 × 5 + 3: the fourth row's factor for the
             // fourth channel.
             clear.m[18] = 0; // alpha row: nothing of the source alpha
             return ColorFiltered::make({.colorFilter = clear, .child = w});
         },
         {20, 20},
         0},
    };
    for (const auto& c : cases) {
        HeadlessHost host({100, 100});
        WidgetPtr square = ColoredBox::make({.color = Color(0xffff0000), .child = SizedBox::square(40)});
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = c.wrap(square)}));
        Image frame = host.renderToImage();
        ASSERT_FALSE(frame.isNull()) << c.name;
        // The pixel is packed with alpha in its top byte, so the shift drops the three colour
        // channels.
        int alpha = static_cast<int>(frame.pixel(static_cast<int>(c.probe.dx), static_cast<int>(c.probe.dy)) >> 24);
        EXPECT_NEAR(alpha, c.expectedAlpha, 2) << c.name;
    }
}

// An effect built again with the same arguments (as a parent's rebuild does at every frame)
// paints nothing again; with an argument changed, it repaints what it holds.
TEST(EffectWidgets, ARebuildWithTheSameArgumentsPaintsNothingAgain) {
    // A new painter is made for each build, so the count lives outside it and is shared. Since
    // shouldRepaint returns false, swapping one painter for the next asks for no paint, and a
    // higher count points to the effect around it.
    class CountingPainter final : public CustomPainter {
    public:
        explicit CountingPainter(std::shared_ptr<int> paints) : paints_(std::move(paints)) {}
        void paint(Canvas&, Size) const override { ++*paints_; }
        bool shouldRepaint(const CustomPainter&) const override { return false; }

    private:
        std::shared_ptr<int> paints_;
    };
    struct Case {
        const char* name;
        std::function<WidgetPtr(WidgetPtr, bool changed)> wrap;
    };
    const std::vector<Case> cases = {
        {"rounded clip",
         [](WidgetPtr w, bool changed) {
             return ClipRRect::make({.borderRadius = BorderRadius::circular(changed ? 12 : 8), .child = w});
         }},
        {"plain clip",
         [](WidgetPtr w, bool changed) {
             return ClipRect::make({.clipBehavior = changed ? Clip::antiAlias : Clip::hardEdge, .child = w});
         }},
        {"fitted box",
         [](WidgetPtr w, bool changed) {
             return FittedBox::make(
                 {.alignment = changed ? Alignment::topLeft() : Alignment::center(), .child = SizedBox::square(20, w)});
         }},
    };
    for (const auto& c : cases) {
        HeadlessHost host({100, 100});
        auto paints = std::make_shared<int>(0);
        // Builds the whole tree from new widget objects each time, so an effect can tell that
        // nothing changed from its arguments but not from the identity of its widget.
        auto frame = [&](bool changed) {
            WidgetPtr counted =
                CustomPaint::make({.painter = std::make_shared<CountingPainter>(paints), .child = SizedBox::expand()});
            host.pumpWidget(Center::make({.child = SizedBox::square(60, c.wrap(counted, changed))}));
        };
        frame(false);
        const int first = *paints;
        // Without a first paint the equality below would hold for a child that is never painted.
        EXPECT_GE(first, 1) << c.name;
        frame(false);
        EXPECT_EQ(*paints, first) << c.name;
        frame(true);
        EXPECT_GT(*paints, first) << c.name;
    }
}

// A 60×20 bar, red for its first 40 pixels and blue for the rest, turned by quarter turns: it
// lays out round the turn, paints turned, and is hit where it is painted.
TEST(EffectWidgets, ARotatedBoxLaysOutPaintsAndIsHitRoundTheTurn) {
    struct Case {
        int quarterTurns;
        Size size;
        Offset red;  // a point painted red
        Offset blue; // a point painted blue
    };
    // One clockwise turn stands the bar upright with its start on top: red fills y from 0 to 40
    // and blue from 40 to 60. Two turns put blue at x from 0 to 20. Minus one must match three, so
    // negative turns wrap round.
    const Case cases[] = {
        {0, {60, 20}, {10, 10}, {50, 10}},
        {3, {20, 60}, {10, 50}, {10, 10}}, // counter-clockwise: the bar's start at
                                           // the bottom
        {-1, {20, 60}, {10, 50}, {10, 10}},
        {1, {20, 60}, {10, 10}, {10, 50}},
        {2, {60, 20}, {50, 10}, {10, 10}},
    };
    for (const Case& c : cases) {
        // Declared before the bar and the host, so the tap callback's reference stays valid as
        // long as they live.
        int blueTaps = 0;
        WidgetPtr bar = Row::make(
            {.mainAxisSize = MainAxisSize::min,
             .children = {
                 ColoredBox::make({.color = Color(0xffff0000), .child = SizedBox::make({.width = 40, .height = 20})}),
                 GestureDetector::make(
                     {.onTap = [&] { ++blueTaps; },
                      .child = ColoredBox::make(
                          {.color = Color(0xff0000ff), .child = SizedBox::make({.width = 20, .height = 20})})}),
             }});
        HeadlessHost host({100, 100});
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(),
                                     .child = RotatedBox::make({.quarterTurns = c.quarterTurns, .child = bar})}));
        auto boxes = find::byType<RotatedBox>(host);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.front().rect.size(), c.size) << c.quarterTurns;
        Image frame = host.renderToImage();
        auto pixel = [&](Offset at) { return frame.pixel(static_cast<int>(at.dx), static_cast<int>(at.dy)); };
        EXPECT_EQ(pixel(c.red), 0xffff0000u) << c.quarterTurns;
        EXPECT_EQ(pixel(c.blue), 0xff0000ffu) << c.quarterTurns;
        // Red is tapped first, while the count is still 0, so a hit area left unturned would show
        // up as an early tap on blue.
        host.tapAt(c.red);
        EXPECT_EQ(blueTaps, 0) << c.quarterTurns;
        host.tapAt(c.blue);
        EXPECT_EQ(blueTaps, 1) << c.quarterTurns;
    }
}

} // namespace
} // namespace toolkit
