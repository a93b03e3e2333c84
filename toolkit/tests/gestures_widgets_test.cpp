/*
 * Checks gesture widgets from the outside: a widget tree is mounted in a headless host, pointer
 * events are sent in, and the callbacks append words to a list that is compared at the end. The
 * usual order is setRoot, pumpFrame, then input, so that the new tree is built and laid out before
 * it is hit. Several tests mount a second tree of the same shape to see what survives a rebuild
 * and which callbacks answer afterwards. pump() with a duration lets the double-tap and long-press
 * timeouts pass.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

struct BehaviorCase {
    const char* name;
    // Varies for the front listener alone; the back one is opaque in each case.
    HitTestBehavior front;
    Words expected; // who saw the down, front first
};

class ListenerBehavior : public ::testing::TestWithParam<BehaviorCase> {};

// Two listeners of equal size are stacked and a single tap lands on both. The order of the names
// shows the order in which the hit listeners get the down.
TEST_P(ListenerBehavior, DecidesWhetherTheListenerAndWhatIsBehindItAreHit) {
    HeadlessHost host;
    Words seen;
    // Each listener wraps an empty box that is not a hit target itself, so being hit depends on
    // the listener's own behavior.
    auto listener = [&seen](const char* name, HitTestBehavior behavior) {
        return Listener::make({.onPointerDown = [&seen, name](const PointerEvent&) { seen.push_back(name); },
                               .behavior = behavior,
                               .child = SizedBox::make({.width = 100, .height = 100})});
    };
    // Later stack children lie on top, so "front" has to come second. Both boxes sit in the top
    // left corner, where (50, 50) is inside their 100 × 100 area.
    host.setRoot(Align::make({.alignment = Alignment::topLeft(),
                              .child = Stack::make({.children = {listener("back", HitTestBehavior::opaque),
                                                                 listener("front", GetParam().front)}})}));
    host.pumpFrame();
    host.tapAt({50, 50});
    EXPECT_EQ(seen, GetParam().expected);
}

// With deferToChild the front listener is missed, because its empty child is not hit. Opaque takes
// the hit and hides what is behind; translucent takes it and lets the search go on.
INSTANTIATE_TEST_SUITE_P(Gestures, ListenerBehavior,
                         ::testing::Values(BehaviorCase{"deferToChild", HitTestBehavior::deferToChild, {"back"}},
                                           BehaviorCase{"opaque", HitTestBehavior::opaque, {"front"}},
                                           BehaviorCase{
                                               "translucent", HitTestBehavior::translucent, {"front", "back"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A full-window detector with tap and double-tap callbacks that log "tap" and "double".
class TapAndDoubleTap : public ::testing::Test {
protected:
    TapAndDoubleTap() {
        host.setRoot(GestureDetector::make({.onTap = [this] { log.push_back("tap"); },
                                            .onDoubleTap = [this] { log.push_back("double"); },
                                            .behavior = HitTestBehavior::opaque}));
        host.pumpFrame();
    }
    HeadlessHost host;
    Words log;
};

// Runs both outcomes on one detector: a lone tap reported after the wait, then a pair 100 ms
// apart. The second half also shows that the recognizers are ready for a new round after the
// first.
TEST_F(TapAndDoubleTap, DoubleTapCallbackMakesTheSingleTapWait) {
    host.tapAt({10, 10});
    EXPECT_TRUE(log.empty());
    host.pump(320ms);
    EXPECT_EQ(log, Words{"tap"});
    host.tapAt({10, 10});
    host.pump(100ms);
    host.tapAt({12, 10});
    // Outlasts the double-tap timeout, so a single tap wrongly left over from the pair would
    // appear in the log.
    host.pump(400ms);
    EXPECT_EQ(log, (Words{"tap", "double"}));
}

// The second tap is 290 px away and cannot complete a pair, so the first is released without
// waiting for its timeout. The second then counts as a new first tap and has to sit out its own
// wait.
TEST_F(TapAndDoubleTap, FarSecondTapMakesTheFirstOneASingleTapAtOnce) {
    host.tapAt({10, 10});
    host.pump(100ms);
    host.tapAt({300, 10}); // beyond the 100 px double-tap slop
    EXPECT_EQ(log, Words{"tap"});
    host.pump(320ms);
    EXPECT_EQ(log, (Words{"tap", "tap"}));
}

// The closures hold their word by value, so the log tells which widget's callback answered each
// tap.
TEST(GestureDetectorWidgetTest, RebuildKeepsRecognizersButUsesTheNewCallbacks) {
    HeadlessHost host;
    Words log;
    auto detector = [&log](std::string word) {
        return GestureDetector::make(
            {.onTap = [&log, word] { log.push_back(word); }, .behavior = HitTestBehavior::opaque});
    };
    host.setRoot(detector("first"));
    host.pumpFrame();
    host.tapAt({10, 10});
    host.setRoot(detector("second"));
    // The new callbacks are expected from this frame on; the tap comes after it.
    host.pumpFrame();
    host.tapAt({10, 10});
    EXPECT_EQ(log, (Words{"first", "second"}));
}

// The detector keeps only the callbacks that are set: each must still reach its own
// recognizer, whichever others are set before and after it.
enum class Gesture { tap, secondaryTap, longPress, horizontalDrag, verticalDrag };

struct SparseCallbacksCase {
    const char* name;
    Gesture gesture;
    Words expected;
};

class SparseCallbacks : public ::testing::TestWithParam<SparseCallbacksCase> {};

// One detector carries five callbacks of different recognizers, and each case performs a single
// gesture. A callback wired to the wrong recognizer would give a wrong or an extra word.
TEST_P(SparseCallbacks, EachSetCallbackReachesItsRecognizer) {
    HeadlessHost host;
    Words log;
    // The returned lambda takes any arguments, so the same helper fits callbacks with a details
    // parameter and those without.
    auto note = [&log](const char* word) { return [&log, word](const auto&...) { log.push_back(word); }; };
    // Deliberately sparse: onTap, onLongPress and the other halves of the drags are not set, so
    // the callbacks that are set have gaps around them.
    host.setRoot(GestureDetector::make({.onTapUp = note("tapUp"),
                                        .onSecondaryTap = note("secondaryTap"),
                                        .onLongPressEnd = note("longPressEnd"),
                                        .onVerticalDragEnd = note("verticalDragEnd"),
                                        .onHorizontalDragStart = note("horizontalDragStart"),
                                        .behavior = HitTestBehavior::opaque}));
    host.pumpFrame();
    const Offset at{100, 100};
    switch (GetParam().gesture) {
    case Gesture::tap: host.tapAt(at); break;
    // Built by hand because the button matters: the down carries the secondary button and the up
    // reports none held.
    case Gesture::secondaryTap:
        host.dispatchPointer(
            makePointerEvent(PointerEventKind::down, 1, at, {}, PointerDeviceKind::mouse, kSecondaryButton));
        host.dispatchPointer(makePointerEvent(PointerEventKind::up, 1, at, {}, PointerDeviceKind::mouse, 0));
        break;
    case Gesture::longPress:
        host.dispatchPointer(makePointerEvent(PointerEventKind::down, 1, at, {}, PointerDeviceKind::mouse));
        // Longer than the 500 ms long-press timeout, so the release below ends a long press and
        // not a tap.
        host.pump(std::chrono::milliseconds(600));
        host.dispatchPointer(makePointerEvent(PointerEventKind::up, 1, at, {}, PointerDeviceKind::mouse, 0));
        break;
    // The 120 px run along one axis, so just one of the two drag recognizers has something to
    // claim.
    case Gesture::horizontalDrag: host.dragFrom(at, {120, 0}); break;
    case Gesture::verticalDrag: host.dragFrom(at, {0, 120}); break;
    }
    EXPECT_EQ(log, GetParam().expected);
}

// Each case expects a single word. The horizontal drag logs its start because its end has no
// callback here, and the vertical drag the reverse. A held press gives no "tapUp", as the long
// press has won.
INSTANTIATE_TEST_SUITE_P(
    Gestures, SparseCallbacks,
    ::testing::Values(SparseCallbacksCase{"tap", Gesture::tap, {"tapUp"}},
                      SparseCallbacksCase{"secondaryTap", Gesture::secondaryTap, {"secondaryTap"}},
                      SparseCallbacksCase{"longPress", Gesture::longPress, {"longPressEnd"}},
                      SparseCallbacksCase{"horizontalDrag", Gesture::horizontalDrag, {"horizontalDragStart"}},
                      SparseCallbacksCase{"verticalDrag", Gesture::verticalDrag, {"verticalDragEnd"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Mounts the detector without, with and again without a long press. The same primary press must
// follow the callbacks of the current widget each time: a tap, a long press when held, and a tap
// again.
TEST(GestureDetectorWidgetTest, ACallbackARebuildAddsAnswersTheNextPress) {
    HeadlessHost host;
    Words log;
    // A null std::function counts as a callback that is not set, so the flag decides whether a
    // long press is wanted at all.
    auto detector = [&log](bool longPress) {
        return GestureDetector::make(
            {.onTap = [&log] { log.push_back("tap"); },
             .onLongPress = longPress ? std::function<void()>([&log] { log.push_back("longPress"); }) : nullptr,
             .behavior = HitTestBehavior::opaque});
    };
    host.setRoot(detector(false));
    host.pumpFrame();
    host.tapAt({10, 10});
    host.setRoot(detector(true));
    host.pumpFrame();
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, 7, {10, 10}, {}, PointerDeviceKind::mouse));
    // Held beyond the timeout: the long press wins, which is why no "tap" is logged for this
    // press.
    host.pump(std::chrono::milliseconds(600));
    host.dispatchPointer(makePointerEvent(PointerEventKind::up, 7, {10, 10}, {}, PointerDeviceKind::mouse, 0));
    host.setRoot(detector(false));
    host.pumpFrame();
    host.tapAt({10, 10});
    EXPECT_EQ(log, (Words{"tap", "longPress", "tap"}));
}

// A tap recognizer that counts the recognizers of its kind made, and the downs it was offered.
class CountingTap final : public TapGestureRecognizer {
public:
    // Counts constructions, so a detector that made a fresh recognizer on rebuild would push the
    // total above one.
    CountingTap() { ++made; }
    // Shared by all instances and kept for the life of the process, so a test has to reset it
    // before counting.
    static inline int made = 0;
    int downs = 0;

protected:
    // The base call is what makes the tap follow the pointer; without it the downs would be
    // counted but no tap reported.
    void addAllowedPointer(const PointerEvent& down) override {
        ++downs;
        TapGestureRecognizer::addAllowedPointer(down);
    }
};

// A rebuild must run the new widget's setup function on the existing recognizer instead of making
// another. The log shows that the callback was replaced, `made` that the object was not.
TEST(RawGestureDetectorWidgetTest, MakesTheCallersRecognizerOnceAndHandsItEachNewWidgetsCallbacks) {
    CountingTap::made = 0;
    HeadlessHost host;
    Words log;
    CountingTap* seen = nullptr;
    auto detector = [&](std::string word, bool withDrag) {
        std::vector<GestureRecognizerFactory> gestures{
            GestureRecognizerFactory::of<CountingTap>([&log, &seen, word](CountingTap& tap) {
                // Notes the recognizer the setup function was given, so that its count can be read
                // after the rebuild.
                seen = &tap;
                tap.onTap = [&log, word] { log.push_back(word); };
            })};
        // Leaving the factory out of the second widget is what removes the drag recognizer.
        if (withDrag)
            gestures.push_back(GestureRecognizerFactory::of<VerticalDragGestureRecognizer>(
                [&log](VerticalDragGestureRecognizer& drag) {
                    drag.onEnd = [&log](const DragEndDetails&) { log.push_back("dragEnd"); };
                }));
        return RawGestureDetector::make({.gestures = std::move(gestures), .behavior = HitTestBehavior::opaque});
    };
    host.setRoot(detector("first", true));
    host.pumpFrame();
    host.tapAt({10, 10});
    // The drag wins this one: it adds "dragEnd", and the tap gives up without a second "first".
    host.dragFrom({10, 10}, {0, 120});
    host.setRoot(detector("second", false));
    host.pumpFrame();
    host.tapAt({10, 10});
    host.dragFrom({10, 10}, {0, 120}); // the drag recognizer is gone: nothing ends
    EXPECT_EQ(log, (Words{"first", "dragEnd", "second"}));
    EXPECT_EQ(CountingTap::made, 1);
    ASSERT_NE(seen, nullptr);
    // Two taps and two drags make four downs. The tap is offered the drags' downs too, although it
    // loses or gives up on them, and the count carries over the rebuild.
    EXPECT_EQ(seen->downs, 4);
}

// Hover events are sent without a press. Callbacks and cursor changes are recorded apart, as the
// cursor is reported when it changes and not for each event.
TEST(MouseRegionWidgetTest, HoverReportsEnterHoverExitAndTheCursorFollowsAfterAFrame) {
    HeadlessHost host;
    Words log;
    std::vector<MouseCursor> cursors;
    // Installed before the first hover, so the change to the click cursor on entering is recorded
    // too.
    host.gestures().mouseTracker().setOnCursorChange([&cursors](int, MouseCursor c) { cursors.push_back(c); });
    auto tree = [&log](MouseCursor cursor) {
        return Align::make(
            {.alignment = Alignment::topLeft(),
             .child = MouseRegion::make({.onEnter =
                                             [&log](const PointerEvent& e) {
                                                 // The region sits at the top left of the window, so
                                                 // local and window coordinates agree: hovering at x
                                                 // = 20 logs "enter 20".
                                                 log.push_back("enter " + std::to_string(int(e.localPosition.dx)));
                                             },
                                         .onExit = [&log](const PointerEvent&) { log.push_back("exit"); },
                                         .onHover =
                                             [&log](const PointerEvent& e) {
                                                 log.push_back("hover " + std::to_string(int(e.localPosition.dx)));
                                             },
                                         .cursor = cursor,
                                         .child = SizedBox::make({.width = 100, .height = 100})})});
    };
    host.setRoot(tree(MouseCursor::click));
    host.pumpFrame();
    auto hover = [&host](Offset p) {
        host.dispatchPointer(makePointerEvent(PointerEventKind::hover, 0, p, {}, PointerDeviceKind::mouse));
    };
    // The first event both enters and hovers, the second stays inside and just hovers, and the
    // third, at x = 150, is outside the 100 px box and gives an exit without a hover.
    hover({20, 20});
    hover({30, 20});
    hover({150, 20});
    EXPECT_EQ(log, (Words{"enter 20", "hover 20", "hover 30", "exit"}));
    EXPECT_EQ(cursors, (std::vector<MouseCursor>{MouseCursor::click, MouseCursor::basic}));

    hover({20, 20});
    // The pointer rests inside the region while the tree changes, so no event announces the new
    // cursor.
    host.setRoot(tree(MouseCursor::text));
    host.pumpFrame();
    // Looks again at what is under the resting pointer; this is what brings the text cursor
    // without another hover.
    host.gestures().updateMouseTracking();
    EXPECT_EQ(cursors.back(), MouseCursor::text);
}

} // namespace
} // namespace toolkit
