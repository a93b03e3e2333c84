// The spark's reading of markup: what changed between two texts (blanks alone are no change, a
// repeated element slides to its own "<"), the elements and texts of one pass, and which element
// an offset is in. Offsets count UTF-16 units.

#include "corvane/ui/editor/edit_spark_source.h"

#include "base/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

// An empty result stands for no change. Otherwise the flag tells a removal from an insertion, and
// the offset counts units of the new text in both cases.
TEST(SparkSourceTest, WhatChanged) {
    struct Case {
        const char* name;
        std::string before, after;
        std::optional<SparkChange> change;
    };
    // In the repeated item the shared start runs through the "<" at 14, so the first difference is
    // at 15. Sliding back by one gives 14, where the new item begins.
    const Case cases[] = {
        {"re-indenting", "<box>\n<p>hi</p>\n</box>", "<box>\n\n    <p>hi</p>\n</box>", std::nullopt},
        {"nothing", "<p>hi</p>", "<p>hi</p>", std::nullopt},
        {"typing in a text", "<box>\n  <p>hi</p>\n</box>", "<box>\n  <p>hiX</p>\n</box>", SparkChange{false, 13}},
        {"a second identical item slides to its own \"<\"", "<ul><li>a</li></ul>", "<ul><li>a</li><li>a</li></ul>",
         SparkChange{false, 14}},
        {"removing the last characters", "<p>hello</p>", "<p>hel</p>", SparkChange{true, 6}},
        {"removing a repeated item", "<ul><li>a</li><li>a</li></ul>", "<ul><li>a</li></ul>", SparkChange{true, 14}},
        {"removing everything", "<p>", "", SparkChange{true, 0}},
        {"after an accented character", "<p>é</p>", "<p>éa</p>", SparkChange{false, 4}},
        {"after an astral character", "<p>😀</p>", "<p>😀</p><i/>", SparkChange{false, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SparkSource::changed(c.before, c.after), c.change);
    }
}

/// What changed, read from the lists of both texts' non-blank characters: the plain reading the
/// spark's walk over the texts must agree with.
std::optional<SparkChange> changedByLists(std::string_view before, std::string_view after) {
    // The byte position and length lead back from an ink index to a place in the text; comparisons
    // use only the character.
    struct Ink {
        std::size_t byte, length;
        char32_t c;
    };
    auto inkOf = [](std::string_view text) {
        std::vector<Ink> ink;
        for (std::size_t at = 0; at < text.size();) {
            const base::DecodedCodePoint point = base::decodeUtf8(text, at);
            const std::size_t length = std::max<std::size_t>(point.length, 1);
            const char32_t c = point.value;
            if (c != 9 && c != 10 && c != 13 && c != 32) ink.push_back({at, length, c});
            at += length;
        }
        return ink;
    };
    const std::vector<Ink> a = inkOf(before), b = inkOf(after);
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k].c == b[k].c) ++k;
    // The suffix stops where the prefix ended, so a repeated character is not counted from both
    // sides.
    std::size_t l = 0;
    while (l < a.size() - k && l < b.size() - k && a[a.size() - 1 - l].c == b[b.size() - 1 - l].c) ++l;
    if (k == a.size() && k == b.size()) return std::nullopt;
    const std::size_t inserted = b.size() - l - k, removed = a.size() - l - k;
    // Shifts the run of n characters at k to the left until it begins with "<" and ends with ">",
    // and returns the number of steps, or 0 if no such place is reached.
    auto slide = [k](const std::vector<Ink>& ink, std::size_t n) -> std::size_t {
        for (std::size_t i = 0; i <= k; ++i) {
            // The run may move one step only if the character entering at its front equals the one
            // leaving at its back; otherwise the shifted run would describe a different edit.
            if (i > 0 && ink[k - i].c != ink[k + n - i].c) return 0;
            if (ink[k - i].c == '<' && ink[k + n - i - 1].c == '>') return i;
        }
        return 0;
    };
    // Measured in the new text for removals too, because the removed characters have no offset
    // there.
    auto units = [after](std::size_t byte) { return int(base::utf16Length(after.substr(0, byte))); };
    if (inserted < 1) {
        const std::size_t r = slide(a, removed);
        // No ink is left before the cut, so the offset is 0. This also keeps the unsigned index
        // below from wrapping.
        if (k < r + 1) return SparkChange{true, 0};
        // A removal is placed at the end of the last character kept before it, not at the next
        // one. From "hello" to "hel" after a three-character tag, that is offset 6.
        return SparkChange{true, units(b[k - r - 1].byte + b[k - r - 1].length)};
    }
    // Only a pure insertion slides. Where something was replaced, the change stays at the first
    // character that differs.
    const std::size_t r = removed == 0 ? slide(b, inserted) : 0;
    return SparkChange{false, units(b[k - r].byte)};
}

