/*
 * Drives switches, checkboxes, radios, chips and list tiles through a headless host and checks the
 * calls they make, where focus goes, how large they are and which pixels they paint. The value of
 * a control lives in a local variable of the test: input runs a callback, the callback writes the
 * local, and a new show() hands the result back to the control. Where a test sends several inputs
 * to one control, that rebuild has to come between them, or the control would still act on its old
 * value. Animated parts are given time with pump() or pumpAndSettle() before they are looked at.
 */
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/chip.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/controls/radio.h"
#include "toolkit/controls/switch.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {
namespace {

using namespace std::chrono_literals;
using K = LogicalKeyboardKey;

// GoogleTest makes a new fixture for each test, so no tree, focus or clock carries over from one
// test to the next. Within a test the one host does carry over, also between the cases of a loop.
struct ControlsSelection : ::testing::Test {
    /// Shows `child` at the top left under the light theme.
    void show(WidgetPtr child) {
        // Aligning to the top left lets the control take its own size instead of filling the
        // window, so the measured rects are those of the control. Calling this again updates the
        // tree in the same host, which is how a test passes in a new value.
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make({.alignment = Alignment::topLeft(), .child = std::move(child)}),
        }));
    }
    // Sends a full down and up pair, then one frame so that focus changes are in place before the
    // next key. It does not rebuild with new values; a test that needs that calls show()
    // afterwards.
    void press(LogicalKeyboardKey key) {
        host.sendKeyEvent(KeyEvent::down(key));
        host.sendKeyEvent(KeyEvent::up(key));
        host.pump();
    }
    // Returns the rect of the match at `index`, counted from 0 in the order the finder reports
    // them. The rect is a snapshot, so it must be fetched again once a rebuild may have changed
    // the size or place.
    template <typename T>
    Rect rectOf(int index = 0) {
        auto found = find::byType<T>(host);
        // EXPECT_GT records the failure but does not leave the function, so the next line still
        // has to guard the index. A missing widget then gives an empty rect rather than a read
        // past the end.
        EXPECT_GT(static_cast<int>(found.size()), index);
        return static_cast<int>(found.size()) > index ? found[index].rect : Rect{};
    }
    /// Whether the device pixel at `p` (logical) is close to `color`.
    bool pixelNear(Offset p, Color color) {
        // Renders the whole scene on each call, so the answer belongs to the last pumped frame.
        Image image = host.renderToImage();
        // Logical coordinates are scaled to device pixels and then cut to whole numbers: at a
        // ratio of 2, the point 13.4 reads device pixel 26.
        const Color got = image.colorAt(int(p.dx * host.devicePixelRatio()), int(p.dy * host.devicePixelRatio()));
        // Each channel may be off by up to 23, which leaves room for blending at edges. Alpha is
        // not compared.
        return std::abs(got.red() - color.red()) < 24 && std::abs(got.green() - color.green()) < 24 &&
               std::abs(got.blue() - color.blue()) < 24;
    }
    // Nodes the controls use; they outlive the host's tree.
    FocusNode node, nodeB;
    // Members are destroyed in reverse order, so the host has to stay declared after the focus
    // nodes for its tree to go first.
    HeadlessHost host{{400, 300}};
};

TEST_F(ControlsSelection, TapOrDragTogglesASwitchAndItsThumbSlides) {
    bool value = false;
    std::vector<bool> changes;
    // Reads `value` at the moment it is called, so each show(build()) carries the result of the
    // last callback.
    auto build = [&] {
        return Switch::make({.value = value, .onChanged = [&](bool v) { changes.push_back(v), value = v; }});
    };
    show(build());
    // Measured once and reused: changing the value leaves the switch where it is.
    const Rect box = rectOf<Switch>();
    host.tapAt(box.center());
    show(build());
    host.pump(300ms);
    // The switch was rebuilt as on, so this second tap must report false.
    host.tapAt(box.center());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    show(build());
    // Lets the thumb come to rest on the off side before a drag takes hold of it.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_FALSE(value);
    // A drag carries the thumb: past the middle the switch changes, short of it nothing does.
    host.dragFrom(box.center() - Offset{10, 0}, {30, 0});
    // The drag went from 10 left of the centre to 20 right of it, past the middle, so it reported
    // true and the switch is now on.
    show(build());
    // This one starts on the right, where the thumb now rests, and goes from 10 to 4 right of the
    // centre. It never crosses the middle, so the list of changes stays at three.
    host.dragFrom(box.center() + Offset{10, 0}, {-6, 0});
    show(build());
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(host.pumpAndSettle().ok());
}

