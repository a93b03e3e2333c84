#pragma once

// WorkspaceAgent carries out one planned target of a request: exact operations first, in a fixed
// order and without any model; then a part edit of the lines the request is about; then the whole
// file through the generator agent, checked with the problems the old file already had ignored.
// What it makes is written into the workspace, a page of a multi-screen app kept a screen.

#include "base/task.h"
#include "corvane/services/ai/agent/ryx_agent.h"
#include "corvane/services/ai/generator/embedded_ryx_generator.h"
#include "corvane/services/ai/generator/ryx_generation.h"
#include "corvane/services/ai/workspace/agent_turn.h"
#include "corvane/services/ai/workspace/workspace.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

class ModelStop;

class WorkspaceAgent {
public:
    using StepSink = std::function<void(const AgentStep& step)>;

    /// `workspace` and `agent` must outlive this; `writer` writes part edits; `onStep` sees every
    /// step shown and must not throw; once `stop` is thrown a target's run is not ok and writes
    /// nothing.
    WorkspaceAgent(Workspace& workspace, const RyxAgent& agent, EmbeddedRyxGenerator writer, StepSink onStep,
                   std::shared_ptr<ModelStop> stop = nullptr);

    /// One target done: a result in every case; a run that is not ok wrote nothing. The agent must
    /// outlive the task.
    base::Task<FileResult> runTarget(TargetFile target);

    Workspace& workspace() const { return *workspace_; }
    /// The paths whose text holds a screen or an app.
    std::set<std::string> screens() const;

    /// The whole-file prompt: an edit of `current`, or a new screen with the links note and, for a
    /// page of an app, the page note.
    static std::string authoringPrompt(const std::string& path, const std::string& instruction,
                                       const std::optional<std::string>& current, bool entryHasDatabase,
                                       const std::vector<std::string>& otherPaths);

private:
    base::Task<std::optional<FileResult>> partEdit(TargetFile target, std::string current, RyxValidator base);
    std::string authoringPromptFor(const TargetFile& target) const;
    std::vector<std::string> otherPaths(const std::string& path) const;
    /// Writes a model-made text, keeping a page of the app a screen; the other paths it wrote.
    std::vector<std::string> save(const std::string& path, std::string text);
    FileResult exactResult(const TargetFile& target, const std::string& text, AgentStep step, std::string summary);
    bool stopped() const;
    void show(const AgentStep& step) const;

    Workspace* workspace_;
    const RyxAgent* agent_;
    EmbeddedRyxGenerator writer_;
    StepSink onStep_;
    std::shared_ptr<ModelStop> stop_;
};

} // namespace corvane
