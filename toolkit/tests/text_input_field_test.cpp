/*
 * Drives single-line, multi-line, read-only and decorated text widgets through a headless host and
 * checks the text, selection, geometry, clipboard and painting that result. Most tests share a
 * fixture that puts a focused field over its own controller: input goes in as key or pointer
 * events, frames are pumped, and the outcome is read from the controller, the field's state or its
 * render box. Text offsets count UTF-16 units, and selections are written as base then extent, so
 * a backwards selection has the larger number first. Time is the host's own clock, which tests
 * advance by hand to separate clicks and to blink the caret.
 */
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/scroll_controller.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/tests/text_test_support.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/global_key.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace toolkit {
namespace {

using K = LogicalKeyboardKey;
constexpr KeyModifiers kShift = KeyModifiers::shift;
constexpr KeyModifiers kCtrl = KeyModifiers::control;
const std::string kEmoji = "\xF0\x9F\x98\x80"; // two UTF-16 units

// Holds everything a test needs to show a field and talk to it. Call show() first: state(), box()
// and centerOfCaret() all go through the key, which has a state to give once the field has been
// pumped.
class EditableTextTest : public ::testing::Test {
protected:
    // Members are already built when the body runs, so the global clipboard points at a live
    // object before a field can copy or paste.
    EditableTextTest() { Clipboard::setInstance(&clipboard); }

    /// Shows a focused field over `controller`, with `configure` adjusting the arguments.
    EditableTextState& show(const std::function<void(EditableTextArgs&)>& configure = {},
                            std::function<WidgetPtr(WidgetPtr)> wrap = {}) {
        // Defaults go in before `configure` runs, so a test can replace any of them, even setting
        // the controller to null. A second call in the same test reuses the key and the
        // controller, and so its text.
        EditableTextArgs args{.key = key, .controller = &controller, .autofocus = true};
        args.onChanged = [this](const std::string& text) { changes.push_back(text); };
        args.onSubmitted = [this](const std::string& text) { submitted.push_back(text); };
        if (configure) configure(args);
        // Loose constraints, so the field takes the height its lines ask for.
        WidgetPtr field =
            Align::make({.alignment = Alignment::topLeft(), .child = EditableText::make(std::move(args))});
        host.pumpWidget(wrap ? wrap(field) : field);
        host.pump();
        // Keys are sent to the host rather than to the field, so a field without focus would make
        // the later key checks fail for the wrong reason.
        EXPECT_TRUE(state().focusNode().hasPrimaryFocus());
        return state();
    }
    EditableTextState& state() { return *key->currentState(); }
    RenderEditable& box() { return *state().renderEditable(); }

    // Returns whether the key down was handled; the result of the key up is dropped. A frame is
    // pumped before returning, so geometry can be read straight afterwards.
    bool press(LogicalKeyboardKey k, KeyModifiers modifiers = KeyModifiers::none) {
        bool handled = host.sendKeyEvent(KeyEvent::down(k, modifiers));
        host.sendKeyEvent(KeyEvent::up(k, modifiers));
        host.pump();
        return handled;
    }
    // Sends a key down and up per byte, which suits ASCII only. Text such as `kEmoji` spans
    // several bytes and goes through insertText() or the clipboard instead. One frame is pumped
    // after the last key, not between keys.
    void type(const std::string& text) {
        for (char c : text) {
            KeyEvent down = KeyEvent::down(K::fromCharacter(static_cast<char32_t>(c)));
            down.character = std::string(1, c);
            host.sendKeyEvent(down);
            host.sendKeyEvent(KeyEvent::up(K::fromCharacter(static_cast<char32_t>(c))));
        }
        host.pump();
    }
    // The caret rectangle is in the field's own coordinates while taps take the host's, hence the
    // conversion. Using half the caret's height keeps the point well inside its line.
    Offset centerOfCaret(int offset) {
        Rect caret = state().caretRectFor(offset);
        return box().localToGlobal({caret.left, (caret.top + caret.bottom) / 2});
    }

    // The controller outlives the host's tree, as an owner's would.
    InMemoryClipboard clipboard;
    TextEditingController controller;
    // Declared after the controller and the clipboard because members are destroyed in reverse
    // order: the tree goes while both still exist. The height of 200 is what an expanding field is
    // later expected to fill.
    HeadlessHost host{{400, 200}};
    std::shared_ptr<GlobalKey<EditableTextState>> key = makeGlobalKey<EditableTextState>("field");
    // Receives the whole text after a change, not the part that was added.
    std::vector<std::string> changes;
    std::vector<std::string> submitted;
};

TEST_F(EditableTextTest, TypingEnterAndBackspace) {
    show();
    type("hi!");
    EXPECT_EQ(controller.text(), "hi!");
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
    EXPECT_EQ(changes, (std::vector<std::string>{"h", "hi", "hi!"}));
    EXPECT_TRUE(press(K::backspace));
    EXPECT_EQ(controller.text(), "hi");
    // Enter counts as handled even though it leaves the text alone, because the field turns it
    // into a submit.
    EXPECT_TRUE(press(K::enter));
    EXPECT_EQ(submitted, (std::vector<std::string>{"hi"}));
    EXPECT_EQ(controller.text(), "hi"); // a single line takes no line break
}

// The text has nine units on four lines, the third one empty. The red range {1, 4} is "b\nc", so a
// styled span runs over the first line break and must not upset the line geometry.
TEST_F(EditableTextTest, SpansAcrossLineBreaksKeepTheirStyleAndGeometrySpansLines) {
    controller.setText("ab\ncd\n\nef");
    show([](EditableTextArgs& a) {
        a.maxLines = std::nullopt;
        a.buildTextSpan = [](const TextEditingValue& v, const TextStyle& style) {
            TextStyle red;
            red.color = Color(0xFFFF0000);
            return TextSpan(
                "", style,
                {TextSpan("a"), TextSpan(v.textInRange({1, 4}), red), TextSpan(v.textInRange({4, v.length()}))});
        };
    });
    EXPECT_EQ(box().plainText(), "ab\ncd\n\nef");
    double line = box().preferredLineHeight();
    EXPECT_NEAR(box().size().height, 4 * line, 1); // the empty line keeps its height
    // A line can yield several boxes, as "c" and "d" lie in different spans. Collecting rounded
    // tops in a set counts lines instead of boxes.
    std::set<double> tops;
    for (const auto& b : state().selectionBoxesFor({1, 10})) tops.insert(std::round(b.rect.top));
    EXPECT_EQ(tops.size(), 3u);       // boxes on the three lines with text
    Rect c = state().caretRectFor(4); // between "c" and "d"
    EXPECT_NEAR(c.top, line, 1);
    EXPECT_EQ(box().positionForPoint({c.left, c.top + line / 2}).offset, 4);
    // 2.5 line heights down is the middle of the third line. The breaks before it sit at 2 and 5,
    // so 6 is the one offset that line has.
    EXPECT_EQ(box().positionForPoint({0, 2.5 * line}).offset, 6); // the empty line
    // The caret goes to 9, after "ef" in column 2. The line above has no column 2, so moving up
    // stops at its single offset, 6.
    press(K::end, kCtrl);
    press(K::arrowUp);
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(6));
}

TEST_F(EditableTextTest, WithoutAControllerTheFieldKeepsItsOwn) {
    // Undoes the default set by show(). The fixture's controller must then stay empty, which shows
    // that the typing went elsewhere.
    show([](EditableTextArgs& a) { a.controller = nullptr; });
    type("own");
    EXPECT_EQ(state().controller().text(), "own");
    EXPECT_EQ(controller.text(), "");
}

// The height follows the line count between the two limits: an empty field is two lines tall, and
// four lines of text still get three.
TEST_F(EditableTextTest, MultiLineEnterBreaksTheLineAndGrowsWithinLimits) {
    show([](EditableTextArgs& a) {
        a.maxLines = 3;
        a.minLines = 2;
    });
    double line = box().preferredLineHeight();
    EXPECT_DOUBLE_EQ(box().size().height, 2 * line);
    type("a");
    press(K::enter);
    type("b");
    press(K::enter);
    type("c");
    press(K::enter);
    type("d");
    EXPECT_EQ(controller.text(), "a\nb\nc\nd");
    // With more than one line allowed, Enter inserts a break and does not submit.
    EXPECT_TRUE(submitted.empty());
    EXPECT_DOUBLE_EQ(box().size().height, 3 * line);
    // Four lines in three: scrolled so the caret on the last line shows.
    EXPECT_GT(box().scrollOffset().dy, 0);
    Rect caret = state().caretRectFor(controller.value().length());
    EXPECT_LE(caret.bottom, box().size().height + 0.5);
    // Up moves to the line above at the same column; Home and End stay on the line.
    press(K::arrowUp);
    // In "a\nb\nc\nd" the caret starts at 7, after "d". The same column one line up is after "c",
    // which is 5, and the start of that line is 4.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(5));
    press(K::home, kShift);
    EXPECT_EQ(controller.selection(), (TextSelection{5, 4}));
}

// One row of the table below: the selection to start from, the keys pressed in order, and the text
// and selection expected after the last of them. The name is printed when a check fails.
struct KeyCase {
    const char* name;
    TextSelection start;
    std::vector<std::pair<LogicalKeyboardKey, KeyModifiers>> keys;
    std::string text;
    TextSelection selection;
};

TEST_F(EditableTextTest, EditingKeysMoveSelectAndDelete) {
    const KeyModifiers none = KeyModifiers::none;
    // In "hello world" the space is at 5 and "world" covers 6 to 11. Moving right by word from 0
    // therefore stops at 5, before the space, while moving left from 11 stops at 6. Deleting a
    // word back from 11 keeps the space and leaves "hello ". Shifted moves keep the base and move
    // the extent, so going left from 11 gives {11, 6}.
    std::vector<KeyCase> cases = {
        {"right twice",
         TextSelection::collapsed(0),
         {{K::arrowRight, none}, {K::arrowRight, none}},
         "hello world",
         TextSelection::collapsed(2)},
        {"shift right extends",
         TextSelection::collapsed(1),
         {{K::arrowRight, kShift}, {K::arrowRight, kShift}},
         "hello world",
         TextSelection{1, 3}},
        {"left collapses to start",
         TextSelection{2, 5},
         {{K::arrowLeft, none}},
         "hello world",
         TextSelection::collapsed(2)},
        {"ctrl right by word",
         TextSelection::collapsed(0),
         {{K::arrowRight, kCtrl}},
         "hello world",
         TextSelection::collapsed(5)},
        {"ctrl shift left by word",
         TextSelection::collapsed(11),
         {{K::arrowLeft, kCtrl | kShift}},
         "hello world",
         TextSelection{11, 6}},
        {"end then shift home",
         TextSelection::collapsed(3),
         {{K::end, none}, {K::home, kShift}},
         "hello world",
         TextSelection{11, 0}},
        {"select all", TextSelection::collapsed(3), {{K::keyA, kCtrl}}, "hello world", TextSelection{0, 11}},
        {"delete forward",
         TextSelection::collapsed(0),
         {{K::delete_, none}},
         "ello world",
         TextSelection::collapsed(0)},
        {"ctrl backspace word",
         TextSelection::collapsed(11),
         {{K::backspace, kCtrl}},
         "hello ",
         TextSelection::collapsed(6)},
        {"backspace selection", TextSelection{5, 11}, {{K::backspace, none}}, "hello", TextSelection::collapsed(5)},
    };
    show();
    for (const auto& c : cases) {
        // The field is shown once for all rows, so text and selection are both reset here to keep
        // a row from depending on the one before.
        controller.setValue({.text = "hello world", .selection = c.start});
        host.pump();
        for (const auto& [k, modifiers] : c.keys) EXPECT_TRUE(press(k, modifiers)) << c.name;
        EXPECT_EQ(controller.text(), c.text) << c.name;
        EXPECT_EQ(controller.selection(), c.selection) << c.name;
    }
}

TEST_F(EditableTextTest, PointerPlacesCaretSelectsWordAndDragSelects) {
    controller.setText("hello world");
    show();
    host.tapAt(centerOfCaret(7));
    host.pump();
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(7));

    // Lets time pass so that the next tap starts a new click instead of adding to the previous
    // one.
    host.clock().advance(std::chrono::seconds(1));
    // Two taps with no time between them make a double click, which selects the word around offset
    // 2, units 0 to 5.
    host.tapAt(centerOfCaret(2));
    host.tapAt(centerOfCaret(2));
    host.pump();
    EXPECT_EQ(controller.selection(), (TextSelection{0, 5}));

    host.clock().advance(std::chrono::seconds(1));
    // Shift is held across the tap, so the base of the word selection stays at 0 and the extent
    // moves to 9.
    host.sendKeyEvent(KeyEvent::down(K::shiftLeft));
    host.tapAt(centerOfCaret(9));
    host.sendKeyEvent(KeyEvent::up(K::shiftLeft));
    host.pump();
    EXPECT_EQ(controller.selection(), (TextSelection{0, 9}));

    host.clock().advance(std::chrono::seconds(1));
    Offset from = centerOfCaret(1);
    // The second argument is a distance, not an end point, hence the subtraction.
    host.dragFrom(from, centerOfCaret(8) - from);
    host.pump();
    EXPECT_EQ(controller.selection(), (TextSelection{1, 8}));
}

