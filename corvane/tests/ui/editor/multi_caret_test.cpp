// Several carets in the code field: the word at a caret, the next occurrence as a whole word or
// as a plain substring with wrap-around, one edit applied at every caret (carets that meet become
// one), and the key table that drives them, including the keys that end the mode.

#include "corvane/ui/editor/multi_caret.h"

#include "toolkit/focus/keyboard_key.h"
#include "toolkit/text_input/text_editing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using toolkit::KeyEvent;
using toolkit::KeyModifiers;
using toolkit::LogicalKeyboardKey;
using toolkit::TextEditingController;
using toolkit::TextSelection;

TEST(MultiCaretTest, WordAtTakesHyphensAndCountsUtf16) {
    struct Row {
        const char* text;
        int offset;
        TextRange expected;
    };
    const Row rows[] = {
        {"<x bind=item-count>", 12, {8, 18}},
        {"<x bind=item-count>", 8, {8, 18}},
        {"<x bind=item-count>", 18, {8, 18}},
        {"a  b", 2, {2, 2}},
        {"é😀 my_var", 5, {4, 10}}, // "é" and the emoji take three code units
        {"abc", -4, {0, 3}},
        {"abc", 99, {0, 3}},
        {"", 0, {0, 0}},
    };
    for (const Row& row : rows) EXPECT_EQ(wordAt(row.text, row.offset), row.expected) << row.text << " @" << row.offset;
}

TEST(MultiCaretTest, NextMatchWholeWordsSubstringsAndWrapAround) {
    const std::string text = "item-count item-count2 my-item-count item-count";
    const std::vector<TextRange> first{{0, 10}};
    // Whole words skip item-count2 and my-item-count.
    EXPECT_EQ(nextMatch(text, "item-count", first, 10, true), (TextRange{37, 47}));
    // A hand-made selection finds "item" inside longer words.
    EXPECT_EQ(nextMatch(text, "item", std::vector<TextRange>{{0, 4}}, 4, false), (TextRange{11, 15}));
    // After the last one the search wraps to the first before the caret.
    const std::vector<TextRange> last{{37, 47}};
    EXPECT_EQ(nextMatch(text, "item-count", last, 47, true), (TextRange{0, 10}));
    // All taken: nothing.
    const std::vector<TextRange> all{{0, 10}, {37, 47}};
    EXPECT_EQ(nextMatch(text, "item-count", all, 47, true), std::nullopt);
    EXPECT_EQ(nextMatch(text, "", {}, 0, false), std::nullopt);
    // Offsets in UTF-16 past a character outside the basic plane.
    EXPECT_EQ(nextMatch("😀 ab ab", "ab", std::vector<TextRange>{{3, 5}}, 5, true), (TextRange{6, 8}));
}

