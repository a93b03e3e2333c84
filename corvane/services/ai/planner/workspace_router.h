#pragma once

// The offline router: a request turned into target files without any model, when the planner model
// gives no plan. It chooses only paths, create or edit, and an instruction per file; it never sets
// an exact operation. Every path it takes from the request or from the files' links is confined
// to the app folder.

#include "base/task.h"
#include "corvane/services/ai/workspace/agent_turn.h"
#include "corvane/services/ai/workspace/workspace.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AgentState;

class HeuristicWorkspacePlanner {
public:
    /// A question plan for a question (`classifyIntent`), else the targets of `routeMany`; the
    /// model flag is always clear. The snapshot is not read.
    base::Task<Plan> plan(std::string request, const Workspace& workspace, const AgentState& state) const;
    /// The same plan at once.
    static Plan planOf(std::string_view request, const Workspace& workspace);

    /// The files the request names, the screens it lists, the missing screens it asks for, else the
    /// one target of `route`; never empty.
    static std::vector<TargetFile> routeMany(std::string_view request, const Workspace& workspace);
    /// One target: a "new name: …" file, a named new screen, an edit of the active file, else a new
    /// file named after the request.
    static TargetFile route(std::string_view request, const Workspace& workspace);
    /// The screens the workspace's files link to ("file:/x", action="x.ryx", to="x.html"), as
    /// ".ryx" paths in order of first appearance.
    static std::vector<std::string> referencedScreens(const Workspace& workspace);
    /// The default instruction for a new file: "an order history screen" for order-history.ryx.
    static std::string describeFile(std::string_view path);

private:
    static std::string deriveName(std::string_view lowered);
};

} // namespace corvane
