/*
 * Tests the text editing model without any widgets: the controller, the pure edit and boundary
 * functions, the input formatters, the undo history and the clipboard. Text is stored as UTF-8
 * while every offset counts UTF-16 units, so many cases place multi-byte characters or malformed
 * bytes near the caret. Two randomized tests compare the fast offset and boundary code with a
 * plain reference that reads the whole text.
 */
#include "toolkit/text_input/text_editing.h"

#include "base/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace toolkit {
namespace {

// Offsets are stored as given, with no clamping, so a test can pass one beyond the text. A base
// above the extent makes a backward selection.
TextEditingValue valueOf(std::string text, int base, int extent) {
    TextEditingValue v;
    v.text = std::move(text);
    v.selection = {base, extent};
    return v;
}

TEST(TextEditingController, NotifiesOnTextAndSelectionOnlyChangesAndClamps) {
    TextEditingController controller("hello");
    // Initial text puts the caret at its end.
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(5));
    int notified = 0;
    controller.addListener([&] { ++notified; });

    controller.setSelection({1, 3});
    EXPECT_EQ(notified, 1);
    controller.setSelection({1, 3}); // same value: silent
    EXPECT_EQ(notified, 1);

    // Only the extent lies outside the five units, so it alone is clamped. This is the second
    // notification; the emoji value below makes the third.
    controller.setSelection({2, 99});
    EXPECT_EQ(controller.selection(), (TextSelection{2, 5}));

    // "a😀" is 3 UTF-16 units; an offset inside the pair moves to its start.
    controller.setValue(valueOf("a\xF0\x9F\x98\x80", 2, 2));
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(1));
    EXPECT_EQ(controller.value().length(), 3);
    EXPECT_EQ(notified, 3);

    controller.setText("xy");
    EXPECT_EQ(controller.selection(), TextSelection::collapsed(2));

    // Past a long ASCII start (read eight bytes at a time): inside the pair goes to its start,
    // past the end to the end.
    controller.setValue(valueOf(std::string(17, 'a') + "\xF0\x9F\x98\x80", 18, 30));
    EXPECT_EQ(controller.selection(), (TextSelection{17, 19}));
}

TEST(TextEditingController, ComposingRangeIsUnderlinedInTheSpan) {
    TextEditingController controller;
    TextEditingValue v = valueOf("abcd", 3, 3);
    // Units 1 to 3 cut the text into "a", "bc" and "d", which is why three child spans are
    // expected.
    v.composing = {1, 3};
    controller.setValue(v);
    TextSpan span = controller.buildTextSpan({}, true);
    ASSERT_EQ(span.children.size(), 3u);
    EXPECT_EQ(span.children[1].text, "bc");
    EXPECT_EQ(span.children[1].style().decoration, TextDecoration::underline());
    EXPECT_EQ(span.toPlainText(), "abcd");
    // With the flag off the composing range is ignored and the text stays in one span.
    EXPECT_TRUE(controller.buildTextSpan({}, false).children.empty());
}

struct EditCase {
    const char* name;
    TextEditingValue before;
    // An edit takes a value and returns a new one, so `before` is never changed.
    std::function<TextEditingValue(const TextEditingValue&)> edit;
    std::string text;
    TextSelection selection;
};