TEST_F(EditableTextTest, CompositionShowsPreEditThenCommits) {
    controller.setText("a");
    show();
    state().setComposing("k");
    // A new pre-edit replaces the previous one rather than adding to it. The number is the caret's
    // place inside the pre-edit: it starts at 1, after "a", so 1 within it is offset 2 in the
    // text.
    state().setComposing("ka", 1);
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
    state().setComposing("ka");
    host.pump();
    EXPECT_EQ(controller.text(), "aka");
    EXPECT_EQ(controller.composing(), (TextRange{1, 3}));
    EXPECT_TRUE(changes.empty()); // pre-edit is not a change yet
    // While composing, the text is split into three child spans so that the middle one, the
    // pre-edit, can be underlined. After the commit the children are gone again.
    const TextSpan& shown = box().text();
    ASSERT_EQ(shown.children.size(), 3u);
    EXPECT_EQ(shown.children[1].text, "ka");
    EXPECT_EQ(shown.children[1].style().decoration, TextDecoration::underline());

    state().setComposing(kEmoji);
    state().commitComposing();
    host.pump();
    EXPECT_EQ(controller.text(), "a" + kEmoji);
    // A range of {-1, -1} means that nothing is being composed. The caret ends at 3: one unit for
    // "a" and two for the emoji.
    EXPECT_EQ(controller.composing(), (TextRange{-1, -1}));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(3));
    EXPECT_EQ(changes, (std::vector<std::string>{"a" + kEmoji}));
    EXPECT_TRUE(box().text().children.empty());
    // One undo takes back the whole commit. The pre-edits that came before it leave no steps of
    // their own in the history.
    press(K::keyZ, kCtrl);
    EXPECT_EQ(controller.text(), "a");

    // Losing the focus commits a pre-edit.
    state().setComposing("z");
    // The undo left "a", so committing the "z" on focus loss gives "az", and the commit reaches
    // onChanged like any other edit.
    state().focusNode().unfocus();
    host.pump();
    EXPECT_EQ(controller.composing(), (TextRange{-1, -1}));
    EXPECT_EQ(changes.back(), "az");
}

