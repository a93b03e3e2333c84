// The exact replace, removal, word removal, move and data operations.

#include "corvane/services/ai/chunks/ryx_text_ops.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

using Text = std::optional<std::string>;

ReplaceOp replaceOf(std::optional<std::string> tag, std::optional<std::string> text, std::string ryx,
                    std::optional<std::string> hasClass = std::nullopt) {
    ReplaceOp op;
    op.tag = std::move(tag);
    op.text = std::move(text);
    op.ryx = std::move(ryx);
    op.hasClass = std::move(hasClass);
    return op;
}

struct ReplaceCase {
    const char* name;
    const char* before;
    ReplaceOp op;
    Text after;
};

class ReplaceCases : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceCases, Applies) {
    EXPECT_EQ(applyReplaceOp(GetParam().before, GetParam().op), GetParam().after) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ReplaceCases,
    ::testing::Values(
        ReplaceCase{"the innermost of nested candidates", "<box><button>Save</button></box>",
                    replaceOf(std::nullopt, "Save", "<button>Save now</button>"),
                    "<box><button>Save now</button></box>"},
        ReplaceCase{"two dividers", "<divider/>\n<divider/>", replaceOf("divider", std::nullopt, ""), std::nullopt},
        ReplaceCase{"an icon alone on its line goes with the line", "<row>\n    <icon name=\"delete\"/>\n</row>",
                    replaceOf("icon", std::nullopt, "", "delete"), "<row>\n</row>"},
        ReplaceCase{"an icon after other markup goes alone", "<row><text>A</text> <icon name=\"delete\"/>\n</row>",
                    replaceOf("icon", std::nullopt, "", "delete"), "<row><text>A</text> \n</row>"},
        ReplaceCase{"a replacement may not drop shown words", "<text>Total</text>",
                    replaceOf("text", std::nullopt, "<text>Sum</text>"), std::nullopt},
        ReplaceCase{"later lines take the element's indentation", "<col>\n      <text>A</text>\n</col>",
                    replaceOf("text", std::nullopt, "<row>\n  <text>A</text>\n</row>"),
                    "<col>\n      <row>\n        <text>A</text>\n      </row>\n</col>"},
        ReplaceCase{"app and screen are never taken", "<app><screen></screen></app>",
                    replaceOf("<app>", std::nullopt, ""), std::nullopt},
        ReplaceCase{"removing an element that shows words", "<text>Hi</text>", replaceOf("text", std::nullopt, ""),
                    std::nullopt},
        ReplaceCase{"nothing to find by", "<text>Hi</text>", replaceOf(std::nullopt, std::nullopt, ""), std::nullopt}));

TEST(TextOps, RemoveEmptyTextTakesItsLine) {
    EXPECT_EQ(removeEmptyText("<col>\n  <text> </text>\n  <p>x</p>\n  <b></b>\n</col>"),
              Text("<col>\n  <p>x</p>\n</col>"));
    EXPECT_EQ(removeEmptyText("<col><p>x</p></col>"), std::nullopt);
    std::string open;
    while (open.size() < 2'000'000) open += "\n<text ";
    EXPECT_EQ(removeEmptyText(open), std::nullopt);
}

struct RemovalCase {
    const char* name;
    const char* before;
    std::vector<std::string> words;
    Text after;
};

class RemovalCases : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(RemovalCases, Applies) {
    EXPECT_EQ(applyTextRemoval2(GetParam().before, GetParam().words), GetParam().after) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, RemovalCases,
    ::testing::Values(
        RemovalCase{"one word", "<text>Version beta</text>", {"beta"}, "<text>Version</text>"},
        RemovalCase{"an emptied element goes with its line",
                    "<col>\n  <text>Version beta</text>\n  <p>x</p>\n</col>",
                    {"Version", "beta"},
                    "<col>\n  <p>x</p>\n</col>"},
        RemovalCase{"never inside a seed", "<seed>[{\"a\":\"beta\"}]</seed>", {"beta"}, std::nullopt},
        RemovalCase{"whole words only", "<text>Monday and Mon</text>", {"Mon"}, "<text>Monday and</text>"},
        RemovalCase{"never inside a binding", "<text>Mon @{$day.Mon}</text>", {"Mon"}, "<text>@{$day.Mon}</text>"},
        RemovalCase{"a word that only stands inside others", "<text>Monday</text>", {"Mon"}, std::nullopt}));

MoveOp moveOf(std::string text, std::string anchorTag, bool every = false, bool after = false) {
    MoveOp op;
    op.text = std::move(text);
    op.anchorTag = std::move(anchorTag);
    op.every = every;
    op.after = after;
    return op;
}

