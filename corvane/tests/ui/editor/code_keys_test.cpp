// The code field's key table and the edits behind it: the closer after "</", smart Enter between
// tags, Tab and whole-line indenting, comment toggling, and the keys left to the text field.

#include "corvane/ui/editor/code_keys.h"

#include "talvo_core/src/format/ryx_text_commands.h"
#include "toolkit/focus/keyboard_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using toolkit::KeyEvent;
using toolkit::KeyModifiers;
using toolkit::LogicalKeyboardKey;
using toolkit::TextEditingValue;
using toolkit::TextSelection;

// The caret counts UTF-16 units, while the std::string beside it holds UTF-8 bytes; the two agree
// as long as the text is ASCII.
TextEditingValue caretAt(const std::string& text, int caret) { return {text, TextSelection::collapsed(caret)}; }

// Sets the character a press produces on top of the key and its modifiers. The "/" rows that close
// a tag and the "+" row that zooms in pass theirs this way.
KeyEvent typed(LogicalKeyboardKey key, const std::string& character, KeyModifiers modifiers = KeyModifiers::none) {
    KeyEvent event = KeyEvent::down(key, modifiers);
    event.character = character;
    return event;
}

TEST(CodeKeysTest, KeyTableRows) {
    const KeyModifiers shift = KeyModifiers::shift, ctrl = KeyModifiers::control, meta = KeyModifiers::meta,
                       alt = KeyModifiers::alt;
    // A collapsed caret just past the opening tag, where smart Enter applies. The rows share this
    // value, so their answers differ by the event alone.
    const TextEditingValue plain = caretAt("<box>\n</box>", 5);
    struct Row {
        KeyEvent event;
        CodeKey expected;
    };
    // An extra modifier can cancel a binding: Ctrl or Alt turns Tab into none, Alt cancels Ctrl+Z,
    // and Shift or Ctrl cancels Enter. Shift turns Ctrl+Z from undo into redo. A held Tab keeps
    // indenting through its repeats, while releases of Tab and Enter give none.
    const Row rows[] = {
        {KeyEvent::down(LogicalKeyboardKey::tab, shift), CodeKey::outdent},
        {KeyEvent::down(LogicalKeyboardKey::tab), CodeKey::indent},
        {KeyEvent::repeat(LogicalKeyboardKey::tab), CodeKey::indent},
        {KeyEvent::down(LogicalKeyboardKey::tab, ctrl), CodeKey::none},
        {KeyEvent::down(LogicalKeyboardKey::tab, alt), CodeKey::none},
        {KeyEvent::down(LogicalKeyboardKey::keyZ, ctrl | shift), CodeKey::redo},
        {KeyEvent::down(LogicalKeyboardKey::keyZ, meta), CodeKey::undo},
        {KeyEvent::down(LogicalKeyboardKey::keyZ, ctrl), CodeKey::undo},
        {KeyEvent::down(LogicalKeyboardKey::keyZ, ctrl | alt), CodeKey::none},
        {KeyEvent::down(LogicalKeyboardKey::keyY, ctrl | shift), CodeKey::redo},
        {KeyEvent::down(LogicalKeyboardKey::keyY, meta), CodeKey::none},
        {KeyEvent::down(LogicalKeyboardKey::equal, ctrl), CodeKey::zoomIn},
        {typed(LogicalKeyboardKey::fromCharacter(U'+'), "+", ctrl), CodeKey::zoomIn},
        {KeyEvent::down(LogicalKeyboardKey::minus, meta), CodeKey::zoomOut},
        {KeyEvent::down(LogicalKeyboardKey::digit0, ctrl), CodeKey::zoomReset},
        {KeyEvent::down(LogicalKeyboardKey::slash, ctrl), CodeKey::toggleComment},
        {KeyEvent::down(LogicalKeyboardKey::bracketRight, ctrl), CodeKey::indentLines},
        {KeyEvent::down(LogicalKeyboardKey::bracketLeft, meta), CodeKey::outdentLines},
        {KeyEvent::down(LogicalKeyboardKey::enter), CodeKey::smartEnter},
        {KeyEvent::down(LogicalKeyboardKey::numpadEnter), CodeKey::smartEnter},
        {KeyEvent::down(LogicalKeyboardKey::enter, shift), CodeKey::none},
        {KeyEvent::down(LogicalKeyboardKey::enter, ctrl), CodeKey::none},
        {KeyEvent::down(LogicalKeyboardKey::keyA), CodeKey::none},
        {KeyEvent::up(LogicalKeyboardKey::tab), CodeKey::none},
        {KeyEvent::up(LogicalKeyboardKey::enter), CodeKey::none},
    };
    for (const Row& row : rows)
        EXPECT_EQ(codeKeyFor(row.event, plain), row.expected)
            << static_cast<int>(row.event.logicalKey.keyId) << " " << static_cast<int>(row.event.modifiers);

    // A default TextSelection stands for a value without a usable caret. The answer is then none
    // even for undo, so an invalid selection outranks the key.
    TextEditingValue invalid{"<box>", TextSelection{}};
    EXPECT_EQ(codeKeyFor(KeyEvent::down(LogicalKeyboardKey::tab), invalid), CodeKey::none);
    EXPECT_EQ(codeKeyFor(KeyEvent::down(LogicalKeyboardKey::keyZ, KeyModifiers::control), invalid), CodeKey::none);
}