TEST_F(EditableTextTest, ClipboardRoundTrip) {
    controller.setText("copy me");
    show();
    press(K::keyA, kCtrl);
    press(K::keyC, kCtrl);
    EXPECT_EQ(clipboard.text(), "copy me");
    // Drops the selection and puts the caret at the end. Pasting with everything still selected
    // would replace the text instead of doubling it.
    press(K::end);
    press(K::keyV, kCtrl);
    EXPECT_EQ(controller.text(), "copy mecopy me");
    // Units 0 to 5 are "copy " with its space, which is why the rest begins with "me".
    controller.setSelection({0, 5});
    press(K::keyX, kCtrl);
    EXPECT_EQ(clipboard.text(), "copy ");
    EXPECT_EQ(controller.text(), "mecopy me");
}

TEST_F(EditableTextTest, ObscuredFieldShowsMarksAndKeepsTheClipboard) {
    controller.setText("p" + kEmoji);
    show([](EditableTextArgs& a) { a.obscureText = true; });
    // One mark per UTF-16 unit, so the emoji shows as two and the three marks match the text's
    // length. Offsets are then the same in the shown and the real text.
    EXPECT_EQ(box().plainText(), "\u2022\u2022\u2022");
    press(K::keyA, kCtrl);
    press(K::keyC, kCtrl);
    // The clipboard's text is optional; no value here means the copy wrote nothing at all, not
    // even the marks.
    EXPECT_FALSE(clipboard.text());
}

