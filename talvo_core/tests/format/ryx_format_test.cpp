#include "talvo_core/src/format/ryx_format.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/ryx_reference.h"

#include "ryx_markup/tests/doubling_cost.h"
#include "ryx_markup/tests/markup_shapes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {
namespace {

struct FormatCase {
    std::string_view name;
    std::string input;
    std::string expected; // what formatRyxAt keeps: the input itself when the layout is refused
};

class FormatRyx : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatRyx, LaysOutTheDocumentOrLeavesIt) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatRyxAt(c.input, 0).first, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRyx,
    ::testing::Values(
        FormatCase{"empty", "", ""}, FormatCase{"white space only", "  \n\t ", "  \n\t "},
        FormatCase{"aligned attributes", R"(<row a="1" b='2' c="3"></row>)",
                   "<row a=\"1\"\n     b='2'\n     c=\"3\"></row>\n"},
        FormatCase{"attributes aligned at depth", "<col><text a=\"1\" b=\"2\">x</text></col>",
                   "<col>\n    <text a=\"1\"\n          b=\"2\">x</text>\n</col>\n"},
        FormatCase{"text that starts on its own line stays there", "<p>\nHi</p>", "<p>\n    Hi\n</p>\n"},
        FormatCase{"an inline tag keeps long text on its line", "<span>" + std::string(60, 'a') + "</span>",
                   "<span>" + std::string(60, 'a') + "</span>\n"},
        FormatCase{"long text of a block goes onto its own line", "<h1>" + std::string(41, 'a') + "</h1>",
                   "<h1>\n    " + std::string(41, 'a') + "\n</h1>\n"},
        FormatCase{"x<5 would gain a space", "<col><p>x<5</p></col>", "<col><p>x<5</p></col>"},
        FormatCase{"x <5 is formatted", "<col><p>x <5</p></col>", "<col>\n    <p>x <5</p>\n</col>\n"},
        FormatCase{"an unquoted value would lose its =", "<row width=100></row>", "<row width=100></row>"},
        FormatCase{"@else is pulled back and its closing tag dropped",
                   "<@if test=\"a\">\n<text>A</text>\n<@else>\n<text>B</text>\n</@else>\n</@if>",
                   "<@if test=\"a\">\n    <text>A</text>\n<@else>\n    <text>B</text>\n</@if>\n"},
        FormatCase{"internal names are written as authored",
                   "<ryx-if test=\"a\"><ryx-each in=\"x\"><text>A</text></ryx-each></ryx-if>",
                   "<@if test=\"a\">\n    <@foreach in=\"x\">\n        <text>A</text>\n    </@foreach>\n</@if>\n"},
        FormatCase{"@none is a separator too", "<@if><a></a><@none><b></b></@if>",
                   "<@if>\n    <a></a>\n<@none>\n    <b></b>\n</@if>\n"},
        FormatCase{"ryx-one is left alone", "<ryx-one><text>A</text></ryx-one>", "<ryx-one><text>A</text></ryx-one>"},
        FormatCase{"a closing @none is left alone", "<@if><a></a><@none></@none></@if>",
                   "<@if><a></a><@none></@none></@if>"},
        FormatCase{"empty lines between siblings become one", "<col>\n\n\n<a></a>\n\n\n\n<b></b>\n\n</col>",
                   "<col>\n    <a></a>\n\n    <b></b>\n</col>\n"},
        FormatCase{"pre is copied as it stands", "<col><pre>\n  a\n    b\n</pre></col>",
                   "<col>\n    <pre>\n  a\n    b\n</pre>\n</col>\n"},
        FormatCase{"a raw body keeps a tag-like text", "<col><code>a<b>c</code ></col>",
                   "<col>\n    <code>a<b>c</code>\n</col>\n"},
        FormatCase{"br keeps or lacks its slash", "<col><br><br/></col>", "<col>\n    <br>\n    <br/>\n</col>\n"},
        FormatCase{"an element left open is not closed", "<col><text>A</text>", "<col><text>A</text>"},
        FormatCase{"comment lines go five deeper", "<col>\n<!-- a  \n   b  \n\n c -->\n</col>",
                   "<col>\n    <!-- a\n         b\n\n         c -->\n</col>\n"},
        FormatCase{"prose stays inline", "<col><p>Hello   <b>big</b>\n world</p></col>",
                   "<col>\n    <p>Hello <b>big</b> world</p>\n</col>\n"},
        FormatCase{"a text typed in front of a child keeps the line it starts",
                   "<column>\n<img src=\"a.png\"/>\nHello there   <text>cat</text>\n</column>",
                   "<column>\n    <img src=\"a.png\"/>\n    Hello there <text>cat</text>\n</column>\n"},
        FormatCase{"a block body's lines of text and children stay lines, a blank line between them too",
                   "<box>\n<text>a</text> and\n\n<icon name=\"star\"/>\n more <text>b</text></box>",
                   "<box>\n    <text>a</text> and\n\n    <icon name=\"star\"/>\n    more <text>b</text>\n</box>\n"},
        FormatCase{"a stray text line among a block's children keeps its line",
                   "<column>\n<text>a</text>\n  stray words\n<text>b</text>\n</column>",
                   "<column>\n    <text>a</text>\n    stray words\n    <text>b</text>\n</column>\n"},
        FormatCase{"a separator at the top stays at the top", "<@else>\n<a></a>", "<@else>\n<a></a>\n"},
        FormatCase{"a stray @else after its @if keeps its level and its closing tag",
                   "<col>\n<@if test=\"a\">\n<text>A</text>\n</@if>\n<@else>\n<text>B</text>\n</@else>\n</col>",
                   "<col>\n    <@if test=\"a\">\n        <text>A</text>\n    </@if>\n    <@else>\n    <text>B</text>\n"
                   "    </@else>\n</col>\n"},
        FormatCase{"an @else inside an element of an @if is no branch of it",
                   "<@if test=\"a\"><col><@else></@else></col></@if>",
                   "<@if test=\"a\">\n    <col>\n        <@else>\n        </@else>\n    </col>\n</@if>\n"},
        FormatCase{"CR LF line ends come back as CR LF", "<col>\r\n<text>A</text>\r\n<pre>a\r\n  b</pre>\r\n</col>\r\n",
                   "<col>\r\n    <text>A</text>\r\n    <pre>a\r\n  b</pre>\r\n</col>\r\n"},
        FormatCase{"LF line ends stay LF beside a CR in text", "<col>\n<text>A\r</text>\n</col>",
                   "<col>\n    <text>A</text>\n</col>\n"}));

