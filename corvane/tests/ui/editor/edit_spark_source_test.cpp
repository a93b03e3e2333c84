// The spark's reading of markup: what changed between two texts (blanks alone are no change, a
// repeated element slides to its own "<"), the elements and texts of one pass, and which element
// an offset is in. Offsets count UTF-16 units.

#include "corvane/ui/editor/edit_spark_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

TEST(SparkSourceTest, WhatChanged) {
    struct Case {
        const char* name;
        std::string before, after;
        std::optional<SparkChange> change;
    };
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

TEST(SparkSourceTest, ElementsInnerFirstAndTheirTexts) {
    const std::string text = "<box a=\"x>y\">\n  <p>Hi &amp;  <b>you</b></p>\n  <img src='a'/>\n"
                             "  <style>.x{}</style><!-- note -->\n</box>";
    const SparkSource source = SparkSource::scan(text);
    ASSERT_EQ(source.elements.size(), 5u);
    EXPECT_EQ(source.elements[0], (SparkElement{29, 32, 35, 39})) << "<b> closes first";
    EXPECT_EQ(source.elements[1], (SparkElement{16, 19, 39, 43}));
    EXPECT_EQ(source.elements[2], (SparkElement{46, 60, 46, 60})) << "a self-closing tag";
    EXPECT_EQ(source.elements[4].start, 0) << "a quoted \">\" stays inside the tag";
    std::vector<std::string> words;
    for (const SparkText& t : source.texts) words.push_back(t.text);
    EXPECT_EQ(words, (std::vector<std::string>{"hi &", "you"})) << "style text and comments give no words";
    EXPECT_EQ(source.textsIn(source.elements[1]).size(), 2u);
    EXPECT_TRUE(source.textsIn(source.elements[2]).empty());

    EXPECT_EQ(source.around(30, false), source.elements[0]);
    EXPECT_EQ(source.around(29, false), source.elements[0]);
    EXPECT_EQ(source.around(29, true), source.elements[1]) << "a removal at an element's \"<\" is outside it";
    EXPECT_EQ(source.around(200, false), std::nullopt);
}

TEST(SparkSourceTest, UnclosedCommentsAndUnknownClosingTags) {
    const SparkSource source = SparkSource::scan("<p>one</x></p><!-- two");
    ASSERT_EQ(source.elements.size(), 1u);
    std::vector<std::string> words;
    for (const SparkText& t : source.texts) words.push_back(t.text);
    EXPECT_EQ(words, (std::vector<std::string>{"one", "<!-- two"}))
        << "the walk ends at an unclosed comment, and the rest is taken once more";
}

TEST(SparkSourceTest, NormaliseAndOccurrence) {
    EXPECT_EQ(SparkSource::normalise("  A&nbsp;B\n\t&lt;C&gt; &quot;d&quot; &amp;lt; "), "a b <c> \"d\" &lt;");
    const SparkSource source = SparkSource::scan("<p>Hi</p><p>there</p><p>HI</p>");
    ASSERT_EQ(source.texts.size(), 3u);
    EXPECT_EQ(source.occurrence(source.texts[0]), 0);
    EXPECT_EQ(source.occurrence(source.texts[2]), 1);
}

} // namespace
} // namespace corvane