TEST(CodeKeysTest, SlashAfterOpenAngleClosesTheOpenElement) {
    const KeyEvent slash = typed(LogicalKeyboardKey::slash, "/");
    // The text has no "/" yet: the key is judged before its character goes in, and closeTagAtCaret
    // adds the slash along with the name. The caret stands at 5 + 1 + 2 + 1 = 9, and the five
    // units of "/box>" take it to 14.
    TextEditingValue open = caretAt("<box>\n  <", 9);
    ASSERT_EQ(codeKeyFor(slash, open), CodeKey::closeTag);
    std::optional<TextEditingValue> closed = closeTagAtCaret(open);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text, "<box>\n  </box>");
    EXPECT_EQ(closed->selection, TextSelection::collapsed(14));

    struct Row {
        TextEditingValue value;
        KeyEvent event;
        const char* why;
    };
    // Each row breaks a condition for closing a tag. In the fourth, br takes no content and so
    // counts as no open element, although a "<" stands right before the caret.
    const Row passes[] = {
        {caretAt("<box></box>", 6), slash, "the closer follows the caret"},
        {caretAt("<box><box>", 6), slash, "the name and '>' follow the caret"},
        {caretAt("<box>", 5), slash, "no '<' before the caret"},
        {caretAt("<br><", 5), slash, "nothing is open"},
        {TextEditingValue{"<box><", TextSelection{5, 6}}, slash, "a selection"},
        {caretAt("<box><", 6), typed(LogicalKeyboardKey::slash, "/", KeyModifiers::alt), "Alt held"},
    };
    for (const Row& row : passes) EXPECT_EQ(codeKeyFor(row.event, row.value), CodeKey::none) << row.why;
    // The same value as in the Alt row, but with Control the comment shortcut wins over the
    // closer.
    EXPECT_EQ(codeKeyFor(typed(LogicalKeyboardKey::slash, "/", KeyModifiers::control), caretAt("<box><", 6)),
              CodeKey::toggleComment);
}

// The characters typed after a completed closer that match it step over it, one by one; any other
// character, a moved caret or a changed text ends the stepping.
TEST(CodeKeysTest, TypingTheCompletedCloserStepsOverIt) {
    // The caret 5 is 3 + 1 + 1, "é" being one unit. Completion leaves the caret past the whole
    // closer, so what the user types next is already behind it.
    const std::optional<TextEditingValue> closed = closeTagAtCaret(caretAt("<p>é<", 5));
    ASSERT_TRUE(closed);
    ASSERT_EQ(closed->text, "<p>é</p>");
    struct Row {
        std::vector<std::string> typed;
        // Runs parallel to the typed characters: steps[i] is the expected answer for typed[i], so
        // both lists need the same length.
        std::vector<bool> steps;
        const char* why;
    };
    const Row rows[] = {
        {{"p", ">"}, {true, true}, "the name and the angle the user meant to type"},
        {{"p", ">", ">"}, {true, true, false}, "the closer is stepped over once"},
        {{">"}, {false}, "only the next character of the closer"},
        {{"x", "p"}, {false, false}, "a character that differs ends the stepping"},
    };
    for (const Row& row : rows) {
        // A tail changes as characters are consumed, so each row takes a fresh one. It starts as
        // "p>" because the "/" was the key that completed the closer. The same value is passed for
        // each character, since a step over the closer changes neither the text nor the caret.
        CloserTail tail = closerTail(*closed);
        EXPECT_EQ(tail.rest, "p>");
        for (std::size_t i = 0; i < row.typed.size(); ++i)
            EXPECT_EQ(stepOverCloser(tail, *closed, row.typed[i]), row.steps[i]) << row.why << " " << i;
    }
    CloserTail moved = closerTail(*closed);
    EXPECT_FALSE(stepOverCloser(moved, caretAt(closed->text, 2), "p")) << "the caret moved";
    // The same tail is used again on purpose: the value matches once more, yet the failed step
    // before has already ended the stepping.
    EXPECT_FALSE(stepOverCloser(moved, *closed, "p")) << "and the stepping has ended";
    CloserTail edited = closerTail(*closed);
    // The selection is kept and one space appended, so the text alone differs.
    EXPECT_FALSE(stepOverCloser(edited, {closed->text + " ", closed->selection}, "p")) << "the text changed";
}

