// The focusable control: activation keys and the long press they hold, dwell, the ring, and
// the reveal of a control that focus reaches below the visible band.

#include "talvoapps/src/controls/element/ryx_focus.h"

#include "talvoapps/src/controls/element/ryx_focus_state.h"

#include "toolkit/focus/focus_widgets.h"
#include "toolkit/focus/shortcuts.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using std::chrono::milliseconds;

toolkit::KeyEvent key(toolkit::KeyEventType type, toolkit::LogicalKeyboardKey logical) {
    return {.type = type, .logicalKey = logical};
}

class RyxFocusTest : public ::testing::Test {
protected:
    void TearDown() override { host_.pumpWidget(toolkit::SizedBox::shrink()); }

    toolkit::FocusNode* focusedNode() { return host_.focusManager().primaryFocus(); }
    void press(toolkit::LogicalKeyboardKey logical, milliseconds held) {
        host_.sendKeyEvent(key(toolkit::KeyEventType::down, logical));
        host_.pump(held);
        host_.sendKeyEvent(key(toolkit::KeyEventType::up, logical));
        host_.pump();
    }

    toolkit::HeadlessHost host_{{400, 300}, 1};
};

TEST_F(RyxFocusTest, EnterActivatesAndHeldFiveHundredMillisecondsIsALongPress) {
    int activated = 0;
    int longPresses = 0;
    host_.pumpWidget(RyxFocusable::make({.onActivate = [&] { ++activated; },
                                         .onLongPress = [&] { ++longPresses; },
                                         .child = toolkit::SizedBox::make({.width = 100, .height = 40}),
                                         .autofocus = true}));
    host_.pump();
    ASSERT_TRUE(focusedNode());
    using K = toolkit::LogicalKeyboardKey;
    press(K::enter, milliseconds(100));
    EXPECT_EQ(activated, 1);
    press(K::enter, milliseconds(500));
    EXPECT_EQ(longPresses, 1);
    EXPECT_EQ(activated, 1) << "the release after a long press activates nothing";
    press(K::space, milliseconds(10));
    press(K::arrowDown, milliseconds(10));
    EXPECT_EQ(activated, 2) << "a key outside the five activation keys is ignored";
    EXPECT_FALSE(RyxFocusable::focusable("-1"));
    for (const char* text : {"0", "5", "abc", ""}) EXPECT_TRUE(RyxFocusable::focusable(text)) << text;
    EXPECT_TRUE(RyxFocusable::focusable(std::nullopt));
}

TEST_F(RyxFocusTest, DwellFiresOncePerStretchOfFocus) {
    int dwelt = 0;
    bool seenFocused = false;
    host_.pumpWidget(toolkit::Column::make(
        {.children = {
             RyxFocusable::make({.onDwell = [&] { ++dwelt; },
                                 .dwell = milliseconds(800),
                                 .onActivate = [] {},
                                 .child = toolkit::Builder::make({.builder =
                                                                      [&](toolkit::BuildContext& context) {
                                                                          seenFocused =
                                                                              RyxFocusState::focusedOf(context);
                                                                          return toolkit::SizedBox::make(
                                                                              {.width = 100, .height = 40});
                                                                      }}),
                                 .autofocus = true}),
             RyxFocusable::make({.onActivate = [] {}, .child = toolkit::SizedBox::make({.width = 100, .height = 40})}),
         }}));
    host_.pump(milliseconds(700));
    EXPECT_TRUE(seenFocused) << "focus: tokens apply while the control has focus";
    EXPECT_EQ(dwelt, 0);
    host_.pump(milliseconds(200));
    EXPECT_EQ(dwelt, 1);
    host_.pump(milliseconds(3000));
    EXPECT_EQ(dwelt, 1) << "staying focused never fires it again";
    // Losing focus early cancels the next stretch's dwell.
    focusedNode()->nextFocus();
    host_.pump();
    focusedNode()->previousFocus();
    host_.pump(milliseconds(400));
    focusedNode()->nextFocus();
    host_.pump(milliseconds(2000));
    EXPECT_EQ(dwelt, 1);
}

