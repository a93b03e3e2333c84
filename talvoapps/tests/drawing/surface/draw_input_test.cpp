// Pointer input on a drawing surface: which pointer draws, pans or fills, the live stroke's points,
// widths and opacities, taps and double taps, the pinch, the canvas fit, and the bucket fill.

#include "talvoapps/src/drawing/input/draw_input.h"

#include "talvoapps/tests/drawing/draw_test_support.h"

#include "base/loop.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace talvoapps {
namespace {

using toolkit::PointerDeviceKind;
using toolkit::PointerEventKind;

// Drives a drawing surface with made-up pointer events and commands, then checks its live stroke,
// finished ops, view and published readings. Tests on the fixture mount a surface, pass events
// through the host one at a time and look at the state in between. The order, distance and time
// stamps of the events matter, because they decide whether a gesture draws, pans, pinches, fills
// or counts as a double tap. Two tests do without the fixture: one calls DrawInput's static
// functions on plain numbers, the other lays out a surface in a host of its own.
class DrawInputTest : public DrawSurfaceTest {
protected:
    // The time comes from ms, not from a clock, so tests that depend on timing must pass it. With
    // range left at 0 the event carries no usable pressure, whatever pressure says.
    void send(PointerEventKind kind, int pointer, toolkit::Offset at, double ms = 0,
              PointerDeviceKind device = PointerDeviceKind::touch, double pressure = 0, double range = 0) {
        toolkit::PointerEvent event;
        event.kind = kind;
        event.pointer = pointer;
        event.deviceKind = device;
        event.buttons = kind == PointerEventKind::up ? 0 : 1;
        event.position = event.localPosition = at;
        event.timeStamp = std::chrono::microseconds(std::int64_t(ms * 1000));
        event.pressure = pressure;
        event.pressureMax = range;
        host_.dispatchPointer(event);
    }
    static DrawAttributes pad(DrawAttributes more = {}) {
        DrawAttributes attrs = {{"id", "pad"}, {"toolbar", "false"}};
        // Assigning by key lets the caller's value replace a default, so a test can turn the
        // toolbar back on.
        for (auto& [k, v] : more) attrs[k] = v;
        return attrs;
    }
};

TEST_F(DrawInputTest, ASecondFingerTurnsTheGestureIntoAPan) {
    DrawSurfaceState& surface = show(pad());
    send(PointerEventKind::down, 1, {10, 10});
    send(PointerEventKind::move, 1, {30, 30});
    EXPECT_TRUE(surface.liveStroke());
    send(PointerEventKind::down, 2, {100, 100});
    // The second finger drops the unfinished stroke, and lifting it again does not bring drawing
    // back for the first finger.
    EXPECT_FALSE(surface.liveStroke());
    send(PointerEventKind::up, 2, {100, 100});
    send(PointerEventKind::move, 1, {60, 60});
    EXPECT_FALSE(surface.liveStroke());
    send(PointerEventKind::up, 1, {60, 60});
    // The one snapshot is the starting state, so the dropped stroke left no step to undo.
    EXPECT_EQ(surface.snapshotCount(), 1u);
    // With both fingers up the next gesture starts afresh and draws again.
    stroke({{10, 10}, {40, 40}});
    EXPECT_EQ(surface.ops().size(), 1u);
}

TEST_F(DrawInputTest, AStylusTakesOverFromAFinger) {
    DrawSurfaceState& surface = show(pad());
    send(PointerEventKind::down, 1, {10, 10});
    send(PointerEventKind::move, 1, {30, 30});
    send(PointerEventKind::down, 7, {200, 200}, 0, PointerDeviceKind::stylus);
    send(PointerEventKind::move, 7, {220, 220}, 5, PointerDeviceKind::stylus);
    // The finger no longer draws, and a finger down beside the stylus is ignored.
    send(PointerEventKind::move, 1, {50, 50});
    send(PointerEventKind::up, 7, {220, 220}, 10, PointerDeviceKind::stylus);
    send(PointerEventKind::up, 1, {50, 50});
    ASSERT_EQ(surface.ops().size(), 1u);
    // The only op starts where the stylus went down, which shows that the finger's stroke from
    // 10,10 was dropped and not finished.
    EXPECT_EQ(dynamic_cast<const DrawStroke&>(*surface.ops()[0]).points.front(), (toolkit::Offset{200, 200}));
}

TEST_F(DrawInputTest, PointsFollowSmoothingTheSmallestStepAndPressure) {
    DrawSurfaceState& surface = show(pad({{"pen-smoothing", "1"}, {"pen-dynamics", "fountain"}, {"pen-width", "10"}}));
    send(PointerEventKind::down, 1, {0, 0});
    send(PointerEventKind::move, 1, {100, 0}, 16);
    // The pointer itself moves only 0.2 here, but the smoothed point still has far to go: 10 +
    // (100.2 - 10) / 10 = 19.02.
    send(PointerEventKind::move, 1, {100.2, 0}, 32);
    send(PointerEventKind::move, 1, {std::nan(""), 0}, 40);
    // This reference is read before the up event below, which ends the live stroke.
    const DrawStroke& live = *surface.liveStroke();
    // Each point goes a tenth of the way to the pointer; the move that is not a number is dropped.
    ASSERT_EQ(live.points.size(), 3u);
    EXPECT_DOUBLE_EQ(live.points[1].dx, 10);
    EXPECT_NEAR(live.points[2].dx, 19.02, 1e-9);
    ASSERT_TRUE(live.widths);
    EXPECT_DOUBLE_EQ(live.widths->front(), 17.5); // a fountain stroke starts at its widest
    EXPECT_LT(live.widths->back(), 17.5);
    send(PointerEventKind::up, 1, {100, 0}, 48);
    EXPECT_EQ(reading("pad", "event"), base::Value("stroke"));
}

TEST(DrawInput, WidthsAndOpacitiesFromPressure) {
    DrawToolSettings tools;
    tools.penWidth = 10;
    // Half pressure gives the pen's own width; with no pressure reading at all the stroke gets
    // 1.75 times that width.
    EXPECT_DOUBLE_EQ(DrawInput::dynWidth(tools, 0.5, 0), 10);
    EXPECT_DOUBLE_EQ(DrawInput::dynWidth(tools, std::nullopt, 0), 17.5);
    tools.penWidthMin = 20; // above the maximum: the bounds are swapped
    tools.penWidthMax = 4;
    EXPECT_DOUBLE_EQ(DrawInput::dynWidth(tools, 0, 0), 4);
    EXPECT_DOUBLE_EQ(DrawInput::dynWidth(tools, 1, 0), 20);
    // The first argument is the opacity at no pressure and the rest is scaled by pressure: 0.5 +
    // 0.5 * 0.2 = 0.6. Without a reading the ink is fully opaque.
    EXPECT_DOUBLE_EQ(DrawInput::pressureOpacity(0.5, 0.2), 0.6);
    EXPECT_DOUBLE_EQ(DrawInput::pressureOpacity(0.5, std::nullopt), 1);
    toolkit::PointerEvent event;
    event.pressure = 3;
    event.pressureMax = 2;
    // 3 out of 2 would be 1.5, so the result is held at 1.
    EXPECT_EQ(DrawInput::devicePressure(event), 1.0);
    event.pressureMax = 0;
    // A range of 0 means the device reports no pressure, which must stay distinct from a pressure
    // of zero.
    EXPECT_EQ(DrawInput::devicePressure(event), std::nullopt);
    // In degrees, with a tolerance of 5: 87 is 3 from a quarter turn and snaps, 80 is 10 away and
    // stays. -178 snaps to 180 rather than -180, and 190 is wrapped to -170.
    const std::pair<double, double> snaps[] = {{87, 90}, {80, 80}, {-178, 180}, {190, -170}};
    for (auto [turn, snapped] : snaps)
        EXPECT_NEAR(DrawInput::snapAngle(turn * std::numbers::pi / 180, 5) * 180 / std::numbers::pi, snapped, 1e-9)
            << turn;
    // A tolerance of 0 turns snapping off.
    EXPECT_NEAR(DrawInput::snapAngle(87 * std::numbers::pi / 180, 0) * 180 / std::numbers::pi, 87, 1e-9);
}

TEST_F(DrawInputTest, TwoQuickTapsZoomAndSlowOrFarTapsDrawDots) {
    DrawSurfaceState& surface = show(pad({{"double-tap", "3"}}));
    auto tap = [&](toolkit::Offset at, double ms) {
        send(PointerEventKind::down, 1, at, ms);
        send(PointerEventKind::up, 1, at, ms + 20);
    };
    tap({100, 100}, 0);
    tap({100, 100}, 301); // 301 ms after the first: a new first tap
    tap({200, 100}, 500); // 21 px and more away: a new first tap too
    // The last tap may still be waiting for a partner, so its dot need not exist yet; pumping past
    // the waiting time settles it.
    EXPECT_TRUE(surface.ops().size() <= 2u);
    host_.pump(std::chrono::milliseconds(301));
    EXPECT_EQ(surface.ops().size(), 3u);
    EXPECT_EQ(surface.view().zoom, 1);
    tap({100, 100}, 2000);
    // 5 px and 100 ms from the tap before, so the two make a double tap and zoom to the value of
    // the attribute.
    tap({105, 100}, 2100);
    EXPECT_EQ(surface.view().zoom, 3);
    // Waiting again proves that neither tap of the pair leaves a late dot.
    host_.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(surface.ops().size(), 3u);
}

TEST_F(DrawInputTest, APinchZoomsWithinItsLimitsAndRotatesWithSnapping) {
    DrawSurfaceState& surface = show(pad({{"rotate", "true"}}));
    command("pad", "zoom", "5");
    send(PointerEventKind::down, 1, {150, 200});
    send(PointerEventKind::down, 2, {250, 200});
    send(PointerEventKind::move, 1, {149, 200});
    send(PointerEventKind::move, 1, {100, 200});
    send(PointerEventKind::move, 2, {300, 200});
    // The fingers went from 100 to 200 apart, which doubles the zoom of 5 to 10, and the limit
    // cuts that to 8.
    EXPECT_EQ(surface.view().zoom, 8);
    // Turning the fingers by 87° about their middle snaps to a quarter turn.
    double a = 87 * std::numbers::pi / 180;
    // The fingers move one at a time, so only after both moves do they lie opposite each other
    // around 200,200, turned by the full 87°.
    send(PointerEventKind::move, 2, {200 + 100 * std::cos(a), 200 + 100 * std::sin(a)});
    send(PointerEventKind::move, 1, {200 - 100 * std::cos(a), 200 - 100 * std::sin(a)});
    EXPECT_NEAR(surface.view().rotation, std::numbers::pi / 2, 1e-9);
    send(PointerEventKind::up, 1, {0, 0});
    send(PointerEventKind::up, 2, {0, 0});
    EXPECT_TRUE(surface.ops().empty());
}

TEST(DrawCanvasFit, ARasterCanvasIsFittedAndCentred) {
    toolkit::HeadlessHost host({800, 800}, 1);
    DrawSurfaceArgs args;
    args.attributes = {{"canvas-width", "400"}, {"canvas-height", "300"}, {"toolbar", "false"}};
    host.pumpWidget(DrawSurface::make(std::move(args)));
    host.pumpFrame();
    auto found = toolkit::find::byType<DrawSurface>(host);
    ASSERT_FALSE(found.empty());
    auto& surface =
        *dynamic_cast<DrawSurfaceState*>(static_cast<toolkit::StatefulElement*>(found.front().element)->state());
    // The width allows 800 / 400 = 2 and the height 800 / 300 = 2.67; the smaller wins. The canvas
    // is then 600 high, and half of the 200 left over goes above it.
    EXPECT_EQ(surface.view().fitScale, 2);
    EXPECT_EQ(surface.view().fitOffset, (toolkit::Offset{0, 100}));
    // Unmounts the surface while its host still exists.
    host.pumpWidget(toolkit::SizedBox::shrink());
}

TEST_F(DrawInputTest, ReadingsOfLayersThatDoNotExistAndOfTheView) {
    show(pad({{"layers", "2"}}));
    // Only two layers exist, yet a higher number still answers with the default name and counts as
    // visible.
    EXPECT_EQ(reading("pad", "layer.8.name"), base::Value("Layer 8"));
    EXPECT_EQ(reading("pad", "layer.8.visible"), base::Value(true));
    command("pad", "zoom", "2.345");
    // The reading is rounded to two decimals.
    EXPECT_EQ(reading("pad", "zoom"), base::Value(2.35));
    std::optional<base::Value> x = reading("pad", "x");
    // A pan needs exactly two numbers, so this and the next command must leave the view where it
    // is.
    command("pad", "pan", "10,20,30");
    command("pad", "pan", "10,x");
    EXPECT_EQ(reading("pad", "x"), x);
    command("pad", "pan", "-10,0");
    EXPECT_NE(reading("pad", "x"), x);
}

TEST_F(DrawInputTest, AFillPressThatWandersIsCancelled) {
    DrawSurfaceState& surface = show(pad({{"tool", "fill"}}));
    send(PointerEventKind::down, 1, {50, 50});
    send(PointerEventKind::move, 1, {60, 50});
    send(PointerEventKind::up, 1, {60, 50});
    // The condition is never true, so the loop runs for its whole limit and a fill that was
    // started by mistake would have time to land.
    base::Loop::runUntil([] { return false; }, 50);
    EXPECT_TRUE(surface.ops().empty());
    send(PointerEventKind::down, 1, {50, 50});
    // 5 px of drift still counts as a press, while the 10 px above cancelled it.
    send(PointerEventKind::move, 1, {55, 50});
    send(PointerEventKind::up, 1, {55, 50});
    ASSERT_TRUE(waitFor([&] { return surface.ops().size() == 1; }));
    EXPECT_EQ(reading("pad", "event"), base::Value("fill"));
}

TEST_F(DrawInputTest, AFillOnAFreeCanvasIsMadeAtTheExportScale) {
    host_.pumpWidget(toolkit::Align::make(
        {.alignment = toolkit::Alignment::topLeft(),
         .child = toolkit::SizedBox::make(
             {.width = 100, .height = 100, .child = DrawSurface::make({.attributes = pad({{"tool", "fill"}})})})}));
    host_.pumpFrame();
    DrawSurfaceState& surface = state();
    send(PointerEventKind::down, 1, {50, 50});
    send(PointerEventKind::up, 1, {50, 50});
    ASSERT_TRUE(waitFor([&] { return surface.ops().size() == 1; }));
    const auto& fill = dynamic_cast<const DrawBitmapOp&>(*surface.ops()[0]);
    // 100 canvas units become 200 pixels, a scale of 2, while the op's rectangle stays in canvas
    // units.
    EXPECT_EQ(fill.image->width(), 200);
    EXPECT_EQ(fill.image->height(), 200);
    EXPECT_EQ(fill.rect, toolkit::Rect::fromLTWH(0, 0, 100, 100));
}

TEST_F(DrawInputTest, ALockedLayerIsNeverDrawnOn) {
    // The empty value still locks the layer: the presence of the attribute is what counts.
    DrawSurfaceState& surface = show(pad(), {{{"id", "ink"}, {"locked", ""}}});
    stroke({{10, 10}, {50, 50}});
    EXPECT_TRUE(surface.ops().empty());
}

} // namespace
} // namespace talvoapps
