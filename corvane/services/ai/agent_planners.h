#pragma once

// The planners the AI runtime hands to the editor pane: the planner model's workspace planner and
// the keyword orchestrator of the generator agent. Until the agent pipeline lands they only hold
// the models they will plan with.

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

/// Makes the generator agent's plan from the words of a request.
class EmbeddedOrchestrator {
public:
    explicit EmbeddedOrchestrator(EmbeddedAi& ai) : ai_(&ai) {}
    EmbeddedAi& ai() const { return *ai_; }

private:
    EmbeddedAi* ai_;
};

} // namespace corvane