TEST(MultiCaretTest, ApplyAllAtEveryCaret) {
    struct Row {
        const char* name;
        const char* text;
        std::vector<TextRange> ranges;
        MultiEdit edit;
        const char* expectedText;
        std::vector<TextRange> expectedRanges;
    };
    const Row rows[] = {
        {"type at three carets",
         "ab\nab\nab",
         {{2, 2}, {5, 5}, {8, 8}},
         MultiType{"x"},
         "abx\nabx\nabx",
         {{3, 3}, {7, 7}, {11, 11}}},
        {"result keeps the input order", "ab\nab", {{5, 5}, {2, 2}}, MultiType{"é"}, "abé\nabé", {{7, 7}, {3, 3}}},
        {"type over selections", "one one", {{0, 3}, {4, 7}}, MultiType{"two"}, "two two", {{3, 3}, {7, 7}}},
        {"backspace at 0 deletes nothing there", "abc", {{0, 0}, {2, 2}}, MultiBackspace{}, "ac", {{0, 0}, {1, 1}}},
        {"carets meeting delete once", "abc", {{1, 1}, {2, 2}}, MultiBackspace{}, "c", {{0, 0}, {0, 0}}},
        {"delete past the end", "ab", {{1, 1}, {2, 2}}, MultiDelete{}, "a", {{1, 1}, {1, 1}}},
        {"a surrogate pair goes whole", "a😀b😀", {{3, 3}, {6, 6}}, MultiBackspace{}, "ab", {{1, 1}, {2, 2}}},
        {"left collapses to the start", "abcdef", {{1, 3}, {5, 5}}, MultiMove{-1}, "abcdef", {{1, 1}, {4, 4}}},
        {"right collapses to the end", "abcdef", {{1, 3}, {6, 6}}, MultiMove{+1}, "abcdef", {{3, 3}, {6, 6}}},
        {"right steps over a pair", "😀a", {{0, 0}}, MultiMove{+1}, "😀a", {{2, 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const MultiResult result = applyAll(row.text, row.ranges, row.edit);
        EXPECT_EQ(result.text, row.expectedText);
        EXPECT_EQ(result.ranges, row.expectedRanges);
    }
}

class MultiCaretKeys : public ::testing::Test {
protected:
    MultiCaretKeys() {
        toolkit::Clipboard::setInstance(&clipboard);
        listener = field.addListener([this] { carets.fieldChanged(); });
    }
    ~MultiCaretKeys() override { field.removeListener(listener); }

    bool press(LogicalKeyboardKey key, KeyModifiers modifiers = KeyModifiers::none) {
        return carets.multiKey(KeyEvent::down(key, modifiers));
    }
    void caretAt(int offset) { field.setSelection(TextSelection::collapsed(offset)); }

    toolkit::InMemoryClipboard clipboard;
    TextEditingController field{"let item-count = item-count2 + my-item-count + item-count"};
    int tidies = 0;
    int follows = 0;
    MultiCaret carets{field,
                      {.canSelectNext = [] { return true; },
                       .rebuild = [] {},
                       .followCaret = [this] { ++follows; },
                       .tidySoon = [this] { ++tidies; }}};
    base::ListenerId listener = 0;
};

TEST_F(MultiCaretKeys, CtrlDSelectsTheWordThenTheNextWholeWord) {
    caretAt(6);
    EXPECT_TRUE(press(LogicalKeyboardKey::keyD, KeyModifiers::control));
    EXPECT_EQ(field.selection(), (TextSelection{4, 14}));
    EXPECT_TRUE(carets.extraCarets().empty());
    EXPECT_TRUE(press(LogicalKeyboardKey::keyD, KeyModifiers::meta));
    EXPECT_EQ(carets.extraCarets(), (std::vector<TextRange>{{4, 14}}));
    EXPECT_EQ(field.selection(), (TextSelection{47, 57}));
    EXPECT_EQ(follows, 1);
    // Wrapped around with every occurrence taken: nothing changes.
    EXPECT_TRUE(press(LogicalKeyboardKey::keyD, KeyModifiers::control));
    EXPECT_EQ(carets.extraCarets().size(), 1u);

    // Typing replaces both and leaves two carets behind the text.
    EXPECT_TRUE(carets.multiKey(KeyEvent::down(LogicalKeyboardKey::keyN)));
    EXPECT_EQ(field.text(), "let n = item-count2 + my-item-count + n");
    EXPECT_EQ(field.selection(), TextSelection::collapsed(39));
    EXPECT_EQ(carets.extraCarets(), (std::vector<TextRange>{{5, 5}}));
    // Backspace twice: the carets delete at both places.
    EXPECT_TRUE(press(LogicalKeyboardKey::backspace));
    EXPECT_EQ(field.text(), "let  = item-count2 + my-item-count + ");
    EXPECT_TRUE(carets.active());

    // Escape ends the mode, is consumed and lets the tidy run again.
    EXPECT_TRUE(press(LogicalKeyboardKey::escape));
    EXPECT_FALSE(carets.active());
    EXPECT_EQ(tidies, 1);
    EXPECT_FALSE(press(LogicalKeyboardKey::escape));
}

TEST_F(MultiCaretKeys, AHandMadeSelectionMatchesInsideWords) {
    field.setSelection({4, 8}); // "item"
    EXPECT_TRUE(press(LogicalKeyboardKey::keyD, KeyModifiers::control));
    EXPECT_EQ(field.selection(), (TextSelection{17, 21}));
    EXPECT_EQ(carets.extraCarets(), (std::vector<TextRange>{{4, 8}}));
}

TEST_F(MultiCaretKeys, CaretsThatMeetBecomeOne) {
    field.setText("ab");
    caretAt(1);
    carets.typeAll(MultiMove{-1}); // no extra carets: only the primary moves
    EXPECT_EQ(field.selection(), TextSelection::collapsed(0));
    field.setText("xab");
    field.setSelection({1, 2});
    ASSERT_TRUE(press(LogicalKeyboardKey::keyD, KeyModifiers::control)); // no second "a": nothing
    EXPECT_FALSE(carets.active());

    field.setText("a a");
    field.setSelection({0, 1});
    ASSERT_TRUE(press(LogicalKeyboardKey::keyD, KeyModifiers::control));
    ASSERT_EQ(carets.extraCarets(), (std::vector<TextRange>{{0, 1}}));
    EXPECT_TRUE(press(LogicalKeyboardKey::delete_)); // "a a" → " ": the carets at 0 and 1
    EXPECT_EQ(field.text(), " ");
    EXPECT_TRUE(press(LogicalKeyboardKey::backspace)); // both delete the blank once
    EXPECT_EQ(field.text(), "");
    EXPECT_FALSE(carets.active());
    EXPECT_EQ(field.selection(), TextSelection::collapsed(0));
}

TEST_F(MultiCaretKeys, KeysThatEndTheModeAndPaste) {
    auto twoCarets = [this] {
        caretAt(6);
        press(LogicalKeyboardKey::keyD, KeyModifiers::control);
        press(LogicalKeyboardKey::keyD, KeyModifiers::control);
        ASSERT_TRUE(carets.active());
    };
    struct Row {
        LogicalKeyboardKey key;
        KeyModifiers modifiers;
    };
    const Row ending[] = {{LogicalKeyboardKey::enter, KeyModifiers::none},
                          {LogicalKeyboardKey::tab, KeyModifiers::none},
                          {LogicalKeyboardKey::arrowUp, KeyModifiers::none},
                          {LogicalKeyboardKey::pageDown, KeyModifiers::none},
                          {LogicalKeyboardKey::arrowLeft, KeyModifiers::shift}};
    for (const Row& row : ending) {
        twoCarets();
        EXPECT_FALSE(press(row.key, row.modifiers)); // the field does the key's usual work
        EXPECT_FALSE(carets.active());
    }

    // An empty clipboard: consumed, nothing typed.
    twoCarets();
    const std::string before = field.text();
    EXPECT_TRUE(press(LogicalKeyboardKey::keyV, KeyModifiers::control));
    EXPECT_EQ(field.text(), before);
    clipboard.setText("n");
    EXPECT_TRUE(press(LogicalKeyboardKey::keyV, KeyModifiers::control));
    EXPECT_EQ(field.text(), "let n = item-count2 + my-item-count + n");

    // A change the carets did not make (a click, an undo) ends the mode.
    EXPECT_TRUE(carets.active());
    caretAt(0);
    EXPECT_FALSE(carets.active());
    // Without extra carets only Ctrl+D is the carets' key.
    EXPECT_FALSE(carets.multiKey(KeyEvent::down(LogicalKeyboardKey::keyN)));
}

} // namespace
} // namespace corvane
