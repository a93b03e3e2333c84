#pragma once

// AgentState: what the planner model and the tutor are told about the project, a snapshot of the
// workspace taken when a request starts.

#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Workspace;

struct AgentState {
    std::vector<std::string> paths;        // the workspace paths in order
    std::optional<std::string> activePath; // the active path
    std::string activeText;                // the active file's text; empty without an active file
    std::vector<std::string> missing;      // linked screens the workspace does not hold

    static AgentState snapshot(const Workspace& workspace);

    /// The active-view outline of the active text.
    std::string activeClip() const;
    /// The paths joined with ", " (or "(none)"), then " — referenced but not yet created: " and
    /// the missing paths when there are some.
    std::string filesLine() const;
    /// "files: …", "active: …" when there is an active path, "missing: …" when some are missing.
    std::string toContext() const;
};

} // namespace corvane