// The caret 9 is 5 + 1 + 2 + 1 units; counted in bytes the same place would be 5 + 2 + 4 + 1 = 12.
// The closer adds five units, which gives 14.
TEST(CodeKeysTest, ClosingCountsUtf16Units) {
    // "é" is one UTF-16 unit and two UTF-8 bytes; the emoji two units and four bytes.
    TextEditingValue open = caretAt("<box>é😀<", 9);
    std::optional<TextEditingValue> closed = closeTagAtCaret(open);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->text, "<box>é😀</box>");
    EXPECT_EQ(closed->selection, TextSelection::collapsed(14));
}

TEST(CodeKeysTest, SmartEnter) {
    struct Row {
        TextEditingValue value;
        std::string text;
        int caret;
    };
    // In the first row a newline and four spaces take the caret from 5 to 10, and a second newline
    // puts the closer on its own line. In the second the closer already has its line, so one line
    // is added, six spaces deep: 7 + 1 + 6 = 14. After text the indent is copied as it stands, tab
    // included, and br adds no level. A selection goes first: without "xx" the last row becomes
    // the first.
    const Row rows[] = {
        {caretAt("<box></box>", 5), "<box>\n    \n</box>", 10},
        {caretAt("  <box>\n  </box>", 7), "  <box>\n      \n  </box>", 14},
        {caretAt("\t<text>hi", 9), "\t<text>hi\n\t", 11},
        {caretAt("<br>", 4), "<br>\n", 5},
        {TextEditingValue{"<box>xx</box>", TextSelection{5, 7}}, "<box>\n    \n</box>", 10},
    };
    for (const Row& row : rows) {
        TextEditingValue out = smartEnter(row.value);
        EXPECT_EQ(out.text, row.text) << row.value.text;
        EXPECT_EQ(out.selection, TextSelection::collapsed(row.caret)) << row.value.text;
    }
}

TEST(CodeKeysTest, SelectionEdits) {
    struct Row {
        CodeKey key;
        TextEditingValue value;
        std::string text;
        TextSelection selection;
    };
    // A bare caret gets four spaces where it stands, but a selection over several lines indents
    // each line: its end moves by 3 x 4, from 5 to 17. An empty line gets no spaces, so in the
    // third row the end moves by 8, from 4 to 12. Outdenting takes at most four spaces and makes
    // do with fewer: two go from "  a", four of six from the next. Uncommenting removes the marks
    // together with the spaces inside them.
    const Row rows[] = {
        {CodeKey::indent, caretAt("<a>b", 3), "<a>    b", TextSelection::collapsed(7)},
        {CodeKey::indent, {"a\nb\nc", {0, 5}}, "    a\n    b\n    c", {4, 17}},
        {CodeKey::indentLines, {"a\n\nb", {0, 4}}, "    a\n\n    b", {4, 12}},
        {CodeKey::outdentLines, caretAt("  a", 3), "a", TextSelection::collapsed(1)},
        {CodeKey::outdent, caretAt("      a", 7), "  a", TextSelection::collapsed(3)},
        {CodeKey::toggleComment, caretAt("<!-- a -->", 0), "a", TextSelection::collapsed(0)},
    };
    for (const Row& row : rows) {
        TextEditingValue out = applySelectionEdit(row.value, selectionEditFor(row.key));
        EXPECT_EQ(out.text, row.text) << static_cast<int>(row.key) << " " << row.value.text;
        EXPECT_EQ(out.selection, row.selection) << static_cast<int>(row.key) << " " << row.value.text;
    }
    TextEditingValue invalid{"a", TextSelection{}};
    // Without a valid selection the value comes back as it was, text and selection alike.
    EXPECT_EQ(applySelectionEdit(invalid, selectionEditFor(CodeKey::indent)), invalid);
    // Undo is not an edit of the selection, so its lookup comes back empty.
    EXPECT_FALSE(selectionEditFor(CodeKey::undo));
}

} // namespace
} // namespace corvane
