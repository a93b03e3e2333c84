// The generator agent's built-in tools: the writer tool over the fake model engine library, the
// disclosure scan and the planned-only shipping steps, with arguments of any JSON type.

#include "corvane/services/ai/agent/agent_tools.h"

#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/tools/fake_llama.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using corvane::testing::EmbeddedAiFixture;

ToolResult runTool(const AgentTools& tools, std::string_view name, base::ValueMap arguments, AgentContext& context) {
    return base::runTask(tools.find(name)->second->run(std::move(arguments), context));
}

struct DeferredCase {
    const char* tool;
    base::ValueMap arguments;
    const char* sentence;
};

class DeferredTools : public EmbeddedAiFixture, public ::testing::WithParamInterface<DeferredCase> {};

TEST_P(DeferredTools, AnswerWhereTheStepRuns) {
    const AgentTools tools = defaultAgentTools(EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole));
    AgentContext context;
    const ToolResult result = runTool(tools, GetParam().tool, GetParam().arguments, context);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, GetParam().sentence);
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, DeferredTools,
    ::testing::Values(
        DeferredCase{"preflight",
                     {{"platforms", base::Value::list({"ios", "android"})}},
                     "planned: store checks for ios and android (Ship's board shows them)"},
        DeferredCase{"preflight", {}, "planned: store checks for the stores (Ship's board shows them)"},
        DeferredCase{"build", {{"platform", "ios"}}, "planned: build ios (runs from Deploy)"},
        // A list where a text belongs counts as no argument.
        DeferredCase{"build", {{"platform", base::Value::list({"ios"})}}, "planned: build app (runs from Deploy)"},
        DeferredCase{"upload",
                     {{"platform", "android"}, {"track", "internal"}},
                     "planned: upload android → internal (runs from Deploy)"},
        DeferredCase{"upload", {}, "planned: upload  → store (runs from Deploy)"},
        DeferredCase{"validate_credentials", {}, "planned: validate credentials (runs from Credentials)"}));

class GenerateTool : public EmbeddedAiFixture {};

TEST_F(GenerateTool, WritesFixesAndStoresTheMarkup) {
    ASSERT_TRUE(startWriter());
    const AgentTools tools = defaultAgentTools(EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole));
    AgentContext context;
    context.request = "a greeting";
    fake.pushReply("<p>Hi</p>");
    // A number where the description belongs is read as its text; a text temperature is no temperature.
    const ToolResult result = runTool(tools, "generate_ryx", {{"description", 42}, {"temperature", "hot"}}, context);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(fake.lastPrompt(), EmbeddedAi::chat(EmbeddedRyxGenerator::systemPrompt(), "42"));
    EXPECT_NE(fake.log().find("generate 3072 40 0.3 65536"), std::string::npos);
    EXPECT_EQ(result.output, context.markup);
    EXPECT_TRUE(context.markup.starts_with("<app>")) << context.markup;
    EXPECT_EQ(result.message, "generated " + std::to_string(ryxLineCount(context.markup)) +
                                  " lines of RYX (fixed: made the fragment a whole screen file (<app><screen><main>))");

    // A blank description falls back to the request.
    fake.pushReply("<app>\n</app>");
    runTool(tools, "generate_ryx", {{"description", "  "}, {"temperature", 0.9}}, context);
    EXPECT_EQ(fake.lastPrompt(), EmbeddedAi::chat(EmbeddedRyxGenerator::systemPrompt(), "a greeting"));
    EXPECT_NE(fake.log().find("generate 3072 40 0.9 65536"), std::string::npos);
}

TEST_F(GenerateTool, AFailedGenerationLeavesTheContextAsItWas) {
    ASSERT_TRUE(startWriter());
    const AgentTools tools = defaultAgentTools(EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole));
    AgentContext context;
    context.markup = "<app/>";
    fake.pushReply("<think>nothing</think>");
    const ToolResult result = runTool(tools, "generate_ryx", {}, context);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "no output (22 raw chars: <think>nothing</think>)");
    EXPECT_EQ(result.output, std::nullopt);
    EXPECT_EQ(context.markup, "<app/>");

    // The scan then reads what the context holds.
    const ToolResult scan = runTool(tools, "scan_disclosures", {}, context);
    EXPECT_EQ(scan.message, "no gated capabilities — no store disclosures needed");
    ASSERT_TRUE(context.disclosures);
    EXPECT_TRUE(context.disclosures->isEmpty());
}

TEST_F(GenerateTool, TheScanNamesCapabilitiesAndCountsTheirStoreKeys) {
    const AgentTools tools = defaultAgentTools(EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole));
    AgentContext context;
    const std::string markup = "<app><screen><main><camera/></main></screen></app>";
    const talvo_core::DisclosureReport report = talvo_core::DisclosureScanner::standard().scan(markup);
    ASSERT_FALSE(report.isEmpty());
    const ToolResult result = runTool(tools, "scan_disclosures", {{"ryx", markup}}, context);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "capabilities: " + report.capabilities.front().disclosure.title + " → " +
                                  std::to_string(report.requiredIosKeys().size()) + " iOS key(s), " +
                                  std::to_string(report.requiredAndroidPermissions().size()) +
                                  " Android permission(s)");
    EXPECT_EQ(result.data.get("capabilities").size(), report.capabilities.size());
    EXPECT_TRUE(context.disclosures && !context.disclosures->isEmpty());
}

} // namespace
} // namespace corvane
