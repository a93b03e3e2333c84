// The tap wrapper: taps and keyboard activation run one callback once; without a callback the
// part takes neither taps nor focus.

#include "talvoapps/src/tags/builders/ryx_tap.h"

#include "toolkit/focus/focus_manager.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

// Sends a whole key stroke, since activation may hang on either half of it, then pumps a frame so
// that a focus change or callback has taken effect before the caller looks.
void press(HeadlessHost& host, LogicalKeyboardKey logical) {
    host.sendKeyEvent({.type = KeyEventType::down, .logicalKey = logical});
    host.sendKeyEvent({.type = KeyEventType::up, .logicalKey = logical});
    host.pump();
}

TEST(RyxTapTest, TapsAndKeyboardActivationRunTheCallbackOnce) {
    HeadlessHost host({300, 200});
    int taps = 0;
    // The child is an empty box that draws nothing, so opaque hit testing is what makes a tap
    // inside it count. The point tapped below is the middle of its 80 by 40.
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(),
                                 .child = RyxTap::make({.onTap = [&] { ++taps; },
                                                        .child = SizedBox::make({.width = 80, .height = 40}),
                                                        .behavior = HitTestBehavior::opaque})}));
    host.tapAt(Offset{40, 20});
    host.pump();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(host.focusManager().primaryFocus()) << "it takes no focus by itself";

    // Tab has a single place to go and lands on the wrapper. Enter and space then each raise the
    // count by exactly one; a key handled on both press and release would show here as two.
    press(host, LogicalKeyboardKey::tab);
    ASSERT_TRUE(host.focusManager().primaryFocus());
    press(host, LogicalKeyboardKey::enter);
    EXPECT_EQ(taps, 2);
    press(host, LogicalKeyboardKey::space);
    EXPECT_EQ(taps, 3);
}

TEST(RyxTapTest, WithoutACallbackItTakesNoFocusAndNoTaps) {
    HeadlessHost host({300, 200});
    int below = 0;
    // The detector fills the host and lies under the wrapper, so a tap at the wrapper's middle
    // reaches the counter only if the wrapper lets it through.
    host.pumpWidget(Stack::make(
        {.children = {
             GestureDetector::make(
                 {.onTap = [&] { ++below; }, .behavior = HitTestBehavior::opaque, .child = SizedBox::expand()}),
             Align::make({.alignment = Alignment::topLeft(),
                          .child = RyxTap::make({.child = SizedBox::make({.width = 80, .height = 40})})}),
         }}));
    // With no callback there is nothing to focus, so Tab has to leave the focus empty.
    press(host, LogicalKeyboardKey::tab);
    EXPECT_FALSE(host.focusManager().primaryFocus());
    host.tapAt(Offset{40, 20});
    host.pump();
    EXPECT_EQ(below, 1) << "the tap passes to what lies below";
}

} // namespace
} // namespace talvoapps
