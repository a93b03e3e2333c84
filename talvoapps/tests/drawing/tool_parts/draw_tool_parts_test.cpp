// Tools written in markup: the tool root and its name, state, ids and options popover, loading a
// surface's `tools` from a loopback server, and the sandbox a tool runs in.

#include "talvoapps/src/drawing/tool_parts/draw_tool_parts.h"

#include "talvoapps/src/controls/control_tags/tool_sandbox.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

#include "base/http.h"
#include "toolkit/widgets/builders.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

// Shared by all four tests here, which check its exact values: the name, three state entries of
// different types (a list, a boolean and a number), and two ids, one in the overlay and one on the
// options. Changing any of them means changing the expectations below.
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
    // Two ids come from the markup and the third is made from the surface id and the tool name,
    // for the popover looked for below.
    EXPECT_EQ(part->ids, (RyxNameSet{"hint", "mine", "pad-lasso-options"}));
    bool popover = false;
    // Only direct children of the root are searched, so the popover has to sit at the top level of
    // the tool's markup.
    for (const TagDataPtr& child : part->markup->children)
        popover = popover || (child->tag == "popover" && child->attributes.get("id") == "pad-lasso-options");
    EXPECT_TRUE(popover);
    // An empty surface id falls back to "pad".
    EXPECT_EQ(DrawToolParts::optionsId("", "lasso"), "pad-lasso-options");
    // Refused in turn: a name starting with a capital, a name starting with a digit, a different
    // root tag, and empty markup.
    const char* refused[] = {R"(<canvas-tool name="Lasso"></canvas-tool>)", R"(<canvas-tool name="9x"></canvas-tool>)",
                             R"(<box name="lasso"></box>)", ""};
    for (const char* markup : refused) EXPECT_FALSE(DrawToolParts::read(markup, "pad")) << markup;
    // The text splits at commas into four pieces; each is trimmed and the two blank ones are
    // dropped.
    EXPECT_EQ(DrawToolParts::sources(" a.ryx, ,b.ryx,"), (std::vector<std::string>{"a.ryx", "b.ryx"}));
    // Both commas and whitespace separate entries, and each entry is lowercased, so Commands:Other
    // is kept as commands:other.
    EXPECT_EQ(DrawToolParts::allowed("Commands:Other, navigate\tall"),
              (RyxNameSet{"all", "commands:other", "navigate"}));
}

TEST(DrawToolParts, TheSandboxRefusesForeignCommandsUnlessAllowed) {
    RyxWarnings::setEnabled(true);
    DrawToolPart part = *DrawToolParts::read(kLasso, "pad");
    ToolSandbox plain(DrawToolParts::sandbox(part, "pad", ""), nullptr);
    // With an empty allow list a tool may still command its own surface by id, and elements whose
    // ids are in its own markup, such as hint. The id other is neither, so that command is refused
    // and leaves a warning of kind "sandbox".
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
        // The body is captured by value because the handler runs long after serve has returned.
        server.route(path, [body](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            response.serveBytes(request, body, "text/html");
        });
    };
    serve("/lasso.ryx", kLasso);
    // Repeats the name lasso; the reading awaited below still lists that name once.
    serve("/second.ryx", R"(<draw-tool name="lasso"><state n="2"></state></draw-tool>)");
    serve("/capital.ryx", R"(<canvas-tool name="Lasso"></canvas-tool>)");
    // Port 0 lets the system pick a free port, so the base URL is read only after listening has
    // started.
    ASSERT_TRUE(server.listen(0).ok());
    std::string base = server.baseUrl();
    NetworkManager::setBaseUrl(base + "/");
    // The list mixes a good tool, a blank entry, a badly named tool, a path with no route and a
    // repeated name. The relative names resolve against the base URL set just before.
    show({{"id", "pad"}, {"tools", "lasso.ryx, ,capital.ryx,missing.ryx,second.ryx"}, {"toolbar", "false"}});
    ASSERT_TRUE(waitFor([&] { return reading("pad", "tools") == base::Value("lasso"); }));
    // Messages are compared whole, so any change to a warning's wording has to be made here too.
    auto warned = [](std::string_view message) {
        for (const RyxWarning& warning : RyxWarnings::list())
            if (warning.message == message) return true;
        return false;
    };
    EXPECT_TRUE(warned("<canvas id=\"pad\" tools>: capital.ryx is not a tool part (the root must be <canvas-tool "
                       "name=\"…\">, a word)."));
    // A source the server does not have is a failed fetch, not a file that is no tool.
    EXPECT_TRUE(
        warned("<canvas id=\"pad\" tools>: could not load missing.ryx (it could not be fetched; the load warning says "
               "why)."));
    EXPECT_FALSE(warned("<canvas id=\"pad\" tools>: missing.ryx is not a tool part (the root must be <canvas-tool "
                        "name=\"…\">, a word)."));
    // A tool the pen does not know draws nothing.
    command("pad", "tool", "lasso");
    stroke({{10, 10}, {60, 60}});
    EXPECT_TRUE(state().ops().empty());
}

