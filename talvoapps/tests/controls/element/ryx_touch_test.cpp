#include "talvoapps/src/controls/element/ryx_touch.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using std::chrono::milliseconds;

struct Finger {
    int pointer;
    toolkit::Offset down;
    milliseconds downAt;
    milliseconds upAt;
    toolkit::Offset moveTo; // where it is when it lifts
};

/// Plays the fingers' downs, then a move of each to where it lifts, then the ups, in time order; answers whether the
/// last up ended a tap, and of how many fingers.
std::optional<int> play(RyxTouchSequence& touch, const std::vector<Finger>& fingers, bool cancelFirst = false) {
    struct Event {
        milliseconds at;
        int kind; // 0 down, 1 up
        const Finger* finger;
    };
    std::vector<Event> events;
    for (const Finger& finger : fingers) {
        events.push_back({finger.downAt, 0, &finger});
        events.push_back({finger.upAt, 1, &finger});
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
    std::optional<int> tap;
    bool first = true;
    for (const Event& event : events) {
        if (event.kind == 0) {
            if (touch.empty()) touch.clearDowns();
            touch.addDown(event.finger->down);
            touch.down(event.finger->pointer, event.finger->down, event.at);
            continue;
        }
        if (first)
            for (const Finger& finger : fingers) touch.move(finger.pointer, finger.moveTo);
        const bool cancelled = cancelFirst && first;
        first = false;
        EXPECT_TRUE(touch.beginUp(event.finger->pointer, event.at));
        if (std::optional<int> fingers = touch.endUp(event.finger->pointer, event.at, cancelled))
            if (touch.tapped(event.at)) tap = fingers;
    }
    return tap;
}

TEST(RyxTouchTest, TwoFingersTogetherMakeATapAtTheirMidpoint) {
    RyxTouchSequence touch;
    const std::optional<int> tap = play(touch, {{1, {100, 100}, milliseconds(0), milliseconds(250), {100, 100}},
                                                {2, {200, 100}, milliseconds(100), milliseconds(300), {200, 100}}});
    EXPECT_EQ(tap, 2);
    EXPECT_DOUBLE_EQ(touch.downFocal().dx, 150);
    EXPECT_DOUBLE_EQ(touch.downFocal().dy, 100);
}

TEST(RyxTouchTest, FingersOutOfTheTapWindowsMakeNoTap) {
    struct Row {
        const char* what;
        std::vector<Finger> fingers;
    };
    const Row rows[] = {
        {"second down 200 ms later",
         {{1, {100, 100}, milliseconds(0), milliseconds(300), {100, 100}},
          {2, {200, 100}, milliseconds(200), milliseconds(350), {200, 100}}}},
        {"held 500 ms",
         {{1, {100, 100}, milliseconds(0), milliseconds(480), {100, 100}},
          {2, {200, 100}, milliseconds(10), milliseconds(500), {200, 100}}}},
        {"lifted 200 ms apart",
         {{1, {100, 100}, milliseconds(0), milliseconds(100), {100, 100}},
          {2, {200, 100}, milliseconds(10), milliseconds(300), {200, 100}}}},
        {"moved 25 px",
         {{1, {100, 100}, milliseconds(0), milliseconds(200), {125, 100}},
          {2, {200, 100}, milliseconds(10), milliseconds(210), {200, 100}}}},
        {"spread from 100 to 115 px",
         {{1, {100, 100}, milliseconds(0), milliseconds(200), {100, 100}},
          {2, {200, 100}, milliseconds(10), milliseconds(210), {215, 100}}}},
    };
    for (const Row& row : rows) {
        RyxTouchSequence touch;
        EXPECT_FALSE(play(touch, row.fingers).has_value()) << row.what;
    }
}

TEST(RyxTouchTest, TheWindowsAreInclusiveAtTheirEdges) {
    RyxTouchSequence touch;
    // Downs 150 ms apart, ups 150 ms apart, the whole 400 ms, 20 px of travel.
    EXPECT_EQ(play(touch, {{1, {100, 100}, milliseconds(0), milliseconds(250), {100, 120}},
                           {2, {200, 100}, milliseconds(150), milliseconds(400), {200, 100}}}),
              2);
}

TEST(RyxTouchTest, ACancelledPointerEndsTheTapAndThreeFingersCountThree) {
    RyxTouchSequence cancelled;
    EXPECT_FALSE(play(cancelled,
                      {{1, {100, 100}, milliseconds(0), milliseconds(200), {100, 100}},
                       {2, {200, 100}, milliseconds(10), milliseconds(210), {200, 100}}},
                      /*cancelFirst=*/true)
                     .has_value());
    RyxTouchSequence three;
    EXPECT_EQ(play(three, {{1, {0, 0}, milliseconds(0), milliseconds(200), {0, 0}},
                           {2, {30, 0}, milliseconds(10), milliseconds(210), {30, 0}},
                           {3, {60, 0}, milliseconds(20), milliseconds(220), {60, 0}}}),
              3);
    // One finger is never a multi-finger tap.
    RyxTouchSequence one;
    EXPECT_FALSE(play(one, {{1, {0, 0}, milliseconds(0), milliseconds(50), {0, 0}}}).has_value());
}

TEST(RyxTouchTest, PointsArePublishedInDownOrderWithOneDecimal) {
    RyxTouchSequence touch;
    touch.down(7, {10.04, 20.06}, milliseconds(0));
    touch.down(3, {1, 2}, milliseconds(5));
    EXPECT_EQ(touchPointsJson(touch.points()), R"([{"x":10.0,"y":20.1,"id":7},{"x":1.0,"y":2.0,"id":3}])");
    EXPECT_DOUBLE_EQ(touch.focal().dx, 5.52);
    // An unknown pointer is ignored.
    EXPECT_FALSE(touch.move(9, {0, 0}));
    EXPECT_FALSE(touch.beginUp(9, milliseconds(6)));
}

} // namespace
} // namespace talvoapps