TEST_F(ControlsSelection, TapWalksCheckboxThroughItsStates) {
    struct Case {
        bool tristate;
        std::vector<std::optional<bool>> expected; // after each of four taps, from unchecked
    };
    // With three states the order from unchecked is checked, mixed, unchecked, checked. With two
    // states the mixed value never appears and the taps just alternate.
    const std::vector<Case> cases = {
        {true, {true, std::nullopt, false, true}},
        {false, {true, false, true, false}},
    };
    for (const Case& c : cases) {
        // Both cases run in the same host, so each one starts by showing an unchecked box over
        // whatever the case before left behind.
        std::optional<bool> value = false;
        std::vector<std::optional<bool>> seen;
        auto build = [&] {
            return Checkbox::make({.value = value, .tristate = c.tristate, .onChanged = [&](std::optional<bool> v) {
                                       value = v;
                                       seen.push_back(v);
                                   }});
        };
        show(build());
        for (int i = 0; i < 4; ++i) {
            host.tapAt(rectOf<Checkbox>().center());
            // Hands the new state back before the next tap. The next state is worked out from the
            // value the box was given, so without this each tap would report the same one.
            show(build());
            host.pump(200ms);
        }
        EXPECT_EQ(seen, c.expected) << "tristate " << c.tristate;
    }
    EXPECT_EQ(Checkbox::next(std::nullopt, false), true); // a mixed two-state box becomes checked
}

// A check box given less room than its state layer (a 22-point box beside a label) draws its square
// in the middle of that room, not spilling below and right of it.
TEST_F(ControlsSelection, ACheckboxDrawsItsSquareInTheMiddleOfTheRoomItIsGiven) {
    // 40 gives the state layer its full room and 22 does not; the painted square must keep the
    // same size and stay centred in both.
    for (const double side : {40.0, 22.0}) {
        show(SizedBox::make({.width = side,
                             .height = side,
                             .child = Checkbox::make({.value = true, .onChanged = [](std::optional<bool>) {}})}));
        const Color fill = ThemeData::light().colorScheme.primary;
        // For a side of 22 the centre is 11, so the filled points are at 4 and 18 and the empty
        // one is at 22. For 40 they are at 13, 27 and 31. The square thus reaches at least 7 from
        // the centre and ends before 11.
        EXPECT_TRUE(pixelNear({side / 2 - 7, side / 2 - 7}, fill)) << side;
        EXPECT_TRUE(pixelNear({side / 2 + 7, side / 2 + 7}, fill)) << side;
        EXPECT_FALSE(pixelNear({side / 2 + 11, side / 2 + 11}, fill)) << side;
    }
}

TEST_F(ControlsSelection, DisabledControlsTakeNoPointerOrKeyAndTabSkipsThem) {
    int calls = 0;
    // Three ways of being disabled stand before one enabled switch. That switch has an empty
    // handler, so `calls` can rise only through a control that should be disabled.
    show(Row::make(
        {.children = {
             Switch::make({.value = false, .onChanged = [&](bool) { ++calls; }, .enabled = false}),
             Checkbox::make({.value = false}), // no onChanged: disabled
             Radio::make({.value = "a", .groupValue = "b", .onChanged = [&](auto&) { ++calls; }, .enabled = false}),
             Switch::make({.value = false, .onChanged = [&](bool) {}, .focusNode = &node}),
         }}));
    // Each control has one InkWell, disabled or not, in the order of the children, so indexes 0 to
    // 2 are the disabled ones. The enabled switch is left untapped, so that only Tab can bring it
    // focus.
    for (int i = 0; i < 3; ++i) host.tapAt(find::byType<InkWell>(host)[i].rect.center());
    press(K::tab);
    EXPECT_TRUE(node.hasPrimaryFocus()); // the first Tab passes the three disabled ones
    // Space goes to the focused switch. Were one of the disabled controls to handle the key as
    // well, the count would show it.
    press(K::space);
    EXPECT_EQ(calls, 0);
}

