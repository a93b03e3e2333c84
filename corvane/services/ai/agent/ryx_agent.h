#pragma once

// RyxAgent turns one request into the markup of one file: it plans tool calls with the keyword
// planner, runs them over a shared context and, once the writer has written, checks the markup up
// to three times, regenerates it up to twice with the problems in the prompt, keeps the best
// attempt and asks the planner model once for a correction. Every step is reported as it happens.

#include "base/task.h"
#include "corvane/services/ai/agent/agent_tools.h"
#include "corvane/services/ai/generator/embedded_ryx_generator.h"
#include "corvane/services/ai/generator/ryx_generation.h"
#include "corvane/services/ai/planner/agent_planners.h"
#include "corvane/services/ai/workspace/agent_turn.h"

#include <functional>
#include <string>

namespace corvane {

class RyxAgent {
public:
    using StepSink = std::function<void(const AgentStep& step)>;

    /// `writer` is the writer model's generator, `escalation` a generator on the planner model;
    /// `onStep` sees every step as it is made and must not throw.
    RyxAgent(EmbeddedOrchestrator planner, EmbeddedRyxGenerator writer, EmbeddedRyxGenerator escalation,
             StepSink onStep);
    /// As above with tools of the caller's own in place of the built-in ones.
    RyxAgent(EmbeddedOrchestrator planner, EmbeddedRyxGenerator writer, EmbeddedRyxGenerator escalation,
             StepSink onStep, AgentTools tools);

    /// Markup for one file. The run's steps, the final markup (valid or not: the best attempt),
    /// whether it succeeded and the review sentence. Never throws; the agent must outlive the task.
    base::Task<AgentRun> run(std::string request, std::string prompt, RyxValidator validator) const;

    /// The built-in tools over `writer`.
    static AgentTools defaultTools(const EmbeddedRyxGenerator& writer) { return defaultAgentTools(writer); }

    /// Named in the final repair step.
    static constexpr int kRepairLimit = 2;

    /// Lower is better: 0 valid, 1000 warnings only, 2000 failed, plus the number of problems.
    static std::size_t score(const RyxValidationResult& result);

private:
    struct Run;

    base::Task<void> checkAndRepair(Run& run, const std::string& prompt, const RyxValidator& validator) const;
    base::Task<void> escalate(Run& run, const std::string& prompt, const RyxValidator& validator) const;

    EmbeddedOrchestrator planner_;
    EmbeddedRyxGenerator writer_;
    EmbeddedRyxGenerator escalation_;
    StepSink onStep_;
    AgentTools tools_;
};

} // namespace corvane
