/*
 * Drives the toolkit's clickable controls in a headless host: a test pumps a widget tree, sends
 * pointer and key events, and reads the outcome from callbacks, render objects, the mouse cursor
 * and rendered pixels. Fixture holds the host and the look-up helpers that its derived suites
 * share. Events take effect over frames, so a test sends an event, pumps, and then looks.
 * Parameterised suites run one body over a table of button kinds, selection rules or badge counts.
 * The selection rules are checked by a plain function call and need no host.
 */
#include "toolkit/controls/badge.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/card.h"
#include "toolkit/controls/floating_action_button.h"
#include "toolkit/controls/segmented_button.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;

using Strings = std::vector<std::string>;

// A button under test: made with its callbacks and its key.
using MakeButton = std::function<WidgetPtr(KeyPtr key, std::function<void()> onPressed)>;

// One row of the button table. The name becomes part of the generated test name, so it must stay
// unique after its spaces turn into underscores.
struct ButtonKindCase {
    const char* name;
    MakeButton make;
};

// Fills in the arguments shared by the five labelled kinds. An empty onPressed is passed on as it
// is, and that is how the tests ask for a disabled button.
ButtonArgs labelled(KeyPtr key, std::function<void()> onPressed) {
    return ButtonArgs{.key = std::move(key), .onPressed = std::move(onPressed), .label = "Go"};
}

// The function-local static is built on the first call, so the returned reference stays valid. A
// kind added here runs through each ButtonKindTest body, which expects it to be disabled when its
// callback is null.
const std::vector<ButtonKindCase>& buttonKinds() {
    static const std::vector<ButtonKindCase> kinds = {
        {"filled", [](KeyPtr k, auto f) { return FilledButton::make(labelled(k, f)); }},
        {"tonal", [](KeyPtr k, auto f) { return FilledButton::tonal(labelled(k, f)); }},
        {"elevated", [](KeyPtr k, auto f) { return ElevatedButton::make(labelled(k, f)); }},
        {"outlined", [](KeyPtr k, auto f) { return OutlinedButton::make(labelled(k, f)); }},
        {"text", [](KeyPtr k, auto f) { return TextButton::make(labelled(k, f)); }},
        {"icon",
         [](KeyPtr k, auto f) {
             return IconButton::make({.key = k, .icon = Text::make({.text = "+"}), .onPressed = f});
         }},
        {"filled icon",
         [](KeyPtr k, auto f) {
             return IconButton::make(
                 {.key = k, .icon = Text::make({.text = "+"}), .onPressed = f, .variant = IconButtonVariant::filled});
         }},
        {"outlined toggle",
         [](KeyPtr k, auto f) {
             return IconButton::make({.key = k,
                                      .icon = Text::make({.text = "+"}),
                                      .onPressed = f,
                                      .variant = IconButtonVariant::outlined,
                                      .isSelected = false});
         }},
        {"fab",
         [](KeyPtr k, auto f) {
             return FloatingActionButton::make({.key = k, .icon = Text::make({.text = "+"}), .onPressed = f});
         }},
        {"extended fab",
         [](KeyPtr k, auto f) { return FloatingActionButton::extended({.key = k, .label = "New", .onPressed = f}); }},
        {"card",
         [](KeyPtr k, auto f) { return Card::make({.key = k, .onTap = f, .child = Text::make({.text = "Card"})}); }},
    };
    return kinds;
}

