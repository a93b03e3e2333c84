#include "toolkit/gestures/gesture_detector.h"
#include "toolkit/host/headless_host.h"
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
        WidgetPtr target = GestureDetector::make(
            {.onTap = [&] { ++taps; },
             .child = Container::make({.color = Color(0xff336699), .width = 40, .height = 40})});
        host.setRoot(Align::make({.alignment = Alignment::topLeft(), .child = c.wrap(target)}));
        host.pumpFrame();
        host.tapAt(c.at);
        host.pump(Duration{500000});
        EXPECT_EQ(taps, c.expectedTaps) << c.name;
    }
}

} // namespace
} // namespace toolkit
