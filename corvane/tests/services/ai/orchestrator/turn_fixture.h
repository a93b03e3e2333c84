#pragma once

// Whole AI turns over the real model workers and front-ends, with the fake model engine library
// scripted per call: the workspace, the generator agent, the target execution and the orchestrator
// as the editor pane builds them, one stop switch for all their model calls, and every step shown.

#include "corvane/services/ai/agent/ryx_agent.h"
#include "corvane/services/ai/orchestrator/workspace_agent.h"
#include "corvane/services/ai/orchestrator/workspace_orchestrator.h"
#include "corvane/services/ai/planner/brain_planner.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/tests/tools/agent_steps.h"
#include "corvane/tests/tools/fake_llama.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

class TurnFixture : public EmbeddedAiFixture {
protected:
    void open(const Workspace::Files& files) {
        workspace = Workspace(files);
        const auto sink = [this](const AgentStep& step) {
            shown.push_back(stepLine(step));
            if (onShown) onShown(step);
        };
        const EmbeddedRyxGenerator writer = EmbeddedRyxGenerator(ai, grammar, EmbeddedAi::kWriterRole).withStop(stop);
        ryx = std::make_unique<RyxAgent>(
            EmbeddedOrchestrator(), writer,
            EmbeddedRyxGenerator(ai, grammar, EmbeddedAi::kPlannerRole).withStop(stop).withGrammar(writer.grammar()),
            sink);
        agent = std::make_unique<WorkspaceAgent>(workspace, *ryx, writer, sink, stop);
        orchestrator = std::make_unique<WorkspaceOrchestrator>(*agent, EmbeddedTutor(ai).withStop(stop),
                                                               BrainWorkspacePlanner::over(ai, stop), sink, stop);
    }

    /// The fake library's generate lines: "generate <max tokens> <top-k> <temperature> <capacity>".
    std::vector<std::string> generations() {
        std::vector<std::string> lines;
        std::istringstream in(fake.log());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("generate ")) lines.push_back(line.substr(0, line.rfind(' ')));
        return lines;
    }

    std::string text(const std::string& path) const {
        const RyxFile* file = workspace.file(path);
        return file ? file->text : "(missing)";
    }

    static constexpr const char* kPlannerCall = "generate 1400 40 0";
    static constexpr const char* kWriterCall = "generate 3072 40 0.3";
    static constexpr const char* kTutorCall = "generate 400 40 0.3";

    std::shared_ptr<ModelStop> stop = std::make_shared<ModelStop>();
    std::optional<std::string> grammar; // the writer's bundled grammar; none holds it to nothing
    Workspace workspace;
    std::vector<std::string> shown;
    std::function<void(const AgentStep&)> onShown;
    std::unique_ptr<RyxAgent> ryx;
    std::unique_ptr<WorkspaceAgent> agent;
    std::unique_ptr<WorkspaceOrchestrator> orchestrator;
};

} // namespace corvane::testing
