// Tools written in markup: the tool root and its name, state, ids and options popover, loading a
// surface's `tools` from a loopback server, and the sandbox a tool runs in.

#include "talvoapps/src/drawing/tool_parts/draw_tool_parts.h"

#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

#include "base/http.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

constexpr const char* kLasso = R"(<canvas-tool name="lasso" label="Lasso">
  <state points="[]" closed="false" count="3"></state>
  <overlay><box id="hint"></box></overlay>
  <options id="mine"><text>Options</text></options>
</canvas-tool>)";

TEST(DrawToolParts, ATooPartKeepsItsStateIdsAndOptions) {
    base::Result<DrawToolPart> part = DrawToolParts::read(kLasso, "pad");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->name, "lasso");
    EXPECT_TRUE(part->state.get("points").isList());
    EXPECT_EQ(part->state.get("closed"), base::Value(false));
    EXPECT_EQ(part->state.get("count").asInt(), 3);
    EXPECT_EQ(part->ids, (RyxNameSet{"hint", "mine", "pad-lasso-options"}));
    bool popover = false;
    for (const TagDataPtr& child : part->markup->children)
        popover = popover || (child->tag == "popover" && child->attributes.get("id") == "pad-lasso-options");
    EXPECT_TRUE(popover);
    EXPECT_EQ(DrawToolParts::optionsId("", "lasso"), "pad-lasso-options");
    const char* refused[] = {R"(<canvas-tool name="Lasso"></canvas-tool>)", R"(<canvas-tool name="9x"></canvas-tool>)",
                             R"(<box name="lasso"></box>)", ""};
    for (const char* markup : refused) EXPECT_FALSE(DrawToolParts::read(markup, "pad")) << markup;
    EXPECT_EQ(DrawToolParts::sources(" a.ryx, ,b.ryx,"), (std::vector<std::string>{"a.ryx", "b.ryx"}));
    EXPECT_EQ(DrawToolParts::allowed("Commands:Other, navigate\tall"),
              (RyxNameSet{"all", "commands:other", "navigate"}));
}

TEST(DrawToolParts, TheSandboxRefusesForeignCommandsUnlessAllowed) {
    RyxWarnings::setEnabled(true);
    DrawToolPart part = *DrawToolParts::read(kLasso, "pad");
    ToolSandbox plain(DrawToolParts::sandbox(part, "pad", ""), nullptr);
    EXPECT_TRUE(plain.permits("#pad.select.rect:1,1,5,5"));
    EXPECT_TRUE(plain.permits("#hint.show"));
    EXPECT_FALSE(plain.permits("#other.undo"));
    bool warned = false;
    for (const RyxWarning& warning : RyxWarnings::list()) warned = warned || warning.kind == "sandbox";
    EXPECT_TRUE(warned);
    ToolSandbox all(DrawToolParts::sandbox(part, "pad", "all"), nullptr);
    EXPECT_TRUE(all.permits("#other.undo"));
}

TEST_F(DrawSurfaceTest, ToolsLoadFromTheirSourcesAndBadOnesAreReported) {
    RyxWarnings::setEnabled(true);
    base::HttpServer server;
    auto serve = [&](std::string path, std::string body) {
        server.route(path, [body](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            response.serveBytes(request, body, "text/html");
        });
    };
    serve("/lasso.ryx", kLasso);
    serve("/second.ryx", R"(<draw-tool name="lasso"><state n="2"></state></draw-tool>)");
    serve("/capital.ryx", R"(<canvas-tool name="Lasso"></canvas-tool>)");
    ASSERT_TRUE(server.listen(0).ok());
    std::string base = server.baseUrl();
    NetworkManager::setBaseUrl(base + "/");
    show({{"id", "pad"}, {"tools", "lasso.ryx, ,capital.ryx,second.ryx"}, {"toolbar", "false"}});
    ASSERT_TRUE(waitFor([&] { return reading("pad", "tools") == base::Value("lasso"); }));
    bool refused = false;
    for (const RyxWarning& warning : RyxWarnings::list())
        refused = refused || warning.message == "<canvas id=\"pad\" tools>: "
                                                "capital.ryx is not a tool part (the root must be <canvas-tool "
                                                "name=\"…\">, a word).";
    EXPECT_TRUE(refused);
    // A tool the pen does not know draws nothing.
    command("pad", "tool", "lasso");
    stroke({{10, 10}, {60, 60}});
    EXPECT_TRUE(state().ops().empty());
}

} // namespace
} // namespace talvoapps
