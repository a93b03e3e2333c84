/*
 * Drives gesture recognizers with synthetic pointer events on a fake clock and checks which
 * callbacks fire, in what order and with what numbers. The harness-based tests fill `recognizers`
 * before the first down, because the root listener offers a down to whatever the list holds at
 * that moment. Recognizers that share a pointer compete for it; the tap, double-tap and long-press
 * tests compare the words their callbacks left in `log`. Time passes through wait() alone, so
 * timeouts can be checked to the millisecond. The velocity tracker is fed directly, without
 * events.
 */
#include "gestures_test_support.h"

#include "toolkit/gestures/double_tap.h"
#include "toolkit/gestures/drag.h"
#include "toolkit/gestures/long_press.h"
#include "toolkit/gestures/scale.h"
#include "toolkit/gestures/tap.h"

#include <cmath>
#include <numbers>

namespace toolkit::testing {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// --- tap against a vertical drag -------------------------------------------------------------

struct TapDragCase {
    // Becomes part of the generated test name, so it must be unique in the suite and hold just
    // letters, digits and underscores.
    const char* name;
    std::chrono::milliseconds holdBeforeMove;
    // Zero means the pointer stays put: the test then sends no move at all.
    Offset moveBy; // first move, then 10 px further along it
    Words expected;
};

class TapVersusDrag : public GestureHarness, public ::testing::WithParamInterface<TapDragCase> {};

// Both recognizers follow pointer 1 and the words tell who won. A tap beaten before it announced
// its down stays silent; a beaten drag reports a cancel.
TEST_P(TapVersusDrag, ArenaPicksOneWinner) {
    const TapDragCase& c = GetParam();
    // `recognizers` keeps bare pointers to these locals, so no event may be sent once the body has
    // returned.
    TapGestureRecognizer tap;
    tap.onTapDown = [this](const TapDownDetails&) { log.push_back("tapDown"); };
    tap.onTapUp = [this](const TapUpDetails&) { log.push_back("tapUp"); };
    tap.onTap = note("tap");
    tap.onTapCancel = note("tapCancel");
    VerticalDragGestureRecognizer drag;
    drag.onStart = [this](const DragStartDetails&) { log.push_back("dragStart"); };
    drag.onUpdate = [this](const DragUpdateDetails& d) {
        // Rounded to a whole number to give an exact word: a delta of 30.0 logs "dragUpdate 30".
        log.push_back("dragUpdate " + std::to_string(int(std::lround(*d.primaryDelta))));
    };
    drag.onEnd = [this](const DragEndDetails&) { log.push_back("dragEnd"); };
    drag.onCancel = note("dragCancel");
    // The order matters: the listener offers the down in list order, and the expected words rely
    // on the tap seeing each event before the drag.
    recognizers = {&tap, &drag};

    Offset start{100, 100};
    down(1, start);
    wait(c.holdBeforeMove);
    // Also guards the division below, as a zero offset has no direction to scale.
    if (c.moveBy != Offset::zero()) {
        move(1, start + c.moveBy);
        // Unit vector times 10: {0, 30} / 30 * 10 = {0, 10}, so the pointer goes from y = 100 to
        // 130 and then 140.
        Offset further = c.moveBy / c.moveBy.distance() * 10;
        move(1, start + c.moveBy + further);
        // Released where the last move ended, so the up adds no movement of its own.
        up(1, start + c.moveBy + further);
    } else {
        up(1, start);
    }
    EXPECT_EQ(log, c.expected);
}

// Without a hold the tap keeps its down back until the release decides for it. That is why "still"
// logs tapDown right before tapUp, and "pastSlop" logs no tapDown.
INSTANTIATE_TEST_SUITE_P(
    Gestures, TapVersusDrag,
    ::testing::Values(TapDragCase{"still", 0ms, {0, 0}, {"tapDown", "tapUp", "tap", "dragCancel"}},
                      // 5 + 10 px: inside the 18 px slop for both.
                      TapDragCase{"smallMove", 0ms, {0, 5}, {"tapDown", "tapUp", "tap", "dragCancel"}},
                      // The tap sees the move first and gives up, so the drag starts where the pointer went
                      // down and its first update carries the whole move.
                      TapDragCase{"pastSlop", 0ms, {0, 30}, {"dragStart", "dragUpdate 30", "dragUpdate 10", "dragEnd"}},
                      // After the press timeout the tap has announced its down, so it must cancel it.
                      TapDragCase{"pastSlopAfterPress",
                                  150ms,
                                  {0, 30},
                                  {"tapDown", "tapCancel", "dragStart", "dragUpdate 30", "dragUpdate 10", "dragEnd"}},
                      // The tap gives up past its slop; the drag is the last one standing and wins, but a
                      // purely horizontal move gives it nothing to report.
                      TapDragCase{"horizontal", 0ms, {30, 0}, {"dragStart", "dragEnd"}}),
    [](const auto& info) { return std::string(info.param.name); });

// onTap is set as well, so a secondary press that was mistaken for a primary one would show up as
// "tap".
TEST_F(GestureHarness, SecondaryButtonGivesSecondaryTapOnly) {
    TapGestureRecognizer tap;
    tap.onTap = note("tap");
    tap.onSecondaryTap = note("secondaryTap");
    recognizers = {&tap};
    deviceKind = PointerDeviceKind::mouse;
    down(1, {10, 10}, kSecondaryButton);
    up(1, {10, 10});
    down(2, {10, 10}, kTertiaryButton); // no callbacks for the middle button: not even tracked
    up(2, {10, 10});
    EXPECT_EQ(log, Words{"secondaryTap"});
}

// --- double tap against tap ------------------------------------------------------------------

class DoubleTapTest : public GestureHarness {
protected:
    // Both recognizers are offered the same downs, so a finished tap has to wait until the double
    // tap either wins or gives up.
    DoubleTapTest() {
        tap.onTap = note("tap");
        doubleTap.onDoubleTap = note("doubleTap");
        recognizers = {&tap, &doubleTap};
    }
    // The clock stands still between down and up, so gaps between taps come from the tests' own
    // wait() calls.
    void tapAt(int pointer, Offset p) {
        down(pointer, p);
        up(pointer, p);
    }
    // As members of the derived class these are destroyed before the harness's binding and clock.
    TapGestureRecognizer tap;
    DoubleTapGestureRecognizer doubleTap;
};

// Pins the timeout from both sides: nothing at 299 ms, the tap at exactly 300 ms.
TEST_F(DoubleTapTest, SingleTapWaitsForTheDoubleTapTimeout) {
    tapAt(1, {50, 50});
    wait(299ms);
    EXPECT_TRUE(log.empty());
    wait(1ms);
    EXPECT_EQ(log, Words{"tap"});
}

TEST_F(DoubleTapTest, SecondTapInTimeMakesADoubleTapAndNoTap) {
    tapAt(1, {50, 50});
    wait(200ms);
    // About 11 px from the first tap: the two need not hit the same spot to count as a pair.
    tapAt(2, {60, 55});
    // Runs well past the timeout, so a stray late "tap" would be caught.
    wait(1s);
    EXPECT_EQ(log, Words{"doubleTap"});
}

// 350 ms is past the 300 ms timeout, so the first tap is settled before the second down. The
// second tap then starts a wait of its own, hence the second wait().
TEST_F(DoubleTapTest, SlowSecondTapIsTwoTaps) {
    tapAt(1, {50, 50});
    wait(350ms);
    tapAt(2, {50, 50});
    wait(350ms);
    EXPECT_EQ(log, (Words{"tap", "tap"}));
}

TEST_F(DoubleTapTest, WithoutDoubleTapRecognizerTapIsImmediate) {
    // Replacing the list before the first down is enough: the double tap never hears of the
    // pointer and there is nothing to wait for.
    recognizers = {&tap};
    tapAt(1, {50, 50});
    EXPECT_EQ(log, Words{"tap"});
}

// --- long press -------------------------------------------------------------------------------

struct LongPressCase {
    const char* name;
    // Offset from the down point; zero sends no move.
    Offset moveAt200ms;
    bool withTap;
    // The whole log 1 ms before the timeout, and below it the whole log at the timeout, including
    // the earlier words.
    Words at499;
    Words at500;
};

class LongPressTest : public GestureHarness, public ::testing::WithParamInterface<LongPressCase> {};

// The waits add up to the timeout: 200 + 299 = 499 ms, then 1 ms more. The move comes early, so a
// press that has been given up must also stay quiet when the timeout passes.
TEST_P(LongPressTest, FiresAtTimeoutUnlessMoved) {
    const LongPressCase& c = GetParam();
    LongPressGestureRecognizer longPress;
    longPress.onLongPress = note("longPress");
    longPress.onLongPressCancel = note("longPressCancel");
    TapGestureRecognizer tap;
    tap.onTap = note("tap");
    tap.onTapCancel = note("tapCancel");
    tap.onTapDown = [this](const TapDownDetails&) { log.push_back("tapDown"); };
    recognizers = {&longPress};
    if (c.withTap) recognizers.push_back(&tap);

    down(1, {200, 200});
    wait(200ms);
    if (c.moveAt200ms != Offset::zero()) move(1, Offset{200, 200} + c.moveAt200ms);
    wait(299ms);
    EXPECT_EQ(log, c.at499);
    wait(1ms);
    EXPECT_EQ(log, c.at500);
    // Ends the pointer where it last was; the log is not checked after this.
    up(1, Offset{200, 200} + c.moveAt200ms);
}

// {10, 10} is about 14.1 px away and keeps the press alive, while 20 px ends it at once. In
// "beatsTap" the tap has already announced its down by 499 ms, so losing at 500 ms makes it cancel
// before the long press reports.
INSTANTIATE_TEST_SUITE_P(
    Gestures, LongPressTest,
    ::testing::Values(LongPressCase{"held", {0, 0}, false, {}, {"longPress"}},
                      LongPressCase{"withinSlop", {10, 10}, false, {}, {"longPress"}},
                      LongPressCase{"movedAway", {20, 0}, false, {"longPressCancel"}, {"longPressCancel"}},
                      LongPressCase{"beatsTap", {0, 0}, true, {"tapDown"}, {"tapDown", "tapCancel", "longPress"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GestureHarness, QuickTapBeatsLongPress) {
    LongPressGestureRecognizer longPress;
    longPress.onLongPress = note("longPress");
    TapGestureRecognizer tap;
    tap.onTap = note("tap");
    recognizers = {&longPress, &tap};
    down(1, {10, 10});
    wait(50ms);
    up(1, {10, 10});
    // Passes the 500 ms at which the long press would have fired, to show that losing to the tap
    // also stopped its timer.
    wait(1s);
    EXPECT_EQ(log, Words{"tap"});
}

// --- fling velocity ---------------------------------------------------------------------------

struct FlingCase {
    const char* name;
    double stepPx; // per move, downwards
    std::chrono::milliseconds stepTime;
    std::chrono::milliseconds pauseBeforeUp;
    double expectedVelocity; // px/s along the drag
};

class FlingTest : public GestureHarness, public ::testing::WithParamInterface<FlingCase> {};

// Moves the pointer at an even pace and reads the velocity handed to onEnd. The clock's time
// stamps on the events are what turns distance into speed.
TEST_P(FlingTest, EndVelocityComesFromRecentMoves) {
    const FlingCase& c = GetParam();
    VerticalDragGestureRecognizer drag;
    std::optional<DragEndDetails> end;
    drag.onEnd = [&end](const DragEndDetails& d) { end = d; };
    recognizers = {&drag};
    Offset p{100, 20};
    down(1, p);
    for (int i = 0; i < 12; ++i) {
        // Advancing before each move gives each sample its own time stamp, the first one stepTime
        // after the down.
        wait(c.stepTime);
        p.dy += c.stepPx;
        move(1, p);
    }
    // The up is stamped after the pause, which is how the recognizer can tell that the finger
    // rested.
    wait(c.pauseBeforeUp);
    up(1, p);
    ASSERT_TRUE(end.has_value());
    // The absolute part keeps the tolerance above zero when 0 is expected; at 2000 px/s the
    // relative part allows 0.002.
    EXPECT_NEAR(*end->primaryVelocity, c.expectedVelocity, 1e-6 + c.expectedVelocity * 1e-6);
    EXPECT_EQ(end->velocity.pixelsPerSecond.dx, 0);
}

// Speed is stepPx / stepTime: 20 px in 10 ms gives 2000 px/s, and 200 px in 10 ms gives 20000,
// which is capped at 8000.
INSTANTIATE_TEST_SUITE_P(Gestures, FlingTest,
                         ::testing::Values(FlingCase{"steady", 20, 10ms, 0ms, 2000},
                                           FlingCase{"clampedToMaximum", 200, 10ms, 0ms, 8000},
                                           // Slow: 1 px per 25 ms = 40 px/s, below the fling minimum (and a
                                           // long first leg to get past the slop).
                                           FlingCase{"tooSlow", 2, 50ms, 0ms, 0},
                                           // A pause longer than 40 ms means the finger had stopped.
                                           FlingCase{"pausedBeforeRelease", 20, 10ms, 60ms, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VelocityTrackerTest, QuadraticFitGivesSlopeAtNewestSample) {
    // x(t) = 3000 t + 20000 t² over the last 80 ms, newest sample at t = 0.08 s:
    // v = 3000 + 40000 · 0.08 = 6200 px/s. y stays still.
    VelocityTracker tracker;
    // Eleven samples lying exactly on the curve, so a quadratic fit leaves no residual and the
    // tolerance can be tight.
    for (int ms = 0; ms <= 80; ms += 8) {
        double t = ms / 1000.0;
        tracker.addPosition(std::chrono::milliseconds(ms), Offset{3000 * t + 20000 * t * t, 7});
    }
    Velocity v = tracker.getVelocity();
    EXPECT_NEAR(v.pixelsPerSecond.dx, 6200, 1e-6);
    EXPECT_NEAR(v.pixelsPerSecond.dy, 0, 1e-9);
}

// --- scale ------------------------------------------------------------------------------------

struct ScaleCase {
    const char* name;
    Offset secondTo; // pointer 2 starts at (300, 200); pointer 1 stays at (100, 200)
    // Distance between the pointers relative to the 200 px they start with.
    double scale;
    // Radians, positive when the line from pointer 1 to pointer 2 turns from rightwards to
    // downwards.
    double rotation;
    Offset focal;
};

class ScaleTest : public GestureHarness, public ::testing::WithParamInterface<ScaleCase> {};

// The results are measured from where both pointers landed, not from where the gesture was
// accepted. For "spreadTwice" the distances are 200, 300 at the midpoint and 400 at the end: 400 /
// 200 = 2, whereas counting from the midpoint would give 1.33.
TEST_P(ScaleTest, TwoPointersGiveScaleRotationAndFocalPoint) {
    const ScaleCase& c = GetParam();
    ScaleGestureRecognizer scale;
    std::optional<ScaleUpdateDetails> last;
    bool started = false, ended = false;
    scale.onStart = [&started](const ScaleStartDetails&) { started = true; };
    scale.onUpdate = [&last](const ScaleUpdateDetails& d) { last = d; };
    scale.onEnd = [&ended](const ScaleEndDetails&) { ended = true; };
    recognizers = {&scale};
    down(1, {100, 200});
    down(2, {300, 200});
    // Two steps, so the first one passes the slop and the second one reports.
    Offset mid = Offset::lerp({300, 200}, c.secondTo, 0.5);
    move(2, mid);
    move(2, c.secondTo);
    ASSERT_TRUE(started);
    ASSERT_TRUE(last.has_value());
    EXPECT_NEAR(last->scale, c.scale, 1e-9);
    EXPECT_NEAR(last->rotation, c.rotation, 1e-9);
    EXPECT_NEAR(last->focalPoint.dx, c.focal.dx, 1e-9);
    EXPECT_NEAR(last->focalPoint.dy, c.focal.dy, 1e-9);
    EXPECT_EQ(last->pointerCount, 2);
    up(1, {100, 200});
    up(2, c.secondTo);
    // Checked after both pointers are up, so the test does not say which of the two releases ends
    // the gesture.
    EXPECT_TRUE(ended);
}

// The focal point is the mean of the two pointers: (100 + 500) / 2 = 300 for "spreadTwice". In
// "quarterTurn" the pointers end 200 px apart again, so the scale is back at 1.
INSTANTIATE_TEST_SUITE_P(Gestures, ScaleTest,
                         ::testing::Values(ScaleCase{"spreadTwice", {500, 200}, 2, 0, {300, 200}},
                                           ScaleCase{"pinchHalf", {200, 200}, 0.5, 0, {150, 200}},
                                           ScaleCase{"quarterTurn", {100, 400}, 1, std::numbers::pi / 2, {100, 300}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GestureHarness, ScaleWithOnePointerActsLikeAPan) {
    ScaleGestureRecognizer scale;
    std::vector<ScaleUpdateDetails> updates;
    scale.onUpdate = [&updates](const ScaleUpdateDetails& d) { updates.push_back(d); };
    recognizers = {&scale};
    down(1, {100, 100});
    // Alone in the arena it wins at once, so every move is an update.
    move(1, {100, 140});
    move(1, {110, 150});
    // Must stop the test on a mismatch, since the checks below index into the vector.
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].focalPointDelta, (Offset{0, 40}));
    EXPECT_EQ(updates[1].focalPointDelta, (Offset{10, 10}));
    EXPECT_EQ(updates[1].focalPoint, (Offset{110, 150}));
    // One pointer has no partner to measure a distance or an angle against, so both keep their
    // neutral values.
    EXPECT_EQ(updates[1].scale, 1);
    EXPECT_EQ(updates[1].rotation, 0);
    up(1, {110, 150});
}

} // namespace
} // namespace toolkit::testing