// The activation action used to sit below the focus node, where the window's shortcuts, which look
// from the focused node outwards, never found it: Enter did nothing on a control without a long press.
TEST_F(RyxFocusTest, TheWindowsActivationKeysActivateAControlWithoutALongPress) {
    int activated = 0;
    host_.pumpWidget(toolkit::Shortcuts::make(
        {.shortcuts = toolkit::defaultAppShortcuts(),
         .child = RyxFocusable::make({.onActivate = [&] { ++activated; },
                                      .child = toolkit::SizedBox::make({.width = 100, .height = 40}),
                                      .autofocus = true})}));
    host_.pump();
    ASSERT_TRUE(focusedNode());
    using K = toolkit::LogicalKeyboardKey;
    for (K activation : {K::enter, K::space}) press(activation, milliseconds(10));
    EXPECT_EQ(activated, 2);
    press(K::keyA, milliseconds(10));
    EXPECT_EQ(activated, 2);
}

TEST_F(RyxFocusTest, TheRingShowsOnlyWithKeyboardHighlights) {
    host_.pumpWidget(RyxFocusable::make(
        {.onActivate = [] {}, .child = toolkit::SizedBox::make({.width = 100, .height = 40}), .autofocus = true}));
    host_.pump();
    auto painted = [&] { return host_.dumpRenderTree().find("CustomPaint") != std::string::npos; };
    EXPECT_FALSE(painted()) << "touch highlights: no ring";
    host_.focusManager().setHighlightMode(toolkit::FocusHighlightMode::traditional);
    host_.pump();
    EXPECT_TRUE(painted());
    const toolkit::Image shot = host_.renderToImage();
    const toolkit::Color primary = toolkit::ThemeData{}.primaryColor;
    EXPECT_EQ(shot.colorAt(50, 3), primary) << "the ring, 2 in from the edge and 4 wide";
    EXPECT_NE(shot.colorAt(50, 20), primary);
}

TEST_F(RyxFocusTest, FocusBelowTheBandScrollsItIntoTheMiddle) {
    auto controller = std::make_shared<toolkit::ScrollController>();
    toolkit::WidgetList items;
    for (int i = 0; i < 10; ++i)
        items.push_back(
            RyxFocusable::make({.onActivate = [] {}, .child = toolkit::SizedBox::make({.width = 100, .height = 100})}));
    host_.pumpWidget(toolkit::SingleChildScrollView::make(
        {.controller = controller, .child = toolkit::Column::make({.children = items})}));
    host_.pump();
    focusedNode();
    // Focus the first: fully shown, nothing scrolls.
    host_.focusManager().rootScope().nextFocus();
    host_.pump(milliseconds(300));
    EXPECT_EQ(controller->offset(), 0);
    for (int i = 0; i < 2; ++i) focusedNode()->nextFocus();
    host_.pump(milliseconds(300));
    EXPECT_EQ(controller->offset(), 0) << "the third item ends at 300, inside the band";
    focusedNode()->nextFocus();
    host_.pump(milliseconds(300));
    EXPECT_DOUBLE_EQ(controller->offset(), 350 - 150) << "the fourth item, half hidden, is centred";
}

TEST_F(RyxFocusTest, KeyboardFocusEnteringAGroupLandsWhereItLastWas) {
    auto item = [](double width) {
        return RyxFocusable::make(
            {.onActivate = [] {}, .child = toolkit::SizedBox::make({.width = width, .height = 40})});
    };
    host_.pumpWidget(toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                                            .children = {
                                                item(100),
                                                RyxFocusGroup::make({.child = toolkit::Row::make({.children =
                                                                                                      {
                                                                                                          item(60),
                                                                                                          item(60),
                                                                                                          item(60),
                                                                                                      }})}),
                                            }}));
    host_.pump();
    toolkit::FocusManager& manager = host_.focusManager();
    manager.setHighlightMode(toolkit::FocusHighlightMode::traditional);
    manager.rootScope().nextFocus();
    host_.pump();
    toolkit::FocusNode* outside = focusedNode();
    ASSERT_TRUE(outside);
    outside->nextFocus(); // into the group: its first element
    host_.pump();
    toolkit::FocusNode* first = focusedNode();
    first->nextFocus();
    first->nextFocus();
    host_.pump();
    toolkit::FocusNode* third = focusedNode();
    ASSERT_NE(third, first);
    outside->requestFocus();
    host_.pump();
    // Entering again, by any way in, lands on the element that had focus last.
    first->requestFocus();
    host_.pump();
    EXPECT_EQ(focusedNode(), third);
    // Touch focus is not redirected.
    outside->requestFocus();
    manager.setHighlightMode(toolkit::FocusHighlightMode::touch);
    first->requestFocus();
    host_.pump();
    EXPECT_EQ(focusedNode(), first);
}

} // namespace
} // namespace talvoapps