TEST_F(EditableTextTest, ReadOnlyFieldSelectsAndCopiesButNeverEdits) {
    std::vector<TextSelection> selections;
    controller.setText("fixed");
    show([&](EditableTextArgs& a) {
        a.readOnly = true;
        a.onSelectionChanged = [&](const TextSelection& s) { selections.push_back(s); };
    });
    type("x");
    press(K::backspace);
    press(K::keyA, kCtrl);
    press(K::keyX, kCtrl);
    // Gives the paste something to insert, so an unchanged text means the paste was refused. It
    // also makes the final check depend on the copy that follows.
    clipboard.setText("pasted");
    press(K::keyV, kCtrl);
    EXPECT_EQ(controller.text(), "fixed");
    EXPECT_TRUE(changes.empty());
    // Select all is the single reported change. The refused keys neither report nor alter the
    // selection, so the copy below still takes the whole text.
    EXPECT_EQ(selections, (std::vector<TextSelection>{{0, 5}}));
    press(K::keyC, kCtrl);
    EXPECT_EQ(clipboard.text(), "fixed");
}

TEST_F(EditableTextTest, MaxLengthCountsUtf16Units) {
    show([](EditableTextArgs& a) { a.maxLength = 3; });
    type("ab");
    // Two units plus two would exceed the limit of three. The insert is refused as a whole, not
    // cut down to half an emoji; after the backspace, one plus two fits exactly.
    state().insertText(kEmoji); // would be four units
    EXPECT_EQ(controller.text(), "ab");
    press(K::backspace);
    state().insertText(kEmoji);
    EXPECT_EQ(controller.text(), "a" + kEmoji);
    type("z");
    EXPECT_EQ(controller.text(), "a" + kEmoji);
    clipboard.setText("xyz");
    controller.setText("");
    press(K::keyV, kCtrl);
    EXPECT_EQ(controller.text(), "xyz");
}