// GoogleTest makes a new Fixture for each test, so no focus, hover or running ripple carries over
// from one test to the next.
struct Fixture : ::testing::Test {
    // Replaces the whole tree. The Align and the minimal Row leave the buttons at their own width
    // from the top left, with empty space beside them for taps that should miss. Calling it again
    // with the same keys in the same order updates the buttons in place, which the mid-press test
    // depends on.
    void show(WidgetList children) {
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make({
                .alignment = Alignment::topLeft(),
                .child = Row::make({.mainAxisSize = MainAxisSize::min, .children = std::move(children)}),
            }),
        }));
    }
    // A key that isn't found records a failure without ending the test. The fallback {-1, -1} lies
    // outside the host, so the tap or hover that follows lands on no button.
    Offset centerOf(const std::string& key) {
        auto found = find::byKey(host, makeKey(key));
        EXPECT_FALSE(found.empty()) << key;
        return found.empty() ? Offset{-1, -1} : found.front().rect.center();
    }
    // The ink box of the control under `key`.
    RenderInk* inkOf(const std::string& key) {
        // The keyed widget and its RenderInk are separate objects, so they are matched by place:
        // the ink box whose centre, in host coordinates, lies inside the keyed widget's rectangle.
        // The result is null if the key is absent or no centre falls inside.
        auto found = find::byKey(host, makeKey(key));
        if (found.empty()) return nullptr;
        RenderInk* ink = nullptr;
        const Rect rect = found.front().rect;
        for (RenderBox* box :
             host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderInk*>(&b); })) {
            const Offset c = box->localToGlobal({box->size().width / 2, box->size().height / 2});
            // There is no break, so with several ink boxes centred in the rectangle the last one
            // found wins. A static_cast is enough because the search has already picked boxes of
            // this type.
            if (rect.contains(c)) ink = static_cast<RenderInk*>(box);
        }
        return ink;
    }
    void key(const LogicalKeyboardKey& k) {
        host.sendKeyEvent(KeyEvent::down(k));
        host.sendKeyEvent(KeyEvent::up(k));
        host.pump();
    }
    MouseCursor cursor() { return host.gestures().mouseTracker().cursorFor(0); }

    // Focus nodes the tests hand to buttons: declared before the host, so they outlive its tree.
    std::deque<FocusNode> nodes;
    // Fixed points in the tests rely on this size: {700, 150} has to be inside the window yet
    // beside the buttons.
    HeadlessHost host{{800, 200}};
};

// Fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ButtonKindTest : public Fixture, public ::testing::WithParamInterface<ButtonKindCase> {};

TEST_P(ButtonKindTest, ATapFiresOnceAndADisabledOneNever) {
    int presses = 0;
    const MakeButton& make = GetParam().make;
    show({make(makeKey("on"), [&] { ++presses; }), make(makeKey("off"), nullptr)});
    host.tapAt(centerOf("on"));
    host.pump(50ms);
    EXPECT_EQ(presses, 1);
    host.tapAt(centerOf("off"));
    host.pump(50ms);
    EXPECT_EQ(presses, 1);
}

// Moves the pointer from nowhere to the enabled button and on to the disabled one. The overlay in
// the ink's spec is the state layer, so its transparency shows a hover without reading pixels.
// Moving on must also clear the layer of the button left behind.
TEST_P(ButtonKindTest, HoverShowsTheStateLayerAndTheClickCursorOnlyWhenEnabled) {
    const MakeButton& make = GetParam().make;
    show({make(makeKey("on"), [] {}), make(makeKey("off"), nullptr)});
    ASSERT_NE(inkOf("on"), nullptr);
    EXPECT_TRUE(inkOf("on")->spec().overlay.isTransparent());
    host.hoverAt(centerOf("on"));
    host.pump();
    EXPECT_FALSE(inkOf("on")->spec().overlay.isTransparent());
    EXPECT_EQ(cursor(), MouseCursor::click);
    host.hoverAt(centerOf("off"));
    host.pump();
    EXPECT_TRUE(inkOf("on")->spec().overlay.isTransparent());
    EXPECT_TRUE(inkOf("off")->spec().overlay.isTransparent());
    EXPECT_EQ(cursor(), MouseCursor::basic);
}

// GoogleTest takes letters, digits and underscores in parameter names, so "filled icon" is
// registered as "filled_icon".
INSTANTIATE_TEST_SUITE_P(Controls, ButtonKindTest, ::testing::ValuesIn(buttonKinds()), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
});

using ControlsButtonsTest = Fixture;