TEST_F(ControlsSelection, KeyboardReachesAndActivatesEachControlWithAVisibleFocusRing) {
    bool on = false;
    std::optional<bool> checked = false;
    std::string picked = "none";
    // Shown only once: each control is activated a single time from its first value, so no rebuild
    // is needed between the keys.
    auto build = [&] {
        return Row::make(
            {.children = {
                 Switch::make({.value = on, .onChanged = [&](bool v) { on = v; }}),
                 Checkbox::make({.value = checked, .onChanged = [&](std::optional<bool> v) { checked = v; }}),
                 Radio::make(
                     {.value = "x", .groupValue = picked, .onChanged = [&](const std::string& v) { picked = v; }}),
             }});
    };
    show(build());
    const Color primary = ThemeData::light().colorScheme.primary;
    const Rect switchBox = rectOf<Switch>();
    // Checked before any focus, so that finding the primary colour here later can only come from
    // the ring. With the track inset by 4 and the ring 2 to 4 outside it, the ring covers 0 to 2
    // below the top of the box, and 1 is its middle.
    EXPECT_FALSE(pixelNear({switchBox.left + 30, switchBox.top + 1}, primary));
    press(K::tab);
    // The frame inside press() may catch the ring part way through its animation, so the pixel is
    // read only once all is at rest.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    // The ring runs 2 to 4 pixels outside the switch's track, which is inset by 4.
    EXPECT_TRUE(pixelNear({switchBox.left + 30, switchBox.top + 1}, primary));
    // Space works the switch, Enter the checkbox and Space the radio, with one Tab between each.
    // An extra or missing Tab stop would send a key to the wrong control and fail the checks
    // below.
    press(K::space);
    press(K::tab);
    press(K::enter);
    press(K::tab);
    press(K::space);
    EXPECT_TRUE(on);
    EXPECT_EQ(checked, true);
    EXPECT_EQ(picked, "x");
}

TEST_F(ControlsSelection, FocusRingShowsOnlyWhenFocusCameFromTheKeyboard) {
    show(Checkbox::make({.value = false, .onChanged = [](std::optional<bool>) {}, .focusNode = &node}));
    const Rect box = rectOf<Checkbox>();
    const Color primary = ThemeData::light().colorScheme.primary;
    const Offset onRing{box.center().dx, box.top + 1}; // the ring is the outer 2 pixels of the 40-pixel halo
    // The tap makes the pointer the last kind of input, so the focus requested next does not count
    // as coming from the keyboard.
    host.tapAt(box.center());
    node.requestFocus();
    // Gives a wrongly shown ring time to appear in full, so the check for its absence means
    // something.
    host.pump(300ms);
    EXPECT_TRUE(node.hasPrimaryFocus());
    EXPECT_FALSE(pixelNear(onRing, primary));
    press(K::tab); // the only control: the focus stays, now from the keyboard
    host.pump(300ms);
    EXPECT_TRUE(node.hasPrimaryFocus());
    EXPECT_TRUE(pixelNear(onRing, primary));
}

TEST_F(ControlsSelection, ArrowKeysMoveTheSelectionWithinARadioGroup) {
    std::string value = "b";
    std::vector<std::string> changes;
    auto build = [&] {
        // The radios have no group value or handler of their own and take both from the group.
        // Only the one with enabled set to false is out of use.
        return RadioGroup::make({
            .groupValue = value,
            .onChanged = [&](const std::string& v) { changes.push_back(v), value = v; },
            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                   .children =
                                       {
                                           Radio::make({.value = "a"}),
                                           Radio::make({.value = "b", .focusNode = &nodeB}),
                                           Radio::make({.value = "off", .enabled = false}),
                                           Radio::make({.value = "c"}),
                                       }}),
        });
    };
    show(build());
    nodeB.requestFocus();
    host.pump();
    for (LogicalKeyboardKey key : {K::arrowDown, K::arrowDown, K::arrowRight, K::arrowUp}) {
        press(key);
        // Rebuilding after each key gives the group its new value, from which the next arrow moves
        // on.
        show(build());
    }
    // b → c (the disabled one is passed) → a (wrapping) → b, and back up to a.
    EXPECT_EQ(changes, (std::vector<std::string>{"c", "a", "b", "a"}));
    // The selection stands at a, so this tap on the fourth radio adds c as the fifth change. The
    // tap on the disabled third one must add nothing, which the last value and the size of 5 show
    // together.
    host.tapAt(rectOf<Radio>(3).center());
    host.tapAt(rectOf<Radio>(2).center()); // disabled
    EXPECT_EQ(changes.back(), "c");
    EXPECT_EQ(changes.size(), 5u);
}