// A run of typing is one undo step, and moving the caret ends the run. The history is therefore
// "", "abc", "abXc", "abc": three undos walk back through it, and two redos, one by each shortcut,
// return to "abXc".
TEST_F(EditableTextTest, UndoRedoByKeys) {
    show();
    type("abc");
    press(K::arrowLeft);
    type("X");
    press(K::backspace);
    EXPECT_EQ(controller.text(), "abc");
    press(K::keyZ, kCtrl);
    EXPECT_EQ(controller.text(), "abXc");
    press(K::keyZ, kCtrl);
    EXPECT_EQ(controller.text(), "abc");
    press(K::keyZ, kCtrl);
    EXPECT_EQ(controller.text(), "");
    press(K::keyZ, kCtrl | kShift);
    EXPECT_EQ(controller.text(), "abc");
    press(K::keyY, kCtrl);
    EXPECT_EQ(controller.text(), "abXc");
}

TEST_F(EditableTextTest, HandlerAboveTheFieldConsumesKeysFirst) {
    int seen = 0;
    show({}, [&](WidgetPtr field) {
        // The wrapper sits above the field and sees keys in the capture phase, before the field
        // does. It cannot take focus itself, so the field keeps the focus that show() checks for.
        return Focus::make({
            .onKeyEventCapture =
                [&](FocusNode&, const KeyEvent& e) {
                    if (e.logicalKey != K::keyX && e.logicalKey != K::backspace) return KeyEventResult::ignored;
                    // Ups are consumed as well but not counted, so the "x" in the typed text and
                    // the one backspace make two.
                    if (e.isDown()) ++seen;
                    return KeyEventResult::handled;
                },
            .canRequestFocus = false,
            .child = field,
        });
    });
    type("axb");
    press(K::backspace);
    EXPECT_EQ(controller.text(), "ab");
    EXPECT_EQ(seen, 2);
}

TEST_F(EditableTextTest, OwnersKeyHandlerRunsBeforeTypingAndEditingKeys) {
    std::vector<std::string> owned;
    show([&](EditableTextArgs& a) {
        // With unlimited lines Enter would insert a break, and Ctrl+Z would undo the typing. The
        // text staying "ab" shows that the owner's handler came first for both.
        a.maxLines = std::nullopt;
        a.onKeyEvent = [&](FocusNode&, const KeyEvent& e) {
            // Leaving key ups alone records a press once, giving three entries for three keys.
            if (!e.isDown()) return KeyEventResult::ignored;
            if (e.logicalKey == K::tab || e.logicalKey == K::enter || (e.control() && e.logicalKey == K::keyZ)) {
                owned.push_back(e.logicalKey.keyLabel());
                return KeyEventResult::handled;
            }
            return KeyEventResult::ignored;
        };
    });
    type("ab");
    press(K::enter);
    press(K::tab);
    press(K::keyZ, kCtrl);
    EXPECT_EQ(controller.text(), "ab");
    EXPECT_EQ(owned.size(), 3u);
}