TEST(TextOps, MoveInEveryLookAlikeRow) {
    const std::string before = "<col>\n"
                               "  <row>\n    <progress-bar/>\n    <text>Low</text>\n  </row>\n"
                               "  <row>\n    <progress-bar/>\n    <text>High</text>\n  </row>\n"
                               "  <box>\n    <progress-bar/>\n    <text>Odd</text>\n  </box>\n"
                               "</col>";
    const std::string after = "<col>\n"
                              "  <row>\n    <text>Low</text>\n    <progress-bar/>\n  </row>\n"
                              "  <row>\n    <text>High</text>\n    <progress-bar/>\n  </row>\n"
                              "  <box>\n    <progress-bar/>\n    <text>Odd</text>\n  </box>\n"
                              "</col>";
    EXPECT_EQ(applyMoveOp(before, moveOf("Low", "progress-bar", true)), Text(after));
    EXPECT_EQ(applyMoveOp(before, moveOf("Low", "progress-bar", false, true)), std::nullopt) << "already after it";
    EXPECT_EQ(applyMoveOp("<row><a/><!-- x --><text>Low</text></row>", moveOf("Low", "a")), std::nullopt);
    EXPECT_EQ(applyMoveOp("<row><a/> <text>20%</text></row>", moveOf("Low: 20%", "a")),
              Text("<row><text>20%</text> <a/></row>"));
    EXPECT_EQ(applyMoveOp("<row><a/><img></row>", moveOf("x", "a")), std::nullopt) << "does not balance";
}

DataOp dataOf(std::string model, std::vector<std::string> fields, std::vector<base::ValueMap> rows) {
    DataOp op;
    op.model = std::move(model);
    op.fields = std::move(fields);
    op.rows = std::move(rows);
    return op;
}

TEST(TextOps, DataBlocksTypeTheirFieldsAndEscapeTheSeed) {
    const DataOp op = dataOf("Task", {"n", "x", "done", "title", "gap"},
                             {{{"n", 1}, {"x", 1}, {"done", true}, {"title", "a"}, {"gap", 1}},
                              {{"n", 2}, {"x", 2.5}, {"done", false}, {"title", "</seed><script>"}}});
    const Text written = applyDataOp("<database name=\"app\" version=\"1\">\n</database>", op);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, "<database name=\"app\" version=\"1\">\n"
                        "        <model name=\"Task\">\n"
                        "            <field name=\"n\" type=\"int\"/>\n"
                        "            <field name=\"x\" type=\"real\"/>\n"
                        "            <field name=\"done\" type=\"bool\"/>\n"
                        "            <field name=\"title\"/>\n"
                        "            <field name=\"gap\"/>\n"
                        "            <seed>[{\"n\":1,\"x\":1,\"done\":true,\"title\":\"a\",\"gap\":1},"
                        "{\"n\":2,\"x\":2.5,\"done\":false,\"title\":\"\\u003c/seed>\\u003cscript>\"}]</seed>\n"
                        "        </model>\n</database>");
    // The seed reads back the same.
    const std::size_t open = written->find("<seed>") + 6;
    const base::Value rows = base::parseJson(written->substr(open, written->find("</seed>") - open)).value();
    EXPECT_EQ(rows.at(1).get("title").asString(), "</seed><script>");

    EXPECT_EQ(
        applyDataOp("<app>\n</app>", dataOf("T", {"a"}, {})),
        Text(
            "<app>\n    <database name=\"app\" version=\"1\">\n        <model name=\"T\">\n"
            "            <field name=\"a\"/>\n            <seed>[]</seed>\n        </model>\n    </database>\n</app>"));
    EXPECT_EQ(applyDataOp("  <model name=\"T\" x=\"1\"><field name=\"old\"/></model>", dataOf("T", {"a"}, {})),
              Text("  <model name=\"T\">\n      <field name=\"a\"/>\n      <seed>[]</seed>\n  </model>"));
    EXPECT_EQ(applyDataOp("<screen></screen>", dataOf("T", {"a"}, {})), std::nullopt);
    for (const char* bad : {"T\"", "T>", "1T", "", "a b"}) {
        EXPECT_EQ(applyDataOp("<app></app>", dataOf(bad, {"a"}, {})), std::nullopt) << bad;
        EXPECT_EQ(applyDataOp("<app></app>", dataOf("T", {bad}, {})), std::nullopt) << bad;
    }
}

// Deep nesting and unclosed tags: every operation answers without recursion per element.
TEST(TextOps, DeepAndBrokenTextsAnswer) {
    std::string deep;
    for (int i = 0; i < 100'000; ++i) deep += "<box>";
    deep += "<text>Low</text><a/>";
    for (int i = 0; i < 100'000; ++i) deep += "</box>";
    EXPECT_TRUE(applyMoveOp(deep, moveOf("Low", "a", false, true)));
    EXPECT_EQ(applyReplaceOp(deep, replaceOf("box", std::nullopt, "")), std::nullopt) << "the innermost box shows Low";
    EXPECT_TRUE(applyTextRemoval2(deep, {"Low"}));
    std::string open;
    while (open.size() < 2'000'000) open += "<a ";
    EXPECT_EQ(applyReplaceOp(open, replaceOf("a", std::nullopt, "")), std::nullopt);
    EXPECT_EQ(applyMoveOp(open, moveOf("x", "a")), std::nullopt);
    EXPECT_EQ(applyTextRemoval2(open, {"a"}), std::nullopt);
    EXPECT_EQ(applyDataOp(open, dataOf("T", {"a"}, {})), std::nullopt);
}

} // namespace
} // namespace corvane
