#include "talvoapps/src/document/response_select.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace talvoapps {
namespace {

using Text = std::optional<std::string>;

TEST(ResponseSelectTest, ApplyPicksThePartAskedFor) {
    const std::string page = "<p>head</p><div id=\"part\"><text>one</text><text>two</text></div>";
    const std::string app = "<!-- served --><!DOCTYPE html>\n<app><screen><column id=\"list\"><text>a</text></column>"
                            "<text id=\"count\">2</text></screen></app>";
    struct Row {
        const char* name;
        std::string reply;
        std::optional<std::string_view> selection;
        std::optional<std::string_view> target;
        Text expected;
    };
    const Row rows[] = {
        {"selection by id", page, "#part", std::nullopt, "<text>one</text><text>two</text>"},
        {"selection without hash, blanks around", page, "  part ", "#other", "<text>one</text><text>two</text>"},
        {"selection not in the reply", page, "#nothing", std::nullopt, std::nullopt},
        {"empty selection and no target", page, "  # ", std::nullopt, std::nullopt},
        {"no selection: a page is not cut by its target", page, std::nullopt, "#part", std::nullopt},
        {"no selection: a whole app is cut to the first target", app, std::nullopt, "#list, #count", "<text>a</text>"},
        {"target this", app, std::nullopt, " this , #list", std::nullopt},
        {"no selection, no target", app, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ResponseSelect::apply(row.reply, row.selection, row.target), row.expected) << row.name;
    }
}

TEST(ResponseSelectTest, ContentOfWritesTheInnerMarkupAgain) {
    struct Row {
        const char* name;
        const char* markup;
        const char* id;
        Text expected;
    };
    const Row rows[] = {
        {"keeps only var- and data- attributes, escaped",
         "<row id=\"x\" data-k=\"a&amp;b\" class=\"c\" var-n='1'>in</row>", "x",
         "<box data-k=\"a&amp;b\" var-n=\"1\">in</box>"},
        {"text and attribute values are escaped",
         "<div id=\"x\"><text title='say \"hi\"'>1 &lt; 2 &amp; 3</text></div>", "x",
         "<text title=\"say &quot;hi&quot;\">1 &lt; 2 &amp; 3</text>"},
        {"self-closing custom tags are expanded", "<column id=\"x\"><spacer size=\"4\"/><text>t</text></column>", "x",
         "<spacer size=\"4\"></spacer><text>t</text>"},
        {"void elements have no end tag", "<div id=\"x\"><input name=\"q\"><br></div>", "x", "<input name=\"q\"><br>"},
        {"control sigils are kept as elements", "<div id=\"x\"><@if cond=\"$a\"><text>y</text></@if></div>", "x",
         "<ryx-if cond=\"$a\"><text>y</text></ryx-if>"},
        {"comments survive", "<div id=\"x\"><!-- note --><b>k</b></div>", "x", "<!-- note --><b>k</b>"},
        {"first in document order wins", "<div><p id=\"x\">first</p></div><p id=\"x\">second</p>", "x", "first"},
        {"main matches a main element without id", "<div><main>m</main></div><div id=\"main\">d</div>", "main", "m"},
        {"a main element with another id is passed over", "<main id=\"other\">m</main><div id=\"main\">d</div>", "main",
         "d"},
        {"unknown id", "<div id=\"x\">x</div>", "y", std::nullopt},
        {"a found element without children", "<div id=\"x\"></div>", "x", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ResponseSelect::contentOf(row.markup, row.id), row.expected) << row.name;
    }
}

TEST(ResponseSelectTest, HelpersTrimAndClean) {
    EXPECT_EQ(ResponseSelect::firstTarget(std::nullopt), std::nullopt);
    EXPECT_EQ(ResponseSelect::firstTarget(" #a , #b"), Text("#a"));
    EXPECT_EQ(ResponseSelect::firstTarget("this"), std::nullopt);
    EXPECT_EQ(ResponseSelect::cleanId(std::nullopt), std::nullopt);
    EXPECT_EQ(ResponseSelect::cleanId(" #a#b "), Text("a#b"));
    EXPECT_EQ(ResponseSelect::cleanId("#"), std::nullopt);
    EXPECT_EQ(ResponseSelect::escape("a&\"b\"<"), "a&amp;&quot;b&quot;<");
}

TEST(ResponseSelectTest, FullAppDocument) {
    EXPECT_TRUE(isFullAppDocument("<app>"));
    EXPECT_TRUE(isFullAppDocument("  <!-- x --> <!doctype html> <APP title=\"t\">"));
    EXPECT_FALSE(isFullAppDocument("<application>"));
    EXPECT_FALSE(isFullAppDocument("<screen><app></app></screen>"));
    EXPECT_FALSE(isFullAppDocument("<!-- never closed <app>"));
    EXPECT_FALSE(isFullAppDocument(""));
}

} // namespace
} // namespace talvoapps