TEST_F(EditableTextTest, CaretMovesScrollTheViewAroundTheField) {
    auto scroll = std::make_shared<ScrollController>();
    std::string text;
    // Makes 31 lines, the last one empty. The field has no line limit, so it grows to its full
    // height and the 100 high view around it does the scrolling.
    for (int i = 0; i < 30; ++i) text += "line\n";
    controller.setValue({.text = text, .selection = TextSelection::collapsed(0)});
    show([](EditableTextArgs& a) { a.maxLines = std::nullopt; },
         [&](WidgetPtr field) {
             return Align::make(
                 {.alignment = Alignment::topLeft(),
                  .child = SizedBox::make(
                      {.height = 100, .child = SingleChildScrollView::make({.controller = scroll, .child = field})})});
         });
    EXPECT_EQ(scroll->offset(), 0);
    press(K::end, kCtrl);
    host.pump();
    ASSERT_GT(scroll->offset(), 0);
    Rect caret = state().caretRectFor(controller.value().length());
    // The view starts at the top of the host, so a caret between 0 and 100 in host coordinates is
    // visible.
    Offset top = box().localToGlobal({caret.left, caret.top});
    EXPECT_GE(top.dy, 0);
    EXPECT_LE(top.dy + caret.height(), 100 + 0.5);
    press(K::home, kCtrl);
    host.pump();
    EXPECT_EQ(scroll->offset(), 0);
}

TEST_F(EditableTextTest, TypingInAWrappedLineLeavesTheViewWhereItIs) {
    // One line wrapped over many rows in a field three rows tall, scrolled so that the caret's row
    // is the middle one: typing in that row keeps the view still (it used to jump so that the
    // caret sat on the bottom row).
    std::string text;
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    controller.setValue({.text = text, .selection = TextSelection::collapsed(0)});
    show(
        [](EditableTextArgs& a) {
            a.maxLines = 3;
            a.style = testing::sans(14);
        },
        [](WidgetPtr field) {
            return Align::make(
                {.alignment = Alignment::topLeft(), .child = SizedBox::make({.width = 200, .child = field})});
        });
    const double row = box().preferredLineHeight();
    // Two characters into the fifth row: the caret's row is brought in at the bottom, and the view
    // scrolled one row further.
    const int inRow = box().positionForPoint({0.5, 4 * row + row / 2 - box().scrollOffset().dy}).offset + 2;
    controller.setSelection(TextSelection::collapsed(inRow));
    host.pump();
    // The caret is in the fifth of the rows and three fit, so bringing it in at the bottom shows
    // rows three to five: two rows are scrolled away. One more row puts the caret in the middle.
    ASSERT_NEAR(box().scrollOffset().dy, 2 * row, 1);
    ASSERT_TRUE(box().scrollBy({0, row}));
    const Offset view = box().scrollOffset();
    type("x");
    ASSERT_EQ(controller.selection(), TextSelection::collapsed(inRow + 1));
    EXPECT_EQ(box().scrollOffset(), view);
}

TEST_F(EditableTextTest, WheelScrollsOverflowingTextInsideTheField) {
    controller.setValue({.text = "1\n2\n3\n4\n5\n6", .selection = TextSelection::collapsed(0)});
    show([](EditableTextArgs& a) { a.maxLines = 2; });
    Offset at = box().localToGlobal({5, 5});
    // Sends a wheel event at a point inside the field, with no button held, and pumps a frame so
    // the new offset can be read.
    auto wheel = [&](double dy) {
        PointerEvent e =
            makePointerEvent(PointerEventKind::scroll, 99, at, host.clock().now(), PointerDeviceKind::mouse, 0);
        e.scrollDelta = {0, dy};
        host.dispatchPointer(e);
        host.pump();
    };
    // Far more than there is to scroll, so the offset stops at the end: six lines less the two
    // visible leaves four.
    wheel(1000);
    double bottom = box().scrollOffset().dy;
    EXPECT_NEAR(bottom, 4 * box().preferredLineHeight(), 1); // six lines in two
    wheel(-10);
    EXPECT_NEAR(box().scrollOffset().dy, bottom - 10, 0.01);
    press(K::arrowRight); // moving the caret brings it back into view
    EXPECT_EQ(box().scrollOffset().dy, 0);
}

