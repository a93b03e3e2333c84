#pragma once

// The generator agent's planners: the keyword planner, and the orchestrator around it that the AI
// runtime hands to the editor pane. (The workspace planners are in brain_planner.h and
// workspace_router.h.)

#include "base/task.h"
#include "corvane/services/ai/workspace/agent_operations.h"
#include "corvane/services/ai/workspace/agent_turn.h"

#include <string>
#include <vector>

namespace corvane {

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