// Each stop is activated with a different key, so one list of names checks both the Tab order and
// the three activation keys.
TEST_F(ControlsButtonsTest, TabReachesEnabledButtonsInOrderAndSpaceAndEnterActivate) {
    Strings pressed;
    auto button = [&](const std::string& name, bool enabled) {
        std::function<void()> onPressed;
        // The name is captured by value because the parameter is gone by the time the callback
        // runs; the list is captured by reference so that presses land in the test's own vector.
        if (enabled) onPressed = [&pressed, name] { pressed.push_back(name); };
        return FilledButton::make({.key = makeKey(name), .onPressed = onPressed, .label = name});
    };
    show({button("a", true), button("b", false), button("c", true)});
    key(LogicalKeyboardKey::tab);
    key(LogicalKeyboardKey::space);
    key(LogicalKeyboardKey::tab); // skips the disabled b
    key(LogicalKeyboardKey::enter);
    key(LogicalKeyboardKey::tab); // wraps round to a
    key(LogicalKeyboardKey::numpadEnter);
    EXPECT_EQ(pressed, (Strings{"a", "c", "a"}));
}

// The missing onPressed alone disables the button, although it has a hover callback, a focus node
// and autofocus. Four ways in are tried: autofocus on the first frame, a direct request, Tab and
// the pointer.
TEST_F(ControlsButtonsTest, ADisabledButtonTakesNoFocusNoKeyAndNoHover) {
    FocusNode& node = nodes.emplace_back();
    int calls = 0;
    show({ElevatedButton::make({.key = makeKey("off"),
                                .onHover = [&](bool) { ++calls; },
                                .focusNode = &node,
                                .autofocus = true,
                                .label = "Off"})});
    node.requestFocus();
    host.pump();
    EXPECT_FALSE(node.hasFocus());
    key(LogicalKeyboardKey::tab);
    EXPECT_FALSE(node.hasFocus());
    host.hoverAt(centerOf("off"));
    host.pump();
    EXPECT_EQ(calls, 0);
}

// Having the focus and showing the ring are separate: the ring depends on the kind of input used
// last. The test goes from pointer to keyboard and back to pointer.
TEST_F(ControlsButtonsTest, TheFocusRingShowsOnlyWhenTheFocusCameFromTheKeyboard) {
    FocusNode& node = nodes.emplace_back();
    show({OutlinedButton::make({.key = makeKey("a"), .onPressed = [] {}, .focusNode = &node, .label = "A"}),
          OutlinedButton::make({.key = makeKey("b"), .onPressed = [] {}, .label = "B"})});
    host.tapAt(centerOf("a")); // pointer use: touch highlight
    node.requestFocus();
    host.pump();
    // Without this check, a missing ring could simply mean that the button never got the focus.
    ASSERT_TRUE(node.hasPrimaryFocus());
    EXPECT_FALSE(inkOf("a")->showsFocusRing());

    key(LogicalKeyboardKey::tab);
    EXPECT_FALSE(inkOf("a")->showsFocusRing());
    EXPECT_TRUE(inkOf("b")->showsFocusRing());

    host.tapAt({700, 150}); // a pointer down elsewhere hides the ring, focus stays
    host.pump();
    EXPECT_FALSE(inkOf("b")->showsFocusRing());
}

// The pointer is driven by hand because the hold between down and up is what matters. The shared
// id 7 ties both events into one gesture, and the 600 ms frame between them lets the long press
// fire before the release.
TEST_F(ControlsButtonsTest, ALongPressFiresOnLongPressNotOnPressed) {
    int presses = 0, longPresses = 0;
    show({TextButton::make(
        {.key = makeKey("a"), .onPressed = [&] { ++presses; }, .onLongPress = [&] { ++longPresses; }, .label = "A"})});
    const Offset at = centerOf("a");
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, 7, at, host.clock().now(), PointerDeviceKind::touch));
    host.pump(600ms);
    host.dispatchPointer(makePointerEvent(PointerEventKind::up, 7, at, host.clock().now(), PointerDeviceKind::touch));
    host.pump();
    EXPECT_EQ(longPresses, 1);
    EXPECT_EQ(presses, 0);
}

