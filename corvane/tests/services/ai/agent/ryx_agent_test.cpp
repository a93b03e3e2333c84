// The generator agent's check-and-repair loop and escalation, over the real model workers and the
// fake model engine library (scripted replies, a log of every call with its temperature), with
// scripted validators.

#include "corvane/services/ai/agent/ryx_agent.h"

#include "corvane/services/ai/generator/ryx_engine_check.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/tools/agent_steps.h"
#include "corvane/tests/tools/fake_llama.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace corvane {
namespace {

using corvane::testing::EmbeddedAiFixture;

/// A whole screen the automatic fixes leave as it is, told apart by its number.
std::string attempt(int n) {
    return "<app>\n  <screen>\n    <main>\n      <text>attempt " + std::to_string(n) +
           "</text>\n    </main>\n  </screen>\n</app>";
}

/// What the validator says of each attempt: valid, warnings or errors with so many problems.
struct Verdict {
    char kind; // 'v' valid, 'w' warnings only, 'e' errors
    int problems = 0;
};

RyxValidationResult resultOf(const Verdict& verdict, int n) {
    std::vector<std::string> problems;
    for (int i = 1; i <= verdict.problems; ++i) problems.push_back("p" + std::to_string(n) + "." + std::to_string(i));
    if (verdict.kind == 'v') return RyxValidationResult::passed();
    if (verdict.kind == 'w') return RyxValidationResult::warnings(std::move(problems));
    return RyxValidationResult::failed(std::move(problems));
}

struct LoopCase {
    const char* name;
    std::vector<Verdict> writer;           // the writer's attempts 1, 2, 3 as the validator judges them
    bool plannerLoaded = false;            // whether the escalation may run
    std::optional<Verdict> escalation;     // the planner model's answer (attempt 9)
    std::vector<std::string> steps;        // "kind title: detail [ok]" of every step
    std::vector<std::string> temperatures; // the generate lines of the fake library, in order
    int finalAttempt = 0;                  // the attempt whose markup the run returns
    bool ok = false;
};

std::vector<std::string> described(const std::vector<AgentStep>& steps) {
    std::vector<std::string> out;
    for (const AgentStep& step : steps)
        out.push_back(testing::kindName(step.kind) + " " + step.title + ": " + step.detail +
                      (step.ok ? " [ok]" : " [failed]"));
    return out;
}

std::vector<std::string> generateLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("generate ")) lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : "; ") + item;
    return out;
}

class RyxAgentLoop : public EmbeddedAiFixture, public ::testing::WithParamInterface<LoopCase> {};

constexpr const char* kPlan = "plan Plan · offline planner: generate_ryx → scan_disclosures [ok]";
constexpr const char* kGenerated = "tool generate_ryx: generated 7 lines of RYX [ok]";
constexpr const char* kScan = "tool scan_disclosures: no gated capabilities — no store disclosures needed [ok]";
constexpr const char* kRegenerated = "repair repair: regenerated RYX after validator feedback [ok]";
constexpr const char* kValidCheck = "check check: RYX is valid and preserves the rest of the file [ok]";
constexpr const char* kFailedReview =
    "review Review: Could not produce valid RYX — left the best attempt for manual fixing. [failed]";
constexpr const char* kValidReview = "review Review: Built valid RYX; no gated capabilities. [ok]";
constexpr const char* kWriter03 = "generate 3072 40 0.3 65536";
constexpr const char* kWriter06 = "generate 3072 40 0.6 65536";
constexpr const char* kWriter09 = "generate 3072 40 0.9 65536";
constexpr const char* kPlanner03 = "generate 1200 40 0.3 65536";