TEST_F(ControlsSelection, ArrowKeysMoveTheSelectionAndTheFocusBetweenRadioRows) {
    std::string value = "a";
    std::vector<std::string> changes;
    // A local of the test is destroyed before the fixture and its host, unlike `node`. The tree
    // must therefore stop using it before the test returns.
    FocusNode nodeC;
    auto build = [&] {
        // Here the label, the enabled flag and the focus node belong to the tile, so the row as a
        // whole takes the focus rather than the radio in it.
        auto row = [](const char* v, FocusNode* focus, bool enabled = true) {
            return RadioListTile::make(
                {.value = v, .tile = {.title = Text::make({.text = v}), .enabled = enabled, .focusNode = focus}});
        };
        return RadioGroup::make({
            .groupValue = value,
            .onChanged = [&](const std::string& v) { changes.push_back(v), value = v; },
            .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                   .children = {row("a", &node), row("off", nullptr, false), row("c", &nodeC)}}),
        });
    };
    show(build());
    node.requestFocus();
    host.pump();
    press(K::arrowDown); // past the disabled row
    show(build());
    EXPECT_TRUE(nodeC.hasPrimaryFocus());
    press(K::arrowRight); // wraps round
    show(build());
    EXPECT_TRUE(node.hasPrimaryFocus());
    // Up from the first row wraps to the last one and passes the disabled row on the way, so a
    // becomes c.
    press(K::arrowUp);
    show(build());
    EXPECT_EQ(changes, (std::vector<std::string>{"c", "a", "c"}));
    EXPECT_TRUE(nodeC.hasPrimaryFocus());
    show(Text::make({.text = "done"})); // the rows let go of nodeC before it goes
}

