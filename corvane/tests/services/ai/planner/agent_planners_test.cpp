// The keyword planner of the generator agent and the orchestrator around it.

#include "corvane/services/ai/planner/agent_planners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// Checks which tool calls the keyword planner derives from the wording of a request. A PlanCase
// pairs a request with the expected calls as text, and the parameterised test plans the request,
// renders the calls and compares both lists in order.
struct PlanCase {
    const char* request;
    std::vector<std::string> calls; // each as ToolCall::toString gives it
};

class KeywordPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(KeywordPlan, PlansTheCallsTheWordsAskFor) {
    // A new planner for every case keeps one request from influencing the next. The temporary
    // lives until the end of the full expression, so it outlasts the task.
    const AgentPlan plan = base::runTask(EmbeddedOrchestrator().plan(GetParam().request));
    std::vector<std::string> calls;
    for (const ToolCall& call : plan.calls) calls.push_back(call.toString());
    EXPECT_EQ(calls, GetParam().calls) << GetParam().request;
    EXPECT_EQ(plan.source, PlanSource::heuristic);
}

// Every plan starts with generate_ryx and scan_disclosures, even for an empty request. Build words
// add one preflight for all platforms and one build per platform; publishing words also add the
// uploads, after all builds. A request that names no platform gets both: "publish" gives 2 + 1 + 2
// + 2 = 7 calls, while "app store" narrows it to ios and 5 calls.
INSTANTIATE_TEST_SUITE_P(
    Requests, KeywordPlan,
    ::testing::Values(PlanCase{"a weather screen", {"generate_ryx", "scan_disclosures"}},
                      PlanCase{"ship it to the app store",
                               {"generate_ryx", "scan_disclosures", R"(preflight({"platforms":["ios"]}))",
                                R"(build({"platform":"ios"}))", R"(upload({"platform":"ios","track":"testflight"}))"}},
                      PlanCase{"publish",
                               {"generate_ryx", "scan_disclosures", R"(preflight({"platforms":["ios","android"]}))",
                                R"(build({"platform":"ios"}))", R"(build({"platform":"android"}))",
                                R"(upload({"platform":"ios","track":"testflight"}))",
                                R"(upload({"platform":"android","track":"internal"}))"}},
                      PlanCase{"build it",
                               {"generate_ryx", "scan_disclosures", R"(preflight({"platforms":["ios","android"]}))",
                                R"(build({"platform":"ios"}))", R"(build({"platform":"android"}))"}},
                      PlanCase{"get it ready for android",
                               {"generate_ryx", "scan_disclosures", R"(preflight({"platforms":["android"]}))",
                                R"(build({"platform":"android"}))"}},
                      // No word boundary before "play" in "display"; none needed after "ship" in "Shipping".
                      PlanCase{"display a list", {"generate_ryx", "scan_disclosures"}},
                      PlanCase{"Shipping to Google Play",
                               {"generate_ryx", "scan_disclosures", R"(preflight({"platforms":["android"]}))",
                                R"(build({"platform":"android"}))",
                                R"(upload({"platform":"android","track":"internal"}))"}},
                      PlanCase{"", {"generate_ryx", "scan_disclosures"}}));

} // namespace
} // namespace corvane
