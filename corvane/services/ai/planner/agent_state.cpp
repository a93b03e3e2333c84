/*
 * Collects what the prompts need to know about the workspace into plain values, so the text made
 * from them later does not change when files are written.
 */
#include "corvane/services/ai/planner/agent_state.h"

#include "base/ascii.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/planner/workspace_router.h"
#include "corvane/services/ai/project/active_view.h"
#include "corvane/services/ai/workspace/workspace.h"

namespace corvane {

namespace {

std::string pathsOrNone(const std::vector<std::string>& paths) {
    return paths.empty() ? "(none)" : joinTexts(paths, ", ");
}

} // namespace

AgentState AgentState::snapshot(const Workspace& workspace) {
    AgentState state;
    state.paths = workspace.paths();
    state.activePath = workspace.activePath();
    // Without an active file the text stays empty, which the planner's prompt takes as no file to
    // show.
    if (const RyxFile* active = workspace.active()) state.activeText = active->text;
    // Keeps only the linked screens the workspace lacks, in the order they are returned; each path
    // is moved out only after has() has read it.
    for (std::string& path : HeuristicWorkspacePlanner::referencedScreens(workspace))
        if (!workspace.has(path)) state.missing.push_back(std::move(path));
    return state;
}

std::string AgentState::activeClip() const { return activeView(activeText); }

std::string AgentState::filesLine() const {
    std::string line = pathsOrNone(paths);
    if (!missing.empty()) line += " — referenced but not yet created: " + joinTexts(missing, ", ");
    return line;
}

std::string AgentState::toContext() const {
    std::string context = "files: " + pathsOrNone(paths);
    if (activePath) context += "\nactive: " + *activePath;
    if (!missing.empty()) context += "\nmissing: " + joinTexts(missing, ", ");
    return std::string(base::trimAscii(context));
}

} // namespace corvane