// Where the formatter leaves a text as it is, and why: the place (line and column counted from 1,
// in UTF-16 code units) of the first thing that laying it out would change.
TEST(FormatStopOf, SaysWhereLayingTheTextOutWouldChangeIt) {
    using Cause = FormatStop::Cause;
    struct Row {
        std::string_view name;
        std::string input;
        std::optional<Cause> cause; // none: the text is laid out already, or lays out without loss
        std::size_t line = 0;
        std::size_t column = 0;
    };
    std::string deep;
    for (int i = 0; i < 1000; ++i) deep += "<a>";
    const Row rows[] = {
        {"x<5", "<col><p>x<5</p></col>", Cause::bareAngle, 1, 10},
        {"x<5 on a later line, behind non-ASCII text", "<col>\n    <p>é😀x<5</p>\n</col>\n", Cause::bareAngle, 2, 12},
        {"an unquoted attribute value", "<col>\n<row width=100></row>\n</col>", Cause::unquotedValue, 2, 11},
        {"laid out already", "<a></a>\n", std::nullopt},
        {"lays out without loss", "<col><text>A</text></col>", std::nullopt},
        {"nested too deep", deep, Cause::tooDeep, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<FormatStop> stop = formatStopOf(row.input);
        ASSERT_EQ(stop.has_value(), row.cause.has_value());
        if (!stop) continue;
        EXPECT_EQ(stop->cause, *row.cause);
        EXPECT_EQ(stop->line, row.line);
        EXPECT_EQ(stop->column, row.column);
    }
}

TEST(FormatRyxAt, KeepsTheCaretOnTheSameCharacter) {
    struct Row {
        std::string_view input;
        std::size_t caret;
        std::size_t expected;
    };
    // The second row has "é" and "ö" (one UTF-16 code unit, two bytes each) before the caret.
    for (const Row& row : {Row{"<col><text>Hello</text></col>", 8, 13}, Row{"<col><text>hé wö</text></col>", 16, 21},
                           Row{"<col><text>A</text></col>", 0, 0}, Row{"<col><text>A</text></col>", 999, 31}}) {
        auto [text, caret] = formatRyxAt(row.input, row.caret);
        EXPECT_NE(text, row.input);
        EXPECT_EQ(caret, row.expected) << row.input;
    }
}

TEST(FormatRyxAt, ClampsTheCaretWhenNothingChanges) {
    EXPECT_EQ(formatRyxAt("<a></a>\n", 99), (std::pair<std::string, std::size_t>("<a></a>\n", 8)));
    EXPECT_EQ(formatRyxAt("<p>é</p>", 99).second, 8u);
}

TEST(FormatRyx, LeavesADocumentNestedTooDeepAsItIs) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ(formatRyx(deep), deep);

    // Raw-text elements that are closed from outside, never by their own closing tag.
    std::string unclosedRaw;
    for (int i = 0; i < 20000; ++i) unclosedRaw += "<div><pre>a</div>";
    std::string formatted = formatRyx(unclosedRaw);
    EXPECT_TRUE(formatted.starts_with("<div>\n    <pre>a</pre>\n</div>\n")) << formatted.substr(0, 80);

    std::string nested;
    for (int i = 0; i < 100; ++i) nested += "<a>";
    nested += "x";
    for (int i = 0; i < 100; ++i) nested += "</a>";
    formatted = formatRyx(nested);
    EXPECT_NE(formatted, nested);
    EXPECT_TRUE(formatIsLossless(nested, formatted));
}