TEST_F(EditableTextTest, PaddingAndExpandsShiftGeometry) {
    controller.setText("abc");
    show([](EditableTextArgs& a) {
        a.maxLines = std::nullopt;
        a.expands = true;
        a.padding = EdgeInsets::all(14);
    });
    // The box fills the host's height and includes the padding. Caret rectangles and hit points
    // use the same origin, so offset 0 lies at 14, 14.
    EXPECT_DOUBLE_EQ(box().size().height, 200);
    Rect caret = state().caretRectFor(0);
    EXPECT_NEAR(caret.left, 14, 0.5);
    EXPECT_NEAR(caret.top, 14, 0.5);
    EXPECT_EQ(box().positionForPoint({caret.left + 0.1, caret.top + 2}).offset, 0);
    host.tapAt(centerOfCaret(2));
    host.pump();
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));
}

TEST_F(EditableTextTest, CaretBlinksAndOwnersCanPaintTheirOwn) {
    controller.setText("abc");
    show([](EditableTextArgs& a) { a.cursorColor = Color(0xFFFF0000); });
    // Samples one pixel right of the caret's left edge, halfway down. The offset is fixed at 3,
    // the end of "abc", so it matches the caret only until more text is typed.
    auto caretPixel = [&] {
        Rect caret = state().caretRectFor(3);
        Offset at = box().localToGlobal({caret.left + 1, (caret.top + caret.bottom) / 2});
        return host.renderToImage().pixel(static_cast<int>(at.dx), static_cast<int>(at.dy));
    };
    EXPECT_TRUE(box().cursorPainted());
    EXPECT_EQ(caretPixel(), 0xFFFF0000u);
    host.pump(EditableText::kCursorBlinkInterval);
    EXPECT_FALSE(box().cursorPainted());
    EXPECT_NE(caretPixel(), 0xFFFF0000u);
    type("d"); // an edit relights it
    EXPECT_TRUE(box().cursorPainted());
    // Settling would not succeed if the blink kept requesting frames.
    EXPECT_TRUE(host.pumpAndSettle().ok()); // the blink asks for no frames in between

    // An owner colouring the text and hiding the built-in caret.
    show([](EditableTextArgs& a) {
        a.showCursor = false;
        a.buildTextSpan = [](const TextEditingValue& v, const TextStyle& style) {
            TextStyle red;
            red.color = Color(0xFFFF0000);
            return TextSpan("", style,
                            {TextSpan(v.textInRange({0, 1}), red), TextSpan(v.textInRange({1, v.length()}))});
        };
    });
    EXPECT_FALSE(box().cursorPainted());
    ASSERT_EQ(box().text().children.size(), 2u);
    EXPECT_EQ(box().text().children[0].style().color, Color(0xFFFF0000));
    Rect first = state().caretRectFor(1);
    Rect last = state().caretRectFor(4);
    EXPECT_LT(first.left, last.left);
    auto boxes = state().selectionBoxesFor({1, 4});
    ASSERT_FALSE(boxes.empty());
    EXPECT_NEAR(boxes.front().rect.left, first.left, 0.5);
}

} // namespace
} // namespace toolkit