TEST_F(ControlsButtonsTest, APressRipplesAndTheRippleEnds) {
    show({FilledButton::make({.key = makeKey("a"), .onPressed = [] {}, .label = "A"})});
    const Offset at = centerOf("a");
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, 3, at, host.clock().now(), PointerDeviceKind::mouse));
    host.pump(100ms);
    const Image during = host.renderToImage();
    host.dispatchPointer(makePointerEvent(PointerEventKind::up, 3, at, host.clock().now(), PointerDeviceKind::mouse));
    // The result is part of the test: a ripple that never ended would keep asking for frames, and
    // the host would not settle.
    EXPECT_TRUE(host.pumpAndSettle().ok());
    RenderInk* ink = inkOf("a");
    ASSERT_NE(ink, nullptr);
    EXPECT_FALSE(ink->spec().rippleColor.isTransparent());
    // The ripple and the press layer lightened the button under the press while they ran.
    const Image after = host.renderToImage();
    EXPECT_NE(during.pixel(int(at.dx), int(at.dy)), after.pixel(int(at.dx), int(at.dy)));
}

// The first ripple of a well may come from a key: the well then has no press to rebuild it, and
// the ripple must still show.
TEST_F(ControlsButtonsTest, AKeyActivationRipplesBeforeAnyPress) {
    show({FilledButton::make({.key = makeKey("a"), .onPressed = [] {}, .label = "A"})});
    const Offset at = centerOf("a");
    key(LogicalKeyboardKey::tab);
    // The baseline is taken after Tab, so the focus highlight is in both pictures and the later
    // difference comes from the Space stroke alone.
    const Image focused = host.renderToImage();
    host.sendKeyEvent(KeyEvent::down(LogicalKeyboardKey::space));
    host.sendKeyEvent(KeyEvent::up(LogicalKeyboardKey::space));
    host.pump(100ms);
    EXPECT_NE(host.renderToImage().pixel(int(at.dx), int(at.dy)), focused.pixel(int(at.dx), int(at.dy)));
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(host.renderToImage().pixel(int(at.dx), int(at.dy)), focused.pixel(int(at.dx), int(at.dy)));
}

// A button disabled while it is held forgets the press: the release fires nothing, and once
// enabled again a tap fires once.
TEST_F(ControlsButtonsTest, AButtonDisabledMidPressFiresNothingOnRelease) {
    int presses = 0;
    auto button = [&](bool enabled) {
        // The lambda is wrapped in std::function because the conditional needs one common type,
        // and a capturing lambda has none with nullptr.
        return FilledButton::make({.key = makeKey("a"),
                                   .onPressed = enabled ? std::function<void()>([&] { ++presses; }) : nullptr,
                                   .label = "A"});
    };
    show({button(true)});
    const Offset at = centerOf("a");
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, 5, at, host.clock().now(), PointerDeviceKind::mouse));
    // The key and the place are unchanged, so the held button is updated rather than replaced and
    // has to drop the press itself.
    show({button(false)});
    host.dispatchPointer(makePointerEvent(PointerEventKind::up, 5, at, host.clock().now(), PointerDeviceKind::mouse));
    host.pump();
    EXPECT_EQ(presses, 0);
    show({button(true)});
    host.tapAt(at);
    host.pump();
    EXPECT_EQ(presses, 1);
}

