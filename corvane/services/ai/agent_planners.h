#pragma once

// The planners the AI runtime hands to the editor pane: the planner model's workspace planner, and
// the generator agent's keyword planner with the orchestrator around it.

#include "base/task.h"
#include "corvane/services/workspace/agent_operations.h"
#include "corvane/services/workspace/agent_turn.h"

#include <string>
#include <vector>

namespace corvane {

class EmbeddedAi;

/// Plans a request with the planner model, falling back to the offline router.
class BrainWorkspacePlanner {
public:
    explicit BrainWorkspacePlanner(EmbeddedAi& ai) : ai_(&ai) {}
    EmbeddedAi& ai() const { return *ai_; }

private:
    EmbeddedAi* ai_;
};

/// The generator agent's plan: the tool calls in the order they run, and who made it.
struct AgentPlan {
    std::vector<ToolCall> calls;
    PlanSource source = PlanSource::heuristic;
};

/// Plans a request from its words alone: always "generate_ryx" and "scan_disclosures", then the
/// store checks, builds and uploads for the platforms and stages the request names. Stateless.
class HeuristicOrchestrator {
public:
    base::Task<AgentPlan> plan(std::string request) const;
    /// The same plan at once.
    static AgentPlan planOf(std::string_view request);
};

/// The generator agent's planner: the keyword plan, marked as such. No model is called.
class EmbeddedOrchestrator {
public:
    explicit EmbeddedOrchestrator(const HeuristicOrchestrator& keywords = HeuristicOrchestrator())
        : keywords_(keywords) {}

    base::Task<AgentPlan> plan(std::string request) const;

private:
    HeuristicOrchestrator keywords_;
};

} // namespace corvane
