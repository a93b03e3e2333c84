// The workspace's order, active path, slugs and free paths; the turn and tool-call records.

#include "corvane/services/ai/workspace/workspace.h"

#include "corvane/services/ai/workspace/agent_turn.h"

#include <gtest/gtest.h>

namespace {

using corvane::Workspace;

TEST(Workspace, AnEmptyWorkspaceHasNoActiveFile) {
    Workspace workspace(Workspace::Files{});
    EXPECT_TRUE(workspace.paths().empty());
    EXPECT_FALSE(workspace.activePath());
    EXPECT_EQ(workspace.active(), nullptr);
}

TEST(Workspace, WritingKeepsTheOrderAndTheActivePath) {
    Workspace workspace({{"home.ryx", "<a/>"}, {"about.ryx", "<b/>"}});
    EXPECT_EQ(workspace.activePath(), "home.ryx");
    const corvane::RyxFile* about = workspace.file("about.ryx");
    workspace.write("about.ryx", "<c/>");
    EXPECT_EQ(workspace.file("about.ryx"), about); // the same record, changed in place
    EXPECT_EQ(about->text, "<c/>");
    workspace.write("tags/ui.ryx", "<d/>");
    EXPECT_EQ(workspace.paths(), (std::vector<std::string>{"home.ryx", "about.ryx", "tags/ui.ryx"}));
    EXPECT_EQ(workspace.activePath(), "home.ryx");
}

TEST(Workspace, RemovingTheActiveFileActivatesTheFirstRemainingOne) {
    Workspace workspace({{"a.ryx", ""}, {"b.ryx", ""}, {"c.ryx", ""}});
    workspace.setActive("b.ryx");
    EXPECT_TRUE(workspace.remove("c.ryx"));
    EXPECT_EQ(workspace.activePath(), "b.ryx"); // not active: kept
    EXPECT_TRUE(workspace.remove("b.ryx"));
    EXPECT_EQ(workspace.activePath(), "a.ryx");
    EXPECT_FALSE(workspace.remove("b.ryx"));
    EXPECT_TRUE(workspace.remove("a.ryx"));
    EXPECT_FALSE(workspace.activePath());
    EXPECT_EQ(workspace.active(), nullptr);
}

TEST(Workspace, SlugsKeepOnlyLettersAToZAndDigits) {
    const std::pair<const char*, const char*> rows[] = {
        {"Profile Screen!", "profile-screen"},
        {"!!!", "screen"},
        {"Über", "ber"},
        {"  Café 2 go ", "caf-2-go"},
        {"", "screen"},
        {"a\xF0\x9F\x98\x80"
         "b",
         "a-b"},
        {"Home", "home"},
        {"--x--", "x"},
    };
    for (const auto& [name, slug] : rows) EXPECT_EQ(Workspace::slug(name), slug) << name;
}

TEST(Workspace, UniquePathsCountOnFromTwo) {
    Workspace workspace({{"home.ryx", ""}, {"home-2.ryx", ""}});
    EXPECT_EQ(workspace.uniquePath("Home"), "home-3.ryx");
    EXPECT_EQ(workspace.uniquePath("Settings page"), "settings-page.ryx");
    EXPECT_EQ(workspace.uniquePath("???"), "screen.ryx");
}

TEST(AgentRecords, ATurnCarriesExactlyOneOfAnswerAndEntry) {
    const auto answer = corvane::AgentTurn::ofAnswer({"Use <@foreach>.", true});
    EXPECT_TRUE(answer.answer());
    EXPECT_FALSE(answer.entry());
    EXPECT_TRUE(answer.answer()->byModel);
    const auto entry = corvane::AgentTurn::ofEntry({"make it blue", {}, {}});
    EXPECT_FALSE(entry.answer());
    EXPECT_TRUE(entry.entry());
}

TEST(AgentRecords, ADataTargetMayHaveNoInstruction) {
    base::ValueMap row;
    row.set("name", "Oslo");
    const corvane::TargetFile target{
        .path = "home.ryx", .op = corvane::FileOp::edit, .data = corvane::DataOp{"city", {"name"}, {row}}};
    EXPECT_TRUE(target.instruction.empty());
    ASSERT_TRUE(target.data);
    EXPECT_EQ(target.data->rows.front().textAt("name"), "Oslo");
    EXPECT_TRUE((corvane::ReplaceOp{.tag = "banner"}).removes());
    EXPECT_FALSE((corvane::ReplaceOp{.ryx = "<text>Hi</text>"}).removes());
}

TEST(AgentRecords, AToolCallPrintsItsNameAndArguments) {
    EXPECT_EQ((corvane::ToolCall{"list_files", {}}).toString(), "list_files");
    base::ValueMap arguments;
    arguments.set("path", "home.ryx");
    arguments.set("add", base::Value::list({"p-4"}));
    EXPECT_EQ((corvane::ToolCall{"set_style", arguments}).toString(),
              R"(set_style({"path":"home.ryx","add":["p-4"]}))");
}

} // namespace