// A well that acts through its owner's gestures (a slider's thumb) and paints its own feedback
// (a toggle's halo): it shows hover and press without a tap, leaves the cursor and Tab alone, and
// its builder sees the ripple run out on the clock.
TEST_F(ControlsButtonsTest, AWellWithoutATapShowsItsStatesToABuilderThatPaintsThem) {
    std::vector<InkStates> seen;
    show({InkWell::make({
        .key = makeKey("w"),
        .canRequestFocus = false,
        .enabledWithoutTap = true,
        .builder =
            [&seen](BuildContext&, const InkStates& states) {
                seen.push_back(states);
                return SizedBox::make({.width = 40, .height = 40});
            },
        .builderPaintsFeedback = true,
    })});
    ASSERT_NE(inkOf("w"), nullptr);
    EXPECT_EQ(inkOf("w")->spec().overlay, Color(0)) << "the builder paints the layer, not the well";
    const Offset at = centerOf("w");
    host.hoverAt(at);
    host.pump();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().has(WidgetState::hovered));
    EXPECT_NE(cursor(), MouseCursor::click) << "no tap: the cursor of what is around";
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, 1, at, host.clock().now(), PointerDeviceKind::mouse));
    host.pump(50ms);
    EXPECT_TRUE(seen.back().has(WidgetState::pressed));
    // The builder gets the ripple as a number, above 0 while it runs and 0 once the host has
    // settled. Both values are read from the latest build, so the well must also rebuild when the
    // ripple ends.
    EXPECT_GT(seen.back().ripple, 0);
    host.dispatchPointer(makePointerEvent(PointerEventKind::up, 1, at, host.clock().now(), PointerDeviceKind::mouse));
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(seen.back().has(WidgetState::pressed));
    EXPECT_EQ(seen.back().ripple, 0);
    key(LogicalKeyboardKey::tab);
    EXPECT_FALSE(seen.back().has(WidgetState::focused)) << "out of the focus order";
}

// Counts its paints.
struct CountingPainter final : CustomPainter {
    explicit CountingPainter(int& paints) : paints(&paints) {}
    void paint(Canvas&, Size) const override { ++*paints; }
    // Returning false means that a new painter object is no reason to paint again, so a rise in
    // the count comes from the picture itself being redone.
    bool shouldRepaint(const CustomPainter&) const override { return false; }
    int* paints;
};

// Three keyed buttons take the hovers. The fourth has no key, is never pointed at, and counts its
// paints through its child.
TEST_F(ControlsButtonsTest, AHoverChangeRepaintsOnlyTheButtonsItTouches) {
    int paints = 0;
    WidgetList buttons;
    for (int i = 0; i < 3; ++i)
        buttons.push_back(
            OutlinedButton::make({.key = makeKey("b" + std::to_string(i)), .onPressed = [] {}, .label = "B"}));
    buttons.push_back(OutlinedButton::make({
        .onPressed = [] {},
        .child = CustomPaint::make({.painter = std::make_shared<CountingPainter>(paints), .size = {20, 10}}),
    }));
    show(std::move(buttons));
    // The pointer passes once over each: the last button's picture is made where a neighbour's
    // repaint first reaches it (its ring's margin meets theirs).
    for (const char* name : {"b0", "b1", "b2"}) {
        host.hoverAt(centerOf(name));
        host.pump();
    }
    // Read after the first pass, so paints from the first frames and from that pass aren't held
    // against the button. A count of zero would make the final comparison prove nothing.
    const int before = paints;
    ASSERT_GT(before, 0);
    // The pointer starts on b2, so each step takes the hover off one button and gives it to its
    // neighbour. The walk ends on b2 again, right beside the counting button.
    for (const char* name : {"b1", "b0", "b1", "b2"}) {
        host.hoverAt(centerOf(name));
        host.pump();
    }
    EXPECT_EQ(paints, before); // the untouched button kept its picture
}