/// A tool's touches are also given in the drawing coordinates of its surface.
TEST_F(DrawSurfaceTest, AToolHearsItsTouchesInDrawingCoordinates) {
    base::HttpServer server;
    server.route("/lasso.ryx", [](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        response.serveBytes(request, kLasso, "text/html");
    });
    ASSERT_TRUE(server.listen(0).ok());
    NetworkManager::setBaseUrl(server.baseUrl() + "/");
    const TalvoWidgetState* tool = nullptr;
    DrawSurfaceArgs args;
    // An 800 × 800 drawing shown in 400 × 400: one point of the view is two of the drawing.
    args.attributes = {
        {"id", "pad"}, {"tools", "lasso.ryx"}, {"toolbar", "false"}, {"canvas-width", "800"}, {"canvas-height", "800"}};
    args.renderChild = [](const TagDataPtr& record, int, int) -> toolkit::WidgetPtr {
        TagAttributes attributes = record->attributes;
        // The handler is added to a copy of the attributes, so the tool's own record stays as it
        // was loaded.
        attributes.set("@on.touch", "$tool.touched = true");
        // The expanding child makes the tool's widget fill the space it is given, so the touch
        // below lands on it.
        return TalvoWidget::create(
            {.tag = record->tag, .attributes = std::move(attributes), .child = toolkit::SizedBox::expand()});
    };
    host_.pumpWidget(DrawSurface::make(std::move(args)));
    ASSERT_TRUE(waitFor([&] { return reading("pad", "tools") == base::Value("lasso"); }));
    command("pad", "tool", "lasso");
    host_.dispatchPointer(toolkit::makePointerEvent(toolkit::PointerEventKind::down, 3, {100, 50}));
    host_.pumpFrame();
    // Walks the tree depth first and stops descending once a canvas-tool state is found. It is a
    // std::function because the lambda has to call itself by name.
    std::function<void(toolkit::Element&)> visit = [&](toolkit::Element& element) {
        if (auto* stateful = dynamic_cast<toolkit::StatefulElement*>(&element))
            if (auto* state = dynamic_cast<TalvoWidgetState*>(stateful->state());
                state && state->config().tagName() == "canvas-tool")
                tool = state;
        if (!tool) element.visitChildren(visit);
    };
    host_.rootElement().visitChildren(visit);
    ASSERT_NE(tool, nullptr);
    // The focal point stays in view coordinates, while the canvas values are scaled by 800 / 400 =
    // 2: the touch at (100, 50) becomes (200, 100).
    EXPECT_EQ(tool->getEventData("focal_x"), base::Value(100.0));
    EXPECT_EQ(tool->getEventData("canvas_x"), base::Value(200.0));
    EXPECT_EQ(tool->getEventData("canvas_y"), base::Value(100.0));
    // The points are compared as text, so key order and the "200.0" form matter; id 3 is the
    // pointer number sent above.
    EXPECT_EQ(tool->getEventData("canvas_points"), base::Value(R"([{"x":200.0,"y":100.0,"id":3}])"));
    host_.dispatchPointer(toolkit::makePointerEvent(toolkit::PointerEventKind::up, 3, {100, 50}));
}

/// A tool whose markup, once built in the tool layer, asks its sandbox about each statement.
TEST_F(DrawSurfaceTest, AToolRunsInsideItsSandboxUnlessTheSurfaceAllowsMore) {
    RyxWarnings::setEnabled(true);
    base::HttpServer server;
    server.route("/lasso.ryx", [](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
        response.serveBytes(request, kLasso, "text/html");
    });
    ASSERT_TRUE(server.listen(0).ok());
    NetworkManager::setBaseUrl(server.baseUrl() + "/");
    struct Case {
        const char* allow;
        bool foreignRuns;
    };
    for (const Case c : {Case{"", false}, Case{"all", true}, Case{"commands:other", true}}) {
        // Cleared each round, so that a refusal in one case is not counted in the next.
        RyxWarnings::clear();
        // Each build appends two answers, own surface first and foreign one second. A rebuild only
        // adds further pairs, so the checks read the first.
        std::vector<bool> ran;
        DrawSurfaceArgs args;
        args.attributes = {{"id", "pad"}, {"tools", "lasso.ryx"}, {"toolbar", "false"}};
        if (*c.allow) args.attributes["allow"] = c.allow;
        args.renderChild = [&ran](const TagDataPtr& record, int, int) -> toolkit::WidgetPtr {
            EXPECT_EQ(record->tag, "canvas-tool");
            // The sandbox is looked up from a build context, so the question is asked inside a
            // builder placed in the tool layer, not in renderChild itself.
            return toolkit::Builder::make([&ran](toolkit::BuildContext& context) {
                const ToolSandbox* sandbox = ToolSandbox::of(context);
                EXPECT_NE(sandbox, nullptr);
                if (sandbox) {
                    ran.push_back(sandbox->permits("#pad.undo"));
                    ran.push_back(sandbox->permits("#other.undo"));
                }
                return toolkit::SizedBox::shrink();
            });
        };
        host_.pumpWidget(DrawSurface::make(std::move(args)));
        ASSERT_TRUE(waitFor([&] { return reading("pad", "tools") == base::Value("lasso"); })) << c.allow;
        command("pad", "tool", "lasso");
        ASSERT_TRUE(waitFor([&] { return !ran.empty(); })) << c.allow;
        EXPECT_TRUE(ran[0]) << c.allow;
        EXPECT_EQ(ran[1], c.foreignRuns) << c.allow;
        bool sandboxWarning = false;
        for (const RyxWarning& warning : RyxWarnings::list()) sandboxWarning |= warning.kind == "sandbox";
        // A refusal has to warn and a permitted command must not, so the two results are always
        // opposite.
        EXPECT_EQ(sandboxWarning, !c.foreignRuns) << c.allow;
        // Replaces the surface before the round ends, because its builder holds a reference to
        // ran, which is destroyed with this iteration.
        host_.pumpWidget(toolkit::SizedBox::shrink());
    }
}

} // namespace
} // namespace talvoapps