TEST(SparkSourceTest, WhatChangedAgreesWithTheListsOfInkUnderRandomEdits) {
    // Tags, blanks, accented and astral characters, and bytes that are not UTF-8 (a lone
    // continuation, a cut sequence, a lead before ASCII), which the walk reads backwards too.
    const std::vector<std::string> pieces = {"<li>", "</li>", "<b/>", "a",    "é",        "😀",        " ",    "\n",
                                             "\t",   ">",     "<",    "\x82", "\xE2\x82", "\xF0\x9F", "\xC3", "x"};
    std::mt19937 random(71);
    auto text = [&](std::size_t most) {
        std::string out;
        for (std::size_t n = random() % most; n > 0; --n) out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string before = text(12);
        std::string after = before;
        // Place and cut are counted in bytes, so an edit can also break a character that was
        // whole.
        const std::size_t at = after.empty() ? 0 : random() % (after.size() + 1);
        const std::size_t cut = std::min<std::size_t>(random() % 6, after.size() - at);
        // Every third round inserts up to five bytes from the start of the text itself, which
        // makes the repeats that sliding depends on more likely.
        after.replace(at, cut, round % 3 == 0 ? before.substr(0, std::min<std::size_t>(before.size(), 5)) : text(4));
        SCOPED_TRACE(::testing::Message() << "before \"" << before << "\" after \"" << after << "\"");
        ASSERT_EQ(SparkSource::changed(before, after), changedByLists(before, after));
    }
}

TEST(SparkSourceTest, ElementsInnerFirstAndTheirTexts) {
    const std::string text = "<box a=\"x>y\">\n  <p>Hi &amp;  <b>you</b></p>\n  <img src='a'/>\n"
                             "  <style>.x{}</style><!-- note -->\n</box>";
    const SparkSource source = SparkSource::scan(text);
    ASSERT_EQ(source.elements.size(), 5u);
    // The four numbers are the start and end of the opening tag, then the start and end of the
    // closing tag. Elements are listed as they close, so an inner one comes before its parent.
    EXPECT_EQ(source.elements[0], (SparkElement{29, 32, 35, 39})) << "<b> closes first";
    EXPECT_EQ(source.elements[1], (SparkElement{16, 19, 39, 43}));
    // With no closing tag of its own, the element has the single tag's range, 46 to 60, in both
    // pairs.
    EXPECT_EQ(source.elements[2], (SparkElement{46, 60, 46, 60})) << "a self-closing tag";
    EXPECT_EQ(source.elements[4].start, 0) << "a quoted \">\" stays inside the tag";
    std::vector<std::string> words;
    for (const SparkText& t : source.texts) words.push_back(t.text);
    EXPECT_EQ(words, (std::vector<std::string>{"hi &", "you"})) << "style text and comments give no words";
    // The texts of an element include those of elements nested in it: "you" belongs to the inner
    // one and is counted here too.
    EXPECT_EQ(source.textsIn(source.elements[1]).size(), 2u);
    EXPECT_TRUE(source.textsIn(source.elements[2]).empty());

    // Offset 30 lies in both elements, and the innermost is the answer.
    EXPECT_EQ(source.around(30, false), source.elements[0]);
    EXPECT_EQ(source.around(29, false), source.elements[0]);
    EXPECT_EQ(source.around(29, true), source.elements[1]) << "a removal at an element's \"<\" is outside it";
    EXPECT_EQ(source.around(200, false), std::nullopt);
}

TEST(SparkSourceTest, UnclosedCommentsAndUnknownClosingTags) {
    const SparkSource source = SparkSource::scan("<p>one</x></p><!-- two");
    // The closing tag that matches nothing adds no element and does not close the open one, which
    // still ends at its own closing tag.
    ASSERT_EQ(source.elements.size(), 1u);
    std::vector<std::string> words;
    for (const SparkText& t : source.texts) words.push_back(t.text);
    EXPECT_EQ(words, (std::vector<std::string>{"one", "<!-- two"}))
        << "the walk ends at an unclosed comment, and the rest is taken once more";
}

TEST(SparkSourceTest, NormaliseAndOccurrence) {
    // Entities are decoded once, so an escaped ampersand followed by "lt;" stays an entity and
    // does not become "<". Runs of blanks shrink to one space, the ends are trimmed and letters
    // are lowered.
    EXPECT_EQ(SparkSource::normalise("  A&nbsp;B\n\t&lt;C&gt; &quot;d&quot; &amp;lt; "), "a b <c> \"d\" &lt;");
    const SparkSource source = SparkSource::scan("<p>Hi</p><p>there</p><p>HI</p>");
    ASSERT_EQ(source.texts.size(), 3u);
    EXPECT_EQ(source.occurrence(source.texts[0]), 0);
    // Counts the equal texts that come earlier. "Hi" and "HI" are both "hi" once normalised, so
    // the third text has one before it, and "there" does not count.
    EXPECT_EQ(source.occurrence(source.texts[2]), 1);
}

} // namespace
} // namespace corvane
