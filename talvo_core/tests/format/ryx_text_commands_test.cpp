#include "talvo_core/src/format/ryx_text_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace talvo_core {
namespace {

TEST(RyxNewline, IndentsBehindAnOpeningTag) {
    struct Row {
        std::string_view text;
        std::size_t caret;
        RyxCaretEdit expected;
    };
    const Row rows[] = {
        {"", 0, {"\n", 1}},
        {"  <div></div>", 7, {"  <div>\n      \n  </div>", 14}},
        // White space and line feeds between the caret and the closing tag are replaced.
        {"  <div>  \n </div>", 7, {"  <div>\n      \n  </div>", 14}},
        {"<ul>x", 4, {"<ul>\n    x", 9}},
        {"  <br>", 6, {"  <br>\n  ", 9}},
        {"  <img/>", 8, {"  <img/>\n  ", 11}},
        {"  <p>a</p>", 10, {"  <p>a</p>\n  ", 13}},
        {"  <@if a>", 9, {"  <@if a>\n  ", 12}},
        {"<input>", 7, {"<input>\n    ", 12}},
        {"<BR>", 4, {"<BR>\n    ", 9}},
        {"<div><span>a</span>", 19, {"<div><span>a</span>\n    ", 24}},
        {"</p><p>", 7, {"</p><p>\n", 8}},
        {"<div>  ", 7, {"<div>  \n    ", 12}},
        {"\t<div>", 6, {"\t<div>\n\t    ", 12}},
        {"<div>", 99, {"<div>\n    ", 10}},
        {"é<div>", 6, {"é<div>\n    ", 11}},
    };
    for (const Row& row : rows) EXPECT_EQ(ryxNewline(row.text, row.caret), row.expected) << row.text;
}

TEST(RyxTab, InsertsSpacesOrShiftsWholeLines) {
    struct Row {
        std::string_view text;
        std::size_t a;
        std::size_t b;
        TabDirection direction;
        TabScope scope;
        RyxSelectionEdit expected;
    };
    using enum TabDirection;
    using enum TabScope;
    const Row rows[] = {
        {"ab", 1, 1, indent, selection, {"a    b", 5, 5}},
        {"abcd", 3, 1, indent, selection, {"a    d", 5, 5}},
        {"ab\ncd", 1, 4, indent, selection, {"    ab\n    cd", 5, 12}},
        // An empty line stays empty; a line of spaces gets four more.
        {"ab\n\n  \ncd", 0, 9, indent, selection, {"    ab\n\n      \n    cd", 4, 21}},
        // A selection that ends at the start of a line leaves that line alone.
        {"ab\ncd", 0, 3, indent, wholeLines, {"    ab\ncd", 4, 7}},
        {"  ab\n  cd", 0, 5, outdent, wholeLines, {"ab\n  cd", 0, 3}},
        {"  ab", 1, 1, outdent, selection, {"ab", 0, 0}},
        {"\tab", 2, 2, outdent, selection, {"\tab", 2, 2}},
        {"x\n  ab", 3, 3, outdent, selection, {"x\nab", 2, 2}},
        {"      a\n  b", 0, 11, outdent, wholeLines, {"  a\nb", 0, 5}},
        {"ab", 0, 99, indent, wholeLines, {"    ab", 4, 6}},
        {"é\nab", 0, 4, indent, wholeLines, {"    é\n    ab", 4, 12}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ryxTab(row.text, row.a, row.b, row.direction, row.scope), row.expected) << row.text;
    }
}

TEST(RyxToggleComment, SwapsEachLineBetweenTextAndComment) {
    struct Row {
        std::string_view text;
        std::size_t a;
        std::size_t b;
        RyxSelectionEdit expected;
    };
    const Row rows[] = {
        {"  abc  ", 0, 0, {"  <!-- abc -->", 0, 0}},
        // The caret stays on its character: it moves by the change, at most five.
        {"  abc  ", 3, 3, {"  <!-- abc -->", 8, 8}},
        {"  <!-- abc -->", 9, 9, {"  abc", 4, 4}},
        {"<!--x-->", 0, 8, {"x", 0, 1}},
        {"<a>\n\n<!-- b -->", 0, 15, {"<!-- <a> -->\n\nb", 0, 15}},
        {"a\nb", 0, 2, {"<!-- a -->\nb", 0, 10}},
        {"x\n  <!-- y -->", 5, 5, {"x\n  y", 2, 2}},
        {"é", 1, 1, {"<!-- é -->", 6, 6}},
    };
    for (const Row& row : rows) EXPECT_EQ(ryxToggleComment(row.text, row.a, row.b), row.expected) << row.text;
}

TEST(RyxCloserFor, NamesTheInnermostOpenElement) {
    struct Row {
        std::string_view text;
        std::size_t end;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {"<div><p>", 8, "p"},
        {"<div><p></p>", 12, "div"},
        // A void element never stays open.
        {"<div><br>", 9, "div"},
        {"<div><BR><img src=\"a\">", 22, "div"},
        {"<div><br/>", 10, "div"},
        {"<a title=\"x>y\">", 15, "a"},
        {"</p>", 4, std::nullopt},
        {"<div><p cl", 10, std::nullopt},
        {"<div><!-- x", 11, std::nullopt},
        {"<div><!-- x -->", 15, "div"},
        {"<div><p><span></div>", 20, std::nullopt},
        {"<div><@if x>", 12, "div"},
        {"<x:y.z-1>", 9, "x:y.z-1"},
        {"<div>é<p>", 9, "p"},
        {"<div>é<p>", 6, "div"},
        {"", 5, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ryxCloserFor(row.text, row.end), row.expected) << row.text;
}

TEST(TidyRyxAt, FormatsOrSaysThereIsNothingToDo) {
    EXPECT_EQ(tidyRyxAt("<a></a>\n", 0), std::nullopt);
    EXPECT_EQ(tidyRyxAt("<col><a></a></col>", 5), (RyxCaretEdit{"<col>\n    <a></a>\n</col>\n", 5}));
    EXPECT_EQ(tidyRyxAt("<col><p>x<5</p></col>", 3), std::nullopt);
}

} // namespace
} // namespace talvo_core