TEST(TextEditingOperations, EditsCountUtf16Units) {
    const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 units
    // Offsets and deletions go by units, not bytes. Typing at 99 into 20 + 1 + 20 = 41 units
    // clamps to 41 and leaves the caret at 42, although the accented letter takes two bytes. The
    // backward selection 4 to 1 in "hello" removes "ell" and leaves the caret at 1. A malformed
    // byte counts as one unit and is deleted alone.
    std::vector<EditCase> cases = {
        {"type at caret", valueOf("ac", 1, 1), [](auto& v) { return text_editing::insert(v, "b"); }, "abc",
         TextSelection::collapsed(2)},
        {"type over selection", valueOf("hello", 1, 4), [](auto& v) { return text_editing::insert(v, "i"); }, "hio",
         TextSelection::collapsed(2)},
        {"backspace emoji whole", valueOf("a" + emoji, 3, 3),
         [](auto& v) { return text_editing::deleteCharacter(v, false); }, "a", TextSelection::collapsed(1)},
        {"delete forward emoji whole", valueOf(emoji + "b", 0, 0),
         [](auto& v) { return text_editing::deleteCharacter(v, true); }, "b", TextSelection::collapsed(0)},
        {"backspace at start", valueOf("ab", 0, 0), [](auto& v) { return text_editing::deleteCharacter(v, false); },
         "ab", TextSelection::collapsed(0)},
        {"delete selection", valueOf("hello", 4, 1), [](auto& v) { return text_editing::deleteCharacter(v, true); },
         "ho", TextSelection::collapsed(1)},
        {"delete word back", valueOf("foo bar", 7, 7),
         [](auto& v) { return text_editing::deleteCharacter(v, false, true); }, "foo ", TextSelection::collapsed(4)},
        {"type past the end of a long text", valueOf(std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'b'), 99, 99),
         [](auto& v) { return text_editing::insert(v, "x"); },
         std::string(20, 'a') + "\xC3\xA9" + std::string(20, 'b') + "x", TextSelection::collapsed(42)},
        {"backspace an accent after ASCII blocks", valueOf(std::string(16, 'x') + "\xC3\xA9yz", 17, 17),
         [](auto& v) { return text_editing::deleteCharacter(v, false); }, std::string(16, 'x') + "yz",
         TextSelection::collapsed(16)},
        {"backspace emoji after ASCII blocks", valueOf(std::string(24, 'a') + emoji + "b", 26, 26),
         [](auto& v) { return text_editing::deleteCharacter(v, false); }, std::string(24, 'a') + "b",
         TextSelection::collapsed(24)},
        {"backspace a bad byte",
         valueOf("ab\xFF"
                 "c",
                 3, 3),
         [](auto& v) { return text_editing::deleteCharacter(v, false); }, "abc", TextSelection::collapsed(2)},
        {"delete forward a bad byte",
         valueOf("a\xFF"
                 "c",
                 1, 1),
         [](auto& v) { return text_editing::deleteCharacter(v, true); }, "ac", TextSelection::collapsed(1)},
        {"extend right keeps base", valueOf("abc", 1, 1), [](auto& v) { return text_editing::moveTo(v, 3, true); },
         "abc", TextSelection{1, 3}},
    };
    for (const auto& c : cases) {
        auto after = c.edit(c.before);
        EXPECT_EQ(after.text, c.text) << c.name;
        EXPECT_EQ(after.selection, c.selection) << c.name;
    }
}

// The walk from UTF-16 offsets to bytes reads common forms in place; on any bytes, malformed
// ones among them, it answers as the full index does.
TEST(TextEditingOperations, ByteOffsetsAgreeWithTheIndexOnAnyBytes) {
    const std::vector<std::string> pieces = {
        "a",    "        ", "\n",       "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xE0\xA0\x80",
        "\xC3", "\x80",     "\xE2\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",         "\xE0\x80\xAF"};
    // The fixed seed repeats the same texts on every run, so a reported round can be reproduced.
    std::mt19937 random(71);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        // Pieces are joined with nothing between them, so a cut-off sequence can meet bytes that
        // complete it or break it in a new way.
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        const base::Utf16Index index(text);
        // Goes two units past the end, where both sides must still agree.
        for (std::size_t unit = 0; unit <= index.utf16Length() + 2; ++unit) {
            ASSERT_EQ(byteOffsetOf(text, static_cast<int>(unit)), index.byteOffset(unit))
                << "round " << round << ", unit " << unit;
        }
        const TextEditingValue value{text, TextSelection::collapsed(0)};
        ASSERT_EQ(value.length(), static_cast<int>(index.utf16Length()));
        // The middle may fall inside a surrogate pair, so the range must round its start to the
        // same byte as the index does.
        const int middle = value.length() / 2;
        ASSERT_EQ(value.textInRange({middle, value.length()}), text.substr(index.byteOffset(std::size_t(middle))));
    }
}

TEST(TextEditingOperations, WordLineAndCharacterBoundaries) {
    TextEditingValue v = valueOf("foo.bar  baz\nnext", 0, 0);
    // A run of letters ends at the punctuation, so the move from 0 stops before the dot at 3.
    EXPECT_EQ(text_editing::nextWordBoundary(v, 0, true), 3);
    // The two spaces at 7 and 8 are skipped first, then "baz" is crossed to its end at 12.
    EXPECT_EQ(text_editing::nextWordBoundary(v, 7, true), 12);
    EXPECT_EQ(text_editing::nextWordBoundary(v, 9, false), 4);
    // The line end is the place of the newline itself at 12; the next line starts after it at 13.
    EXPECT_EQ(text_editing::lineBoundary(v, 5, true), 12);
    EXPECT_EQ(text_editing::lineBoundary(v, 15, false), 13);
    EXPECT_EQ(text_editing::wordAt(v, 5), (TextRange{4, 7}));
    // Offset 7 is on the space right after "bar", and the word just before the caret wins.
    EXPECT_EQ(text_editing::wordAt(v, 7), (TextRange{4, 7}));
    EXPECT_EQ(text_editing::nextCharacter(valueOf("\xF0\x9F\x98\x80", 0, 0), 0, true), 2);
}