// The button's own style comes first and the theme fills in what it leaves unset. "own" sets a
// background but no overlay, while "themed" sets neither.
TEST_F(ControlsButtonsTest, AStyleResolvesPerStateOverTheButtonTheme) {
    const Color pressed(0xffff0000), rest(0xff00ff00), themed(0xff0000ff);
    ButtonStyle style;
    style.backgroundColor = WidgetStateProperty<Color>::resolveWith(
        [=](WidgetStates s) { return s.has(WidgetState::disabled) ? Color(0xff777777) : rest; });
    ButtonThemeData theme;
    theme.filled.backgroundColor = themed;
    // The colour named pressed serves here for the hovered state; the other states get a fully
    // transparent overlay.
    theme.filled.overlayColor = WidgetStateProperty<Color>::resolveWith(
        [=](WidgetStates s) { return s.has(WidgetState::hovered) ? pressed : Color(0); });
    host.pumpWidget(ButtonTheme::make({
        .data = theme,
        .child = Align::make(
            {.alignment = Alignment::topLeft(),
             .child = Row::make(
                 {.mainAxisSize = MainAxisSize::min,
                  .children =
                      {FilledButton::make({.key = makeKey("own"), .onPressed = [] {}, .style = style, .label = "Own"}),
                       FilledButton::make({.key = makeKey("themed"), .onPressed = [] {}, .label = "Themed"})}})}),
    }));
    host.hoverAt(centerOf("own"));
    host.pump();
    const Image image = host.renderToImage();
    auto colourAt = [&](const std::string& key) {
        const Rect r = find::byKey(host, makeKey(key)).front().rect;
        return Color(image.pixel(int(r.left + 6), int(r.center().dy)));
    };
    EXPECT_EQ(inkOf("own")->spec().overlay, pressed); // the theme's overlay where the own style has none
    // This button isn't hovered, so its overlay is transparent and the pixel must equal the
    // theme's colour exactly.
    EXPECT_EQ(colourAt("themed").value, themed.value);
}

struct ChooseCase {
    bool multi;
    bool emptyAllowed;
    Strings selected;
    std::string chosen;
    Strings expected;
};

class SegmentedChooseTest : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(SegmentedChooseTest, ChoosingASegmentGivesTheNextSelection) {
    const ChooseCase& c = GetParam();
    SegmentedButtonArgs args{
        .segments = {{.value = "a"}, {.value = "b"}, {.value = "c"}},
        .selected = c.selected,
        .multiSelectionEnabled = c.multi,
        .emptySelectionAllowed = c.emptyAllowed,
    };
    // The lists are compared in order, so {a, c} and {c, a} would count as different results.
    EXPECT_EQ(SegmentedButton::choose(args, c.chosen), c.expected);
}

// With single selection, choosing b replaces a, and choosing a again keeps it unless an empty
// selection is allowed. With multiple selection, choosing c adds it to {a}, and choosing a takes
// it out of {c, a}. Choosing b when it is the last one left keeps {b}, or gives an empty list
// where that is allowed.
INSTANTIATE_TEST_SUITE_P(
    Controls, SegmentedChooseTest,
    ::testing::Values(ChooseCase{false, false, {"a"}, "b", {"b"}}, ChooseCase{false, false, {"a"}, "a", {"a"}},
                      ChooseCase{false, true, {"a"}, "a", {}}, ChooseCase{false, false, {}, "c", {"c"}},
                      ChooseCase{true, false, {"a"}, "c", {"a", "c"}}, ChooseCase{true, false, {"c", "a"}, "a", {"c"}},
                      ChooseCase{true, false, {"b"}, "b", {"b"}}, ChooseCase{true, true, {"b"}, "b", {}}));

// The fixture plays the owner of the button: it keeps the selection and shows the button again
// after each change.
struct ControlsSegmentedButtonTest : Fixture {
    void showSegments(bool multi) {
        host.pumpWidget(Align::make({
            .alignment = Alignment::topLeft(),
            .child = SegmentedButton::make({
                .segments = {{.value = "day", .label = "Day"},
                             {.value = "week", .label = "Week", .enabled = false},
                             {.value = "month", .label = "Month"}},
                .selected = selected,
                .onSelectionChanged =
                    [this, multi](const Strings& next) {
                        // The selection is stored before the tree is pumped, because the new tree
                        // reads it from the fixture. That pump runs inside the button's own
                        // callback, so the button has to cope with being rebuilt while it handles
                        // a tap or key.
                        selected = next;
                        ++changes;
                        showSegments(multi);
                    },
                .multiSelectionEnabled = multi,
            }),
        }));
    }
    Offset centerOfText(const std::string& text) {
        auto found = find::text(host, text);
        EXPECT_FALSE(found.empty()) << text;
        return found.empty() ? Offset{-1, -1} : found.front().rect.center();
    }
    Strings selected{"day"};
    int changes = 0;
};