TEST(FormatIsLossless, TellsLayoutFromContent) {
    EXPECT_TRUE(formatIsLossless("<p>a</p>", "<p>\n    a\n</p>\n"));
    EXPECT_TRUE(
        formatIsLossless("<ryx-foreach x><ryx-else></ryx-else></ryx-foreach>", "<@foreach x><@else></@foreach>"));
    EXPECT_FALSE(formatIsLossless("<p>a<b>x</b></p>", "<p>a <b>x</b></p>"));
    EXPECT_FALSE(formatIsLossless("<p><b>x</b> a</p>", "<p><b>x</b>a</p>"));
    EXPECT_FALSE(formatIsLossless("<p>a</p>", "<p>b</p>"));
    EXPECT_FALSE(formatIsLossless("<ryx-forx></ryx-forx>", "<@forx></@forx>"));
}

TEST(AuthoredName, WritesInternalControlNamesAsAuthored) {
    struct Row {
        std::string_view name;
        std::string_view authored;
    };
    for (const Row& row : {Row{"ryx-each", "@foreach"}, Row{"ryx-foreach", "@foreach"}, Row{"RYX-REPEAT", "@for"},
                           Row{"ryx-none", "@empty"}, Row{"ryx-one", "@one"}, Row{"ryx-if", "@if"},
                           Row{"ryx-tag", "ryx-tag"}, Row{"Row", "Row"}}) {
        EXPECT_EQ(authoredName(row.name), row.authored);
    }
}

std::string withoutWhiteSpace(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!base::isAsciiSpace(c)) out += c;
    }
    return out;
}

void expectLayoutOnlyAndStable(const std::string& text) {
    const std::string once = formatRyx(text);
    EXPECT_EQ(withoutWhiteSpace(once), withoutWhiteSpace(text));
    EXPECT_TRUE(formatIsLossless(text, once));
    EXPECT_EQ(formatRyx(once), once);
}

TEST(FormatRyxSamples, FormattingChangesOnlyLayoutAndIsStable) {
    std::vector<std::filesystem::path> samples;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(base::testing::sourceDir()) / "talvoapps")) {
        if (entry.is_regular_file() && entry.path().extension() == ".ryx") samples.push_back(entry.path());
    }
    ASSERT_FALSE(samples.empty());
    for (const std::filesystem::path& path : samples) {
        SCOPED_TRACE(path.filename().string());
        base::Result<std::string> text = base::readFile(path);
        ASSERT_TRUE(text);
        expectLayoutOnlyAndStable(*text);
    }
}

// A text that is not markup as a whole (Markdown, JSON) comes back unchanged or laid out only.
void expectNothingLost(const std::string& text) {
    const std::string formatted = formatRyxAt(text, 0).first;
    EXPECT_TRUE(formatted == text || formatIsLossless(text, formatted));
}

TEST(FormatRyxSamples, TheReferenceDocumentsAndTheirExamplesKeepTheirContent) {
    std::vector<std::string> examples;
    for (std::string_view document : {RyxReference::manualText(), RyxReference::shortFormText()}) {
        expectNothingLost(std::string(document));
        for (std::size_t open = document.find("```html\n"); open != std::string_view::npos;
             open = document.find("```html\n", open + 1)) {
            const std::size_t start = open + 8;
            const std::size_t close = document.find("```", start);
            ASSERT_NE(close, std::string_view::npos);
            examples.emplace_back(document.substr(start, close - start));
        }
    }
    expectNothingLost(std::string(languageSpecText()));
    ASSERT_FALSE(examples.empty());
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        expectLayoutOnlyAndStable(example);
    }
}

TEST(FormatRyx, LayingOutEveryShapeIsLinearInItsSize) {
    for (const ryx_markup::testing::MarkupShape& shape : ryx_markup::testing::kMarkupShapes) {
        ryx_markup::testing::expectLinearCost(shape.name, shape.make, 400,
                                              [](const std::string& input) { (void)formatRyx(input); });
    }
}

TEST(FormatRyx, LeavesBytesThatAreNotTextAsTheyAre) {
    const std::string bytes = std::string("<screen>  <box>") + std::string(64, '\0') + "</box></screen>";
    EXPECT_EQ(formatRyx(bytes), bytes);
}

} // namespace
} // namespace talvo_core
