#include "talvoapps/src/controls/control_tags/tool_sandbox.h"

#include "talvoapps/tests/controls/language/warnings_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

class ToolSandboxTest : public WarningsTest {
protected:
    static ToolSandbox sandbox(ToolSandboxValues values) {
        return ToolSandbox(std::make_shared<const ToolSandboxValues>(std::move(values)), nullptr);
    }
};

TEST_F(ToolSandboxTest, NeedOfAStatement) {
    const RyxNameSet ids{"card-1-title"};
    const RyxNameSet globals{"score"};
    struct Row {
        const char* statement;
        std::optional<std::string> need;
    };
    const Row rows[] = {
        {"  ", std::nullopt},
        {"#sketch.clear", std::nullopt},
        {"#card-1-title:hide", std::nullopt},
        {"#player.play", "commands:player"},
        {"#db.todos.create", "database"},
        {"#me.update", "commands:me"},
        {"$tool.size = 3", std::nullopt},
        {"$Score = 1", std::nullopt},
        {"$lives = 1", "globals:lives"},
        {"$a.b++", "globals:a"},
        {"$a == 1", "fetch"},
        // Compound writes and the device heads need what the dispatcher runs them as.
        {"$count += 1", "globals:count"},
        {"$Lives -= 1", "globals:lives"},
        {"$score += 1", std::nullopt},
        {"go:back", "navigate"},
        {"back", "navigate"},
        {"reload-current", "navigate"},
        {"share:hi", "device"},
        {"notify:Hi", "notify"},
        {"review:", "ads"},
        {"auth:logout", "auth"},
        {"post:/save", "fetch"},
        {"key:up", "device"},
        {"tel:123", "device"},
        {"sms:123", "device"},
        {"mailto:a@b.c", "device"},
        {"feedback", "device"},
        {"feedback:bug", "device"},
        {"key", "fetch"},
        {"telephone", "fetch"},
        {"/next.ryx", "fetch"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ToolSandbox::needOf(row.statement, ids, globals, "sketch"), row.need) << row.statement;
    // An empty own id is nobody's: "#" alone is a foreign command.
    EXPECT_EQ(ToolSandbox::needOf("#", {}, {}, ""), "commands:");
}

TEST_F(ToolSandboxTest, PermitsByNeedGroupOrAllAndNamesTheMissingEntry) {
    auto tool = sandbox({.selfId = "sketch", .allow = {"commands"}, .name = "ruler"});
    EXPECT_TRUE(tool.permits("#player.play"));
    EXPECT_TRUE(tool.permits("#sketch.clear"));
    EXPECT_TRUE(warnings().empty());

    auto video = sandbox({.selfId = "sketch", .allow = {"commands:video"}, .name = "ruler"});
    EXPECT_FALSE(video.permits(" #player.play "));
    auto instance = sandbox({.name = "my-tag", .label = "<my-tag>"});
    EXPECT_FALSE(instance.permits("go:home"));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "sandbox: <canvas-tool name=\"ruler\">: \"#player.play\" needs commands:player; the "
                              "pad's tools= did not allow it "
                              "(allow=\"commands:player\").",
                              "sandbox: <my-tag>: \"go:home\" needs navigate; its <config tags> entry did not allow it "
                              "(allow=\"navigate\").",
                          }));

    auto all = sandbox({.allow = {"all"}, .name = "x"});
    EXPECT_TRUE(all.permits("#db.todos.create"));
    EXPECT_TRUE(all.permits("$score = 1"));
    auto lifted = ToolSandbox(ToolSandboxValues::liftedScope(), nullptr);
    EXPECT_TRUE(lifted.permits("go:home"));
}

TEST_F(ToolSandboxTest, ScopeChangeRule) {
    auto before = sandbox({.selfId = "pad", .allow = {"navigate"}, .name = "ruler"});
    auto sameCount = sandbox({.selfId = "pad", .allow = {"device"}, .name = "ruler"});
    auto moreAllowed = sandbox({.selfId = "pad", .allow = {"device", "navigate"}, .name = "ruler"});
    auto otherName = sandbox({.selfId = "pad", .allow = {"navigate"}, .name = "pen"});
    EXPECT_FALSE(sameCount.updateShouldNotify(before));
    EXPECT_TRUE(moreAllowed.updateShouldNotify(before));
    EXPECT_TRUE(otherName.updateShouldNotify(before));
}

} // namespace
} // namespace talvoapps