TEST(TextEditingOperations, WordAndLineMovesReadAroundTheCaretAsTheWholeTextInUtf16Reads) {
    // The moves read the code points around the caret; the whole text converted to UTF-16 and
    // read unit by unit must give the same answers, for two- to four-byte characters, surrogate
    // pairs, a non-breaking space and malformed bytes (each one unit), with and without the
    // text's line index.
    auto kind = [](char16_t c) {
        // Kind 0 is white space, 1 a word unit and 2 anything else. The two spaces above 0x80 must
        // be tested here, because the next test takes every other unit from 0x80 up as part of a
        // word, surrogate halves included.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x00A0 || c == 0x3000) return 0;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80)
            return 1;
        return 2;
    };
    const std::vector<std::string> pieces = {
        "a",        "b_2",  " ",    "\n", ".", "\xC2\xA0", "\xC3\xA9", "\xE3\x80\x80", "\xF0\x9F\x98\x80",
        "\xE2\x82", "\x80", "\xFF", "--", "\t"};
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < count; ++i)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        const std::u16string units = base::toUtf16(text);
        const int n = static_cast<int>(units.size());
        const TextLineIndex lines(text);
        const TextEditingValue value{text, TextSelection::collapsed(0)};
        // Starts one before the text and ends one after it, so that clamping is covered as well.
        for (int offset = -1; offset <= n + 1; ++offset) {
            SCOPED_TRACE("round " + std::to_string(round) + ", offset " + std::to_string(offset));
            int at = std::clamp(offset, 0, n);
            // An offset between the two halves of a surrogate pair moves back to the start of the
            // pair, as the functions under test must do.
            if (at > 0 && at < n && units[at] >= 0xDC00 && units[at] <= 0xDFFF && units[at - 1] >= 0xD800 &&
                units[at - 1] <= 0xDBFF)
                --at;
            // A word move skips white space and then crosses one run of a single kind: in " ab." a
            // forward move from 0 stops at 3.
            int forward = at, backward = at, lineEnd = at, lineStart = at;
            while (forward < n && kind(units[forward]) == 0) ++forward;
            // After trailing white space there is no run left to cross, so the move stays at the
            // end of the text.
            if (forward < n)
                for (const int k = kind(units[forward]); forward < n && kind(units[forward]) == k;) ++forward;
            while (backward > 0 && kind(units[backward - 1]) == 0) --backward;
            if (backward > 0)
                for (const int k = kind(units[backward - 1]); backward > 0 && kind(units[backward - 1]) == k;)
                    --backward;
            while (lineEnd < n && units[lineEnd] != '\n') ++lineEnd;
            while (lineStart > 0 && units[lineStart - 1] != '\n') --lineStart;
            // An empty text has no unit to probe and keeps the empty range at 0.
            TextRange word{0, 0};
            if (n > 0) {
                // Looks at the unit before the caret when the caret is at the end, or when it is
                // just after a word and not on one. In "ab " offset 2 probes unit 1 and gives 0 to
                // 2.
                const int probe = at >= n || (at > 0 && kind(units[at]) != 1 && kind(units[at - 1]) == 1) ? at - 1 : at;
                word = {probe, probe + 1};
                while (word.start > 0 && kind(units[word.start - 1]) == kind(units[probe])) --word.start;
                while (word.end < n && kind(units[word.end]) == kind(units[probe])) ++word.end;
            }
            // Runs every check without and with the line index. The cast gives both list entries
            // one pointer type, which the loop needs to deduce the list.
            for (const TextLineIndex* index : {static_cast<const TextLineIndex*>(nullptr), &lines}) {
                // Gets the raw offset, not the adjusted `at`, so the function has to clamp and
                // leave a pair by itself.
                ASSERT_EQ(text_editing::nextWordBoundary(value, offset, true, index), forward);
                ASSERT_EQ(text_editing::nextWordBoundary(value, offset, false, index), backward);
                ASSERT_EQ(text_editing::lineBoundary(value, offset, true, index), lineEnd);
                ASSERT_EQ(text_editing::lineBoundary(value, offset, false, index), lineStart);
                ASSERT_EQ(text_editing::wordAt(value, offset, index), word);
            }
        }
    }
}