TEST_P(RyxAgentLoop, ChecksRepairsAndKeepsTheBest) {
    const LoopCase& c = GetParam();
    ASSERT_TRUE(c.plannerLoaded ? startBoth() : startWriter());
    for (std::size_t i = 0; i < c.writer.size(); ++i) fake.pushReply(attempt(static_cast<int>(i) + 1));
    if (c.escalation) fake.pushReply(attempt(9));

    std::map<int, Verdict> verdicts;
    for (std::size_t i = 0; i < c.writer.size(); ++i) verdicts[static_cast<int>(i) + 1] = c.writer[i];
    if (c.escalation) verdicts[9] = *c.escalation;
    int validations = 0;
    const RyxValidator validator = validatorOf([&](const std::string& text) {
        ++validations;
        for (const auto& [n, verdict] : verdicts) {
            if (text.find("attempt " + std::to_string(n) + "<") != std::string::npos) return resultOf(verdict, n);
        }
        return RyxValidationResult::failed({"unknown text"});
    });
    std::vector<std::string> sunk;
    const RyxAgent agent(EmbeddedOrchestrator(), EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole),
                         EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kPlannerRole),
                         [&sunk](const AgentStep& step) { sunk.push_back(step.title); });

    const AgentRun run = base::runTask(agent.run("a screen of attempts", "Write a screen of attempts.", validator));

    EXPECT_EQ(described(run.steps), c.steps) << c.name;
    EXPECT_EQ(generateLines(fake.log()), c.temperatures) << c.name;
    EXPECT_EQ(run.text, attempt(c.finalAttempt)) << c.name;
    EXPECT_EQ(run.ok, c.ok) << c.name;
    EXPECT_EQ(run.summary, run.steps.back().detail);
    EXPECT_EQ(run.source, PlanSource::heuristic);
    EXPECT_EQ(sunk.size(), run.steps.size()) << "every step reaches the sink as it is made";
    // The writer's prompts: the request, then each repair with the problems and the previous markup.
    EXPECT_EQ(fake.prompt(0), EmbeddedAi::chat(EmbeddedRyxGenerator::systemPrompt(), "Write a screen of attempts."));
    if (c.writer.size() >= 2) {
        EXPECT_EQ(fake.prompt(1),
                  EmbeddedAi::chat(EmbeddedRyxGenerator::systemPrompt(),
                                   "Write a screen of attempts.\n\nThe previous RYX was invalid (" +
                                       joined(resultOf(c.writer[0], 1).problems()) + "). Here is what was produced:\n" +
                                       attempt(1) + "\n\nReturn corrected RYX only."));
    }
    const std::size_t writerCalls =
        static_cast<std::size_t>(std::count(c.temperatures.begin(), c.temperatures.end(), std::string(kWriter03))) +
        static_cast<std::size_t>(std::count(c.temperatures.begin(), c.temperatures.end(), std::string(kWriter06))) +
        static_cast<std::size_t>(std::count(c.temperatures.begin(), c.temperatures.end(), std::string(kWriter09)));
    EXPECT_LE(writerCalls, 3u);
    EXPECT_GT(validations, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, RyxAgentLoop,
    ::testing::Values(
        LoopCase{"valid at once",
                 {{'v'}},
                 true,
                 std::nullopt,
                 {kPlan, kGenerated, kValidCheck, kScan, kValidReview},
                 {kWriter03},
                 1,
                 true},
        LoopCase{"falling scores",
                 {{'e', 3}, {'e', 2}, {'e', 1}},
                 false,
                 std::nullopt,
                 {kPlan, kGenerated, "check check: invalid — p1.1; p1.2; p1.3 [failed]", kRegenerated,
                  "check check: invalid — p2.1; p2.2 [failed]", kRegenerated, "check check: invalid — p3.1 [failed]",
                  "repair repair: did not converge after 2 repair attempt(s) [failed]", kScan, kFailedReview},
                 {kWriter03, kWriter06, kWriter09},
                 3,
                 false},
        LoopCase{"rising scores",
                 {{'e', 1}, {'e', 2}, {'e', 3}},
                 false,
                 std::nullopt,
                 {kPlan, kGenerated, "check check: invalid — p1.1 [failed]", kRegenerated,
                  "check check: invalid — p2.1; p2.2 [failed]", kRegenerated,
                  "check check: invalid — p3.1; p3.2; p3.3 [failed]",
                  "repair repair: kept an earlier attempt: 1 problem(s) instead of more [failed]",
                  "repair repair: did not converge after 2 repair attempt(s) [failed]", kScan, kFailedReview},
                 {kWriter03, kWriter06, kWriter09},
                 1,
                 false},
        LoopCase{"equal scores keep the earlier",
                 {{'e', 1}, {'e', 1}, {'e', 1}},
                 false,
                 std::nullopt,
                 {kPlan, kGenerated, "check check: invalid — p1.1 [failed]", kRegenerated,
                  "check check: invalid — p2.1 [failed]", kRegenerated, "check check: invalid — p3.1 [failed]",
                  "repair repair: kept an earlier attempt: 1 problem(s) instead of more [failed]",
                  "repair repair: did not converge after 2 repair attempt(s) [failed]", kScan, kFailedReview},
                 {kWriter03, kWriter06, kWriter09},
                 1,
                 false},
        LoopCase{"warnings only, then errors",
                 {{'w', 1}, {'e', 1}, {'e', 2}},
                 false,
                 std::nullopt,
                 {kPlan, kGenerated, "check check: invalid — p1.1 [failed]", kRegenerated,
                  "check check: invalid — p1.1 [failed]", kRegenerated, "check check: invalid — p1.1 [failed]",
                  "repair repair: kept with 1 warning(s) after 2 repair attempt(s) [ok]", kScan,
                  "review Review: Built RYX with 1 warning(s) left: p1.1. [ok]"},
                 {kWriter03, kWriter06, kWriter09},
                 1,
                 true},
        LoopCase{"escalation gets it right",
                 {{'e', 1}, {'e', 1}, {'e', 1}},
                 true,
                 Verdict{'v'},
                 {kPlan, kGenerated, "check check: invalid — p1.1 [failed]", kRegenerated,
                  "check check: invalid — p2.1 [failed]", kRegenerated, "check check: invalid — p3.1 [failed]",
                  "repair repair: kept an earlier attempt: 1 problem(s) instead of more [failed]",
                  "repair repair: did not converge after 2 repair attempt(s) [failed]",
                  "repair escalate: the bigger model got it right [ok]", kScan, kValidReview},
                 {kWriter03, kWriter06, kWriter09, kPlanner03},
                 9,
                 true},
        LoopCase{"escalation with more warnings still beats errors",
                 {{'e', 1}, {'e', 1}, {'e', 1}},
                 true,
                 Verdict{'w', 4},
                 {kPlan, kGenerated, "check check: invalid — p1.1 [failed]", kRegenerated,
                  "check check: invalid — p2.1 [failed]", kRegenerated, "check check: invalid — p3.1 [failed]",
                  "repair repair: kept an earlier attempt: 1 problem(s) instead of more [failed]",
                  "repair repair: did not converge after 2 repair attempt(s) [failed]",
                  "repair escalate: the bigger model did better (4 warning(s)) [ok]", kScan,
                  "review Review: Built RYX with 4 warning(s) left: p9.1; p9.2; p9.3. [ok]"},
                 {kWriter03, kWriter06, kWriter09, kPlanner03},
                 9,
                 true},
        LoopCase{"escalation does no better",
                 {{'e', 1}, {'e', 1}, {'e', 1}},
                 true,
                 Verdict{'e', 5},
                 {kPlan, kGenerated, "check check: invalid — p1.1 [failed]", kRegenerated,
                  "check check: invalid — p2.1 [failed]", kRegenerated, "check check: invalid — p3.1 [failed]",
                  "repair repair: kept an earlier attempt: 1 problem(s) instead of more [failed]",
                  "repair repair: did not converge after 2 repair attempt(s) [failed]",
                  "repair escalate: the bigger model did no better; kept the specialist's attempt [failed]", kScan,
                  kFailedReview},
                 {kWriter03, kWriter06, kWriter09, kPlanner03},
                 1,
                 false}),
    [](const ::testing::TestParamInfo<LoopCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

class RyxAgentFailures : public EmbeddedAiFixture {
protected:
    RyxAgent agent(AgentTools tools = {}) {
        EmbeddedRyxGenerator writer(ai, std::nullopt, EmbeddedAi::kWriterRole);
        EmbeddedRyxGenerator escalation(ai, std::nullopt, EmbeddedAi::kPlannerRole);
        if (tools.empty()) return RyxAgent(EmbeddedOrchestrator(), writer, escalation, nullptr);
        return RyxAgent(EmbeddedOrchestrator(), writer, escalation, nullptr, std::move(tools));
    }
};

TEST_F(RyxAgentFailures, AWriterWithoutOutputEndsTheRunWithItsReason) {
    ASSERT_TRUE(startWriter());
    fake.pushReply("", 0);
    const AgentRun run = base::runTask(agent().run("a list", "Write a list.", structuralRyxValidator));
    EXPECT_EQ(
        described(run.steps),
        (std::vector<std::string>{kPlan, "tool generate_ryx: no output (0 raw chars) [failed]", kScan,
                                  "review Review: The writer produced no RYX: no output (0 raw chars). [failed]"}));
    EXPECT_EQ(run.text, "");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(generateLines(fake.log()).size(), 1u);
}

TEST_F(RyxAgentFailures, AWriterNotYetLoadedFailsTheToolWithTheRuntimeSentence) {
    const AgentRun run = base::runTask(agent().run("a list", "Write a list.", structuralRyxValidator));
    ASSERT_GE(run.steps.size(), 2u);
    EXPECT_EQ(run.steps[1].detail, "On-device model is still loading.");
    EXPECT_FALSE(run.ok);
}

/// A tool that throws stands for any failure inside a tool: the run still ends with its review.
class ThrowingTool final : public AgentTool {
public:
    const std::string& name() const override { return name_; }
    base::Task<ToolResult> run(base::ValueMap, AgentContext&) const override {
        throw std::runtime_error("the writer crashed");
        co_return ToolResult{};
    }

private:
    std::string name_ = "generate_ryx";
};

TEST_F(RyxAgentFailures, AThrowingToolAndAThrowingValidatorNeverEscapeTheRun) {
    AgentTools tools = RyxAgent::defaultTools(EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole));
    tools["generate_ryx"] = std::make_shared<ThrowingTool>();
    const AgentRun thrown = base::runTask(agent(tools).run("a list", "Write a list.", structuralRyxValidator));
    EXPECT_EQ(described(thrown.steps),
              (std::vector<std::string>{kPlan, "tool generate_ryx: the writer crashed [failed]", kScan,
                                        "review Review: The writer produced no RYX: the writer crashed. [failed]"}));

    ASSERT_TRUE(startWriter());
    fake.pushReply(attempt(1));
    fake.pushReply(attempt(2));
    fake.pushReply(attempt(3));
    const RyxValidator throwing = [](std::string) -> base::Task<RyxValidationResult> {
        throw std::runtime_error("checker gone");
        co_return RyxValidationResult::passed();
    };
    const AgentRun run = base::runTask(agent().run("a list", "Write a list.", throwing));
    ASSERT_GE(run.steps.size(), 3u);
    EXPECT_EQ(run.steps[2].detail, "invalid — the markup could not be checked: checker gone");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(generateLines(fake.log()).size(), 3u) << "still at most three writer calls";
}

TEST_F(RyxAgentFailures, AnEscalationPromptTooLongForThePlannerIsSilent) {
    ASSERT_TRUE(startBoth());
    for (int i = 1; i <= 3; ++i) fake.pushReply(attempt(i));
    const RyxValidator failing = validatorOf([](const std::string&) { return RyxValidationResult::failed({"bad"}); });
    const std::string prompt(18000, 'x');
    const AgentRun run = base::runTask(agent().run("a list", prompt, failing));
    for (const AgentStep& step : run.steps) EXPECT_NE(step.title, "escalate");
    EXPECT_EQ(generateLines(fake.log()), (std::vector<std::string>{kWriter03, kWriter06, kWriter09}));
}

TEST_F(RyxAgentFailures, AMissingWriterToolIsSkippedAndTheRunFails) {
    AgentTools tools = RyxAgent::defaultTools(EmbeddedRyxGenerator(ai, std::nullopt, EmbeddedAi::kWriterRole));
    tools.erase("generate_ryx");
    const AgentRun run = base::runTask(agent(tools).run("a list", "Write a list.", structuralRyxValidator));
    EXPECT_EQ(
        described(run.steps),
        (std::vector<std::string>{kPlan, "tool generate_ryx: unknown tool — skipped [failed]", kScan,
                                  "review Review: The writer produced no RYX: unknown tool — skipped. [failed]"}));
    EXPECT_FALSE(run.ok);
}

class RyxAgentReplies : public RyxAgentFailures, public ::testing::WithParamInterface<std::string> {};

// Whatever the writer answers, the run ends with its review, within its limits, and keeps text
// only when the writer gave some.
TEST_P(RyxAgentReplies, AnyReplyEndsWithAReview) {
    ASSERT_TRUE(startWriter());
    for (int i = 0; i < 3; ++i) fake.pushReply(GetParam());
    const AgentRun run = base::runTask(agent().run("a list", "Write a list.", withEngineCheck(structuralRyxValidator)));
    ASSERT_FALSE(run.steps.empty());
    EXPECT_EQ(run.steps.back().kind, StepKind::review);
    EXPECT_LE(generateLines(fake.log()).size(), 3u);
    EXPECT_LE(run.steps.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(Replies, RyxAgentReplies,
                         ::testing::Values(std::string(), std::string("Sure! Here is your screen."),
                                           std::string("{\"screen\": [1, 2]}"), std::string("\0\0<app>\0", 9),
                                           std::string("<|im_start|>assistant\n<app></app><|im_end|>"),
                                           std::string(5'000'000, '<'), std::string("<p>unclosed")));

} // namespace
} // namespace corvane