TEST_F(ControlsSelection, EachChipVariantCallsItsHandler) {
    struct Case {
        ChipVariant variant;
        bool selected;
        std::string expected;
    };
    // Both handlers are set on each chip, so the case shows which one the variant picks. Action
    // and plain chips report a press, while filter, choice and input chips report the opposite of
    // `selected`.
    const std::vector<Case> cases = {
        {ChipVariant::action, false, "pressed"},       {ChipVariant::plain, false, "pressed"},
        {ChipVariant::filter, false, "selected true"}, {ChipVariant::filter, true, "selected false"},
        {ChipVariant::choice, true, "selected false"}, {ChipVariant::input, false, "selected true"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        show(Chip::make({.variant = c.variant,
                         .label = "Tag",
                         .selected = c.selected,
                         .onPressed = [&] { calls.push_back("pressed"); },
                         .onSelected = [&](bool v) { calls.push_back(v ? "selected true" : "selected false"); }}));
        host.tapAt(rectOf<Chip>().center());
        // The calls are compared only after this time has passed, so a second call arriving late
        // would fail the case too.
        host.pump(300ms);
        EXPECT_EQ(calls, std::vector<std::string>{c.expected}) << int(c.variant);
    }
}

TEST_F(ControlsSelection, FilterChipTapTogglesAndShowsACheckMarkWhileSelected) {
    bool selected = false;
    auto build = [&] {
        return Chip::make(
            {.variant = ChipVariant::filter, .label = "Wifi", .selected = selected, .onSelected = [&](bool v) {
                 selected = v;
             }});
    };
    show(build());
    // The unselected width serves as the base for both later comparisons, so the width of the text
    // itself need not be known.
    const double plain = rectOf<Chip>().width();
    host.tapAt(rectOf<Chip>().center());
    show(build());
    EXPECT_TRUE(selected);
    // The sizes come from the same theme the chip is shown under, so the expected width follows if
    // the theme changes.
    const ChipThemeData theme = ChipThemeData::fromTheme(ThemeData::light());
    // The mark and its gap come in front, and the leading padding narrows to the icon's.
    EXPECT_DOUBLE_EQ(rectOf<Chip>().width(),
                     plain + theme.iconSize + theme.spacing + theme.iconPadding - theme.horizontalPadding)
        << plain;
    // The chip is wider now, so its centre is measured again.
    host.tapAt(rectOf<Chip>().center());
    show(build());
    EXPECT_FALSE(selected);
    // Exact equality: deselecting must take away all that selecting added.
    EXPECT_DOUBLE_EQ(rectOf<Chip>().width(), plain);
}

TEST_F(ControlsSelection, InputChipDeleteFiresOnceAndNotItsPress) {
    // Two counters, because the point is that a tap on the delete icon does not also count as a
    // press on the chip around it.
    int deleted = 0, pressed = 0;
    show(Chip::make({.variant = ChipVariant::input,
                     .label = "ada@example.com",
                     .onPressed = [&] { ++pressed; },
                     .onDeleted = [&] { ++deleted; },
                     .focusNode = &node}));
    const Rect chip = rectOf<Chip>();
    const ChipThemeData theme = ChipThemeData::fromTheme(ThemeData::light());
    // The centre of the delete icon: in from the right edge by the icon padding and half the icon.
    host.tapAt({chip.right - theme.iconPadding - theme.iconSize / 2, chip.center().dy});
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(pressed, 0);
    // Near the left end, well away from the delete icon, the tap is a press and `deleted` stays at
    // 1.
    host.tapAt({chip.left + 20, chip.center().dy});
    EXPECT_EQ(pressed, 1);
    node.requestFocus();
    // With the chip focused, Backspace deletes just as the icon does and again leaves the press
    // count alone.
    press(K::backspace);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(pressed, 1);
}

TEST_F(ControlsSelection, ADisabledChipTakesNoPointerOrKey) {
    // One counter for both handlers, since neither may run.
    int calls = 0;
    show(Chip::make({.variant = ChipVariant::input,
                     .label = "Off",
                     .onPressed = [&] { ++calls; },
                     .onDeleted = [&] { ++calls; },
                     .enabled = false,
                     .focusNode = &node}));
    const Rect chip = rectOf<Chip>();
    host.tapAt(chip.center());
    // Near the right edge, where an enabled input chip has its delete icon.
    host.tapAt({chip.right - 12, chip.center().dy});
    // The request must be refused, so the two keys after it reach nobody.
    node.requestFocus();
    press(K::enter);
    press(K::backspace);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(node.hasPrimaryFocus());
}

TEST_F(ControlsSelection, ListTileHeightFollowsItsLinesAndDensity) {
    struct Case {
        bool subtitle, threeLine, dense;
        double height;
    };
    // Dense takes 8 off the one-line and two-line heights (56 to 48, 72 to 64) and 12 off the
    // three-line height (88 to 76).
    for (Case c : {Case{false, false, false, 56}, Case{true, false, false, 72}, Case{true, true, false, 88},
                   Case{false, false, true, 48}, Case{true, false, true, 64}, Case{true, true, true, 76}}) {
        // Only the width is fixed, so the measured height is the tile's own choice.
        show(SizedBox::make({.width = 300,
                             .child = ListTile::make({.leading = Text::make({.text = "L"}),
                                                      .title = Text::make({.text = "Title"}),
                                                      .subtitle = c.subtitle ? Text::make({.text = "Sub"}) : nullptr,
                                                      .trailing = Text::make({.text = "T"}),
                                                      .isThreeLine = c.threeLine,
                                                      .dense = c.dense})}));
        // On failure the three flags are printed as digits: 110 means subtitle and three lines,
        // not dense.
        EXPECT_DOUBLE_EQ(rectOf<ListTile>().height(), c.height) << c.subtitle << c.threeLine << c.dense;
    }
}

TEST_F(ControlsSelection, ListTileActsOnTapAndKeysUnlessDisabled) {
    // The order matters: the enabled pass leaves the node focused, so the disabled pass also
    // checks that a tile gives up its focus when it becomes disabled.
    for (bool enabled : {true, false}) {
        int taps = 0;
        show(SizedBox::make({.width = 300,
                             .child = ListTile::make({.title = Text::make({.text = "Row"}),
                                                      .enabled = enabled,
                                                      .onTap = [&] { ++taps; },
                                                      .focusNode = &node})}));
        host.tapAt(rectOf<ListTile>().center());
        press(K::tab);
        press(K::enter);
        // One call from the tap and one from Enter, or none at all when disabled.
        EXPECT_EQ(taps, enabled ? 2 : 0);
        EXPECT_EQ(node.hasPrimaryFocus(), enabled);
    }
    // A row without onTap is text only: no click cursor, no Tab stop.
    show(SizedBox::make(
        {.width = 300, .child = ListTile::make({.title = Text::make({.text = "Row"}), .focusNode = &node})}));
    host.hoverAt(rectOf<ListTile>().center());
    host.pump();
    EXPECT_NE(host.gestures().mouseTracker().cursorFor(0), MouseCursor::click);
    press(K::tab);
    EXPECT_FALSE(node.hasPrimaryFocus());
}

TEST_F(ControlsSelection, ControlRowsChangeOnATapAnywhereAndTakeOneTabStop) {
    bool on = false;
    std::optional<bool> checked = false;
    std::string picked = "b";
    auto build = [&] {
        return SizedBox::make(
            {
                .width = 300,
                .child =
                    Column::make({.children =
                                      {
                                          SwitchListTile::make(
                                              {.value = on,
                                               .onChanged = [&](bool v) { on = v; },
                                               .tile = {.title = Text::make({.text = "Wi-Fi"}), .focusNode = &node}}),
                                          CheckboxListTile::make(
                                              {.value = checked,
                                               .tristate = true,
                                               .onChanged = [&](std::optional<bool> v) { checked = v; },
                                               .tile = {.title = Text::make({.text = "Sync"})}}),
                                          RadioListTile::make({.value = "a",
                                                               .groupValue = picked,
                                                               .onChanged = [&](const std::string& v) { picked = v; },
                                                               .tile = {.title = Text::make({.text = "Choice A"}),
                                                                        .focusNode = &nodeB}}),
                                      }}),
            });
    };
    show(build());
    // The taps land on the titles, not on the switch, box or circle, so it is the row that must
    // react. Each row is tapped once from its first value, so one rebuild after the loop is
    // enough.
    for (const char* title : {"Wi-Fi", "Sync", "Choice A"}) host.tapAt(find::text(host, title).front().rect.center());
    EXPECT_TRUE(on);
    EXPECT_EQ(checked, true);
    EXPECT_EQ(picked, "a");
    show(build());
    node.requestFocus();
    // Two Tabs from the first row must end on the third. If a control inside a row were a stop of
    // its own, the focus would fall short of it.
    press(K::tab); // past the checkbox row, not into the controls inside the rows
    press(K::tab);
    EXPECT_TRUE(nodeB.hasPrimaryFocus());
}

TEST_F(ControlsSelection, HoverAndPressLayTheirStateLayersAndTheRippleEnds) {
    show(Row::make({.children = {Radio::make({.value = "a", .groupValue = "b", .onChanged = [](auto&) {}}),
                                 Radio::make({.value = "c", .enabled = false})}}));
    const Rect box = rectOf<Radio>();
    const Offset inHalo{box.left + 5, box.center().dy}; // inside the state layer, outside the ring
    // Uses logical coordinates directly as device pixels, which agree only at a device pixel ratio
    // of 1.
    auto alpha = [&] { return host.renderToImage().colorAt(int(inHalo.dx), int(inHalo.dy)).alpha(); };
    MouseTracker& mouse = host.gestures().mouseTracker();
    // Nothing is painted behind the radio, so the alpha read here is that of the state layer
    // alone.
    EXPECT_EQ(alpha(), 0);
    host.hoverAt(box.center());
    host.pump();
    // 0.08 of 255 is 20.4, so values from 19 to 22 pass.
    EXPECT_NEAR(alpha(), 0.08 * 255, 2);
    EXPECT_EQ(mouse.cursorFor(0), MouseCursor::click);
    // Sent as a bare down event, not a tap, so that the pressed state can be looked at before the
    // release.
    host.dispatchPointer(makePointerEvent(PointerEventKind::down, 1, box.center(), {}, PointerDeviceKind::mouse));
    host.pump();
    // Only a lower limit, about 28.6, because the ripple adds an amount that depends on how far it
    // has spread.
    EXPECT_GT(alpha(), 0.12 * 255 - 2); // the pressed layer, with the ripple spreading over it
    host.dispatchPointer(makePointerEvent(PointerEventKind::up, 1, box.center(), {}, PointerDeviceKind::mouse));
    EXPECT_TRUE(host.pumpAndSettle().ok()); // the ripple runs out on the clock
    // The mouse is still over the radio after the release, so the hover layer must remain and only
    // the pressed layer go.
    EXPECT_NEAR(alpha(), 0.08 * 255, 2);
    host.hoverAt(rectOf<Radio>(1).center()); // a disabled radio lays no layer and keeps the plain cursor
    host.pump();
    EXPECT_EQ(alpha(), 0);
    EXPECT_NE(mouse.cursorFor(0), MouseCursor::click);
}

} // namespace
} // namespace toolkit