TEST(TextInputFormatters, LengthLimitCountsUtf16AndNeverSplitsAPair) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    LengthLimitingTextInputFormatter limit(3);
    // "ab" + emoji is 4 units: the emoji does not fit and is dropped whole.
    auto cut = limit.formatEditUpdate(valueOf("ab", 2, 2), valueOf("ab" + emoji, 4, 4));
    EXPECT_EQ(cut.text, "ab");
    EXPECT_EQ(cut.selection, TextSelection::collapsed(2));
    // "a" + emoji is exactly 3 units.
    EXPECT_EQ(limit.formatEditUpdate(valueOf("a", 1, 1), valueOf("a" + emoji, 3, 3)).text, "a" + emoji);
    // A full field refuses more.
    EXPECT_EQ(limit.formatEditUpdate(valueOf("abc", 1, 1), valueOf("aXbc", 2, 2)), valueOf("abc", 1, 1));
}

TEST(TextInputFormatters, AllowAndDenyMapTheSelection) {
    auto digits = base::Regex::compile("[0-9]+").value();
    // The kept digits before the caret set its new place: of "1a2b" only 1 and 2 remain, so 4
    // becomes 2.
    auto allowed = FilteringTextInputFormatter::allow(digits)->formatEditUpdate({}, valueOf("1a2b3", 4, 4));
    EXPECT_EQ(allowed.text, "123");
    EXPECT_EQ(allowed.selection, TextSelection::collapsed(2));
    // The pattern matches a whole run of digits, so "12" becomes a single "#" and the caret after
    // "b" moves from 4 to 3.
    auto denied = FilteringTextInputFormatter::deny(digits, "#")->formatEditUpdate({}, valueOf("a12b", 4, 4));
    EXPECT_EQ(denied.text, "a#b");
    EXPECT_EQ(denied.selection, TextSelection::collapsed(3));
    EXPECT_EQ(FilteringTextInputFormatter::singleLine()->formatEditUpdate({}, valueOf("a\nb", 3, 3)).text, "ab");
}

TEST(TextEditingHistory, TypedRunsCoalesceAndRedoReplays) {
    TextEditingHistory history;
    TextEditingValue v = valueOf("", 0, 0);
    // Records the value before and after each insertion, then advances `v`, so that the next
    // record starts where this one ended.
    auto type = [&](const char* s) {
        auto next = text_editing::insert(v, s);
        history.record(v, next, TextEditKind::typing);
        v = next;
    };
    type("a");
    type("b");
    type("c");
    auto deleted = text_editing::deleteCharacter(v, false);
    // The different kind closes the typed run, so the "x" typed afterwards becomes a step of its
    // own.
    history.record(v, deleted, TextEditKind::deletion);
    v = deleted;
    type("x");

    // The steps come back newest first: the "x", then the deletion, then the whole run. Each
    // dereference relies on a step being left to undo.
    v = *history.undo(v);
    EXPECT_EQ(v.text, "ab");
    v = *history.undo(v);
    EXPECT_EQ(v.text, "abc");
    v = *history.undo(v);
    EXPECT_EQ(v.text, ""); // "abc" was one typed run
    // At the bottom of the history the result is empty, not an unchanged value.
    EXPECT_FALSE(history.undo(v));
    v = *history.redo(v);
    EXPECT_EQ(v.text, "abc");
    v = *history.redo(v);
    EXPECT_EQ(v.text, "ab");
    // A new edit drops the redo steps.
    type("z");
    EXPECT_FALSE(history.canRedo());
}

TEST(Clipboard, InMemoryRoundTripAndInstall) {
    InMemoryClipboard clipboard;
    // Installs a plain pointer to a local object, so it has to be uninstalled before the test
    // returns.
    Clipboard::setInstance(&clipboard);
    // Starts with a value so that an empty result proves that the callback ran, and that it ran
    // before getText returned.
    std::optional<std::string> got = "unset";
    Clipboard::instance().getText([&](std::optional<std::string> t) { got = std::move(t); });
    EXPECT_FALSE(got);
    Clipboard::instance().setText("copied");
    Clipboard::instance().getText([&](std::optional<std::string> t) { got = std::move(t); });
    EXPECT_EQ(got, "copied");
    // Passing null takes the local clipboard out of use; instance() still returns a reference, now
    // to another object.
    Clipboard::setInstance(nullptr);
    EXPECT_NE(&Clipboard::instance(), &clipboard);
}

} // namespace
} // namespace toolkit
