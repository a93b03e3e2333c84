#pragma once

// WorkspaceOrchestrator runs one request of the editor's AI thread from start to end: a snapshot of
// the workspace, the plan (planner model or offline router) reported as the turn's first step, then
// the tutor's answer to a question, or at most eight targets run one after another. One turn at a
// time; `stop` ends the running one.

#include "base/task.h"
#include "corvane/services/ai/generator/embedded_ryx_generator.h"
#include "corvane/services/ai/planner/brain_planner.h"
#include "corvane/services/ai/workspace/agent_turn.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class ModelStop;
class WorkspaceAgent;

class WorkspaceOrchestrator {
public:
    using StepSink = std::function<void(const AgentStep& step)>;

    /// `agent` must outlive this; `onStep` is required. `stop` is the switch the tutor's, the
    /// planner's and the agent's model calls were made with; `stop()` throws it.
    WorkspaceOrchestrator(WorkspaceAgent& agent, EmbeddedTutor tutor, BrainWorkspacePlanner planner, StepSink onStep,
                          std::shared_ptr<ModelStop> stop = nullptr, std::size_t maxTargets = kMaxTurnTargets);

    /// One turn for a trimmed, non-empty request. Never throws: an error of the tutor gives the
    /// reference answer, an error of a target makes that target's result fail. The orchestrator
    /// must outlive the task.
    base::Task<AgentTurn> run(std::string request);

    /// Ends the running turn: its waiting and later model calls fail with "Stopped.", no further
    /// target starts, and the stopped file is not written. Nothing when no turn runs.
    void stop();
    bool running() const { return running_; }

private:
    base::Task<AgentTurn> answer(std::string request, std::string openFile, std::string files);

    WorkspaceAgent* agent_;
    EmbeddedTutor tutor_;
    BrainWorkspacePlanner planner_;
    StepSink onStep_;
    std::shared_ptr<ModelStop> stop_;
    std::size_t maxTargets_;
    bool running_ = false;
};

} // namespace corvane