namespace toolkit {
namespace {

TEST(TextField, LabelRestsInsideUntilFocusOrTextAndTheBorderFollowsTheState) {
    HeadlessHost host{{400, 300}};
    auto key = makeGlobalKey<TextFieldState>("text field");
    // The key is the same for both builds, so pumping again with an error updates the existing
    // field, and the `state` reference taken below stays in use.
    auto build = [&](std::optional<std::string> error) {
        return Align::make({.alignment = Alignment::topLeft(),
                            .child = SizedBox::make({.width = 300,
                                                     .child = TextField::make({
                                                         .key = key,
                                                         .decoration = {.labelText = "Name",
                                                                        .hintText = "Your name",
                                                                        .helperText = "As on the card",
                                                                        .errorText = error},
                                                     })})});
    };
    host.pumpWidget(build(std::nullopt));
    TextFieldState& state = *key->currentState();
    // Looked up anew on each call, because focus, text and errors move or remove what is found.
    auto field = [&] { return find::byType<EditableText>(host).at(0).rect; };
    auto label = [&] { return find::text(host, "Name"); };

    EXPECT_FALSE(state.labelFloats());
    ASSERT_EQ(label().size(), 1u);
    EXPECT_GE(label()[0].rect.top, field().top - 0.5); // resting inside the frame
    // The hint shows only while the label floats and the text is empty: hidden here at rest, shown
    // after the tap, and hidden again once "a" is typed.
    EXPECT_TRUE(find::text(host, "Your name").empty());
    EXPECT_EQ(find::text(host, "As on the card").size(), 1u);
    EXPECT_EQ(state.currentBorder().width, 1);

    host.tapAt({field().left + 5, field().top + 5});
    host.pump();
    ASSERT_TRUE(state.focusNode().hasPrimaryFocus());
    EXPECT_TRUE(state.labelFloats());
    ASSERT_EQ(label().size(), 1u);
    EXPECT_LT(label()[0].rect.bottom, field().top + 0.5); // above the frame
    EXPECT_EQ(find::text(host, "Your name").size(), 1u);
    EXPECT_EQ(state.currentBorder().width, 2);

    KeyEvent down = KeyEvent::down(LogicalKeyboardKey::keyA);
    host.sendKeyEvent(down);
    host.pump();
    EXPECT_EQ(state.controller().text(), "a"); // the field's own controller
    EXPECT_TRUE(find::text(host, "Your name").empty());

    // The field is still focused, yet the error decides the border's colour, and its message takes
    // the place of the helper text.
    host.pumpWidget(build("Too short"));
    EXPECT_EQ(state.currentBorder().color, Color(0xFFD32F2F));
    EXPECT_EQ(find::text(host, "Too short").size(), 1u);
    EXPECT_TRUE(find::text(host, "As on the card").empty());
}

// Read-only text: the pointer selects, the copy shortcut copies, keys never edit, and a new text
// from the owner replaces the shown one.
TEST(SelectableTextTest, ThePointerSelectsAndCtrlCCopiesButNothingEdits) {
    InMemoryClipboard clipboard;
    HeadlessHost host;
    auto show = [&](const std::string& text) {
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(),
             .child = SelectableText::make({.text = text, .style = {.fontSize = 14}, .clipboard = &clipboard})}));
        host.pump();
    };
    // Returns what the clipboard holds after the shortcut. Earlier content would remain if nothing
    // were copied, so the checks below expect a different text from one copy to the next.
    auto copy = [&] {
        host.sendKeyEvent(KeyEvent::down(K::keyC, kCtrl));
        host.sendKeyEvent(KeyEvent::up(K::keyC, kCtrl));
        host.pump();
        return clipboard.text().value_or("");
    };
    show("npm run build");
    const Rect box = find::byType<EditableText>(host).at(0).rect;
    ASSERT_GT(box.width(), 20);
    // Runs from one pixel inside the left edge to one pixel inside the right, hence the width less
    // 2, and so covers the whole text.
    host.dragFrom({box.left + 1, box.center().dy}, {box.width() - 2, 0});
    host.pump();
    EXPECT_EQ(copy(), "npm run build");

    host.sendKeyEvent(KeyEvent::down(K::keyX, kCtrl)); // cutting and typing change nothing
    host.sendKeyEvent(KeyEvent::up(K::keyX, kCtrl));
    KeyEvent letter = KeyEvent::down(K::fromCharacter(U'q'));
    letter.character = "q";
    host.sendKeyEvent(letter);
    host.pump();
    // The test has no key to the inner field, so its state is reached through the element found in
    // the tree. The cast throws if that element is not a stateful one.
    auto& element = dynamic_cast<StatefulElement&>(*find::byType<EditableText>(host).at(0).element);
    const auto& state = static_cast<const EditableTextState&>(*element.state());
    EXPECT_EQ(state.controller().text(), "npm run build");

    // Keeps the earlier drag from counting towards the double click.
    host.clock().advance(std::chrono::seconds(1));
    host.tapAt({box.left + 3, box.center().dy});
    host.tapAt({box.left + 3, box.center().dy});
    host.pump();
    EXPECT_EQ(copy(), "npm") << "a double click selects the word";

    show("flutter test");
    // Read through the reference taken before the rebuild, so the new text must have reached the
    // existing state.
    EXPECT_EQ(state.controller().text(), "flutter test");
}

} // namespace
} // namespace toolkit