// One check mark stands for one chosen segment. Of the three taps only the first counts: Week is
// disabled and Month is chosen by then, so changes ends at 1.
TEST_F(ControlsSegmentedButtonTest, SingleSelectMovesTheSelectionAndShowsACheck) {
    showSegments(false);
    EXPECT_EQ(find::text(host, "\u2713").size(), 1u);
    host.tapAt(centerOfText("Month"));
    host.pump();
    EXPECT_EQ(selected, Strings{"month"});
    host.tapAt(centerOfText("Week"));  // disabled
    host.tapAt(centerOfText("Month")); // already chosen: no change
    host.pump();
    EXPECT_EQ(selected, Strings{"month"});
    EXPECT_EQ(changes, 1);
}

TEST_F(ControlsSegmentedButtonTest, MultiSelectToggles) {
    showSegments(true);
    host.tapAt(centerOfText("Month"));
    host.pump();
    EXPECT_EQ(selected, (Strings{"day", "month"}));
    EXPECT_EQ(find::text(host, "\u2713").size(), 2u);
    host.tapAt(centerOfText("Day"));
    host.pump();
    EXPECT_EQ(selected, Strings{"month"});
}

// The arrows move the focus and leave the selection alone until Space or Enter. Each choice shows
// a new tree, so the arrow after it works only if the focus survived the rebuild.
TEST_F(ControlsSegmentedButtonTest, ArrowsMoveTheFocusPastDisabledSegmentsAndSpaceChooses) {
    showSegments(false);
    key(LogicalKeyboardKey::tab);        // Day
    key(LogicalKeyboardKey::arrowRight); // past the disabled Week to Month
    key(LogicalKeyboardKey::space);
    EXPECT_EQ(selected, Strings{"month"});
    key(LogicalKeyboardKey::arrowLeft);
    key(LogicalKeyboardKey::enter);
    EXPECT_EQ(selected, Strings{"day"});
}

TEST_F(ControlsButtonsTest, ToggleButtonsReportTheIndexPressedByPointerOrKeys) {
    std::vector<int> pressed;
    host.pumpWidget(Align::make({
        .alignment = Alignment::topLeft(),
        .child = ToggleButtons::make({
            .children = {Text::make({.text = "B"}), Text::make({.text = "I"}), Text::make({.text = "U"})},
            .isSelected = {true, false, false},
            .onPressed = [&](int i) { pressed.push_back(i); },
            .direction = Axis::vertical,
        }),
    }));
    host.tapAt(find::text(host, "U").front().rect.center());
    key(LogicalKeyboardKey::tab);       // B
    key(LogicalKeyboardKey::arrowDown); // I
    key(LogicalKeyboardKey::enter);
    key(LogicalKeyboardKey::arrowUp); // back to B
    key(LogicalKeyboardKey::arrowUp); // the first keeps the focus
    key(LogicalKeyboardKey::space);
    EXPECT_EQ(pressed, (std::vector<int>{2, 1, 0}));
}

struct BadgeCase {
    long long count;
    long long maxCount;
    const char* shown;
};

class BadgeCountTest : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(BadgeCountTest, ACountAboveTheCapShowsTheCapAndAPlus) {
    const BadgeCase& c = GetParam();
    HeadlessHost host({200, 100});
    host.pumpWidget(Align::make(
        {.alignment = Alignment::center(),
         .child = Badge::make({.count = c.count, .maxCount = c.maxCount, .child = Text::make({.text = "Inbox"})})}));
    EXPECT_EQ(find::text(host, c.shown).size(), 1u) << c.shown;
}

// A count equal to the cap is shown as it is: 999 with a cap of 999 gives "999", while 1000 gives
// "999+". A negative count such as -3 is shown as "0".
INSTANTIATE_TEST_SUITE_P(Controls, BadgeCountTest,
                         ::testing::Values(BadgeCase{5, 999, "5"}, BadgeCase{999, 999, "999"},
                                           BadgeCase{1000, 999, "999+"}, BadgeCase{120, 99, "99+"},
                                           BadgeCase{-3, 99, "0"}));

} // namespace
} // namespace toolkit
