/*
 * Feeds simulated taps, drags and hovers to widget trees in a HeadlessHost and checks which
 * callbacks fire. Each test sets a root, pumps a frame so the tree is laid out before positions
 * are aimed at it, then sends input. The callbacks write to locals captured by reference, and the
 * expectations read those.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/visibility.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

TEST(HeadlessHostInput, TapsReachTheDetectorUnderThePointerUnlessFiltered) {
    struct Case {
        const char* name;
        std::function<WidgetPtr(WidgetPtr)> wrap;
        Offset at;
        int expectedTaps;
    };
    // The three wrapped cases tap the same point as "inside", so their zero comes from the wrapper
    // alone. "outside" misses by position: the target covers 0 to 40 on both axes and the tap
    // lands at 80.
    std::vector<Case> cases = {
        {"inside", [](WidgetPtr w) { return w; }, {20, 20}, 1},
        {"outside", [](WidgetPtr w) { return w; }, {80, 80}, 0},
        {"ignored", [](WidgetPtr w) { return IgnorePointer::make({.child = w}); }, {20, 20}, 0},
        {"absorbed", [](WidgetPtr w) { return AbsorbPointer::make({.child = w}); }, {20, 20}, 0},
        {"offstage", [](WidgetPtr w) { return Offstage::make({.child = w}); }, {20, 20}, 0},
    };
    for (const auto& c : cases) {
        HeadlessHost host({100, 100});
        int taps = 0;
        WidgetPtr target =
            GestureDetector::make({.onTap = [&] { ++taps; },
                                   .child = Container::make({.color = Color(0xff336699), .width = 40, .height = 40})});
        host.setRoot(Align::make({.alignment = Alignment::topLeft(), .child = c.wrap(target)}));
        host.pumpFrame();
        host.tapAt(c.at);
        // Time moves on before the count is read, so a tap reported late would still be counted.
        host.pump(Duration{500000});
        EXPECT_EQ(taps, c.expectedTaps) << c.name;
    }
}

TEST(HeadlessHostInput, DragsMoveByTheWholeDeltaAndHoversEnterAndLeave) {
    HeadlessHost host({200, 200});
    Offset dragged{0, 0};
    bool ended = false;
    std::vector<std::string> hovers;
    host.setRoot(Align::make(
        {.alignment = Alignment::topLeft(),
         .child = Column::make(
             {.mainAxisSize = MainAxisSize::min,
              .children = {
                  GestureDetector::make(
                      {.onPanUpdate = [&](const DragUpdateDetails& d) { dragged += d.delta; },
                       .onPanEnd = [&](const DragEndDetails&) { ended = true; },
                       .child = ColoredBox::make({.color = Color(0xff000000), .child = SizedBox::square(100)})}),
                  MouseRegion::make({.onEnter = [&](const PointerEvent&) { hovers.push_back("enter"); },
                                     .onExit = [&](const PointerEvent&) { hovers.push_back("exit"); },
                                     .child = SizedBox::square(50)})}})}));
    host.pumpFrame();
    // The pointer ends at (110, 20), past the right edge of the 100-wide detector, yet the pan
    // that began inside must keep receiving moves. The deltas must add up to 60 - 30 = 30.
    host.dragFrom({50, 50}, {60, -30}, 6);
    EXPECT_TRUE(ended);
    EXPECT_NEAR(dragged.dx + dragged.dy, 30, 1e-9) << "every move reaches the pan, after its slop";
    // The region spans x 25 to 75 and y 100 to 150, so this point enters it and the next, at y
    // 180, leaves it.
    host.hoverAt({50, 120}); // the region is centred under the wider detector
    host.hoverAt({50, 180});
    EXPECT_EQ(hovers, (std::vector<std::string>{"enter", "exit"}));
}

} // namespace
} // namespace toolkit
