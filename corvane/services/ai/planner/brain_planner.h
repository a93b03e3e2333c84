#pragma once

// BrainWorkspacePlanner: one request planned by the planner model with six tools. The system prompt
// joins fixed instructions, the design rules, reference excerpts, the tool list and the project
// state; the model's free text is parsed leniently into tool calls and built into a checked plan,
// which two more planner calls refine (listed data as rows, plain edits as exact operations). On any
// error or unusable answer the offline router plans instead, so planning never fails.

#include "base/task.h"
#include "base/value.h"
#include "corvane/services/ai/planner/workspace_router.h"
#include "corvane/services/ai/workspace/agent_operations.h"
#include "corvane/services/ai/workspace/agent_turn.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class EmbeddedAi;
class ModelStop;
class Workspace;
struct AgentState;

/// One tool offered to the planner model.
struct ToolSpec {
    std::string name;
    std::string description;
    base::Value inputSchema; // a JSON Schema object: "type", "properties", then "required"

    /// "name", "description", "inputSchema", in that order.
    base::Value toJson() const;
};

/// The six tools, in the order the model is shown them.
const std::vector<ToolSpec>& plannerTools();
/// Each tool as one line of compact JSON.
std::string renderTools();

/// The tool calls of a model's reply: the first balanced JSON object (braces counted, quotes not),
/// its list under "tool_calls", "plan" or "calls", else the object itself as one call when it has a
/// "name" or "tool". Empty when nothing usable is there. Linear in the reply.
std::vector<ToolCall> parsePlan(std::string_view reply);

class BrainWorkspacePlanner {
public:
    /// The planner model's one-shot generation: empty text when it is not ready or fails.
    using Generate = std::function<base::Task<std::string>(std::string system, std::string user)>;

    explicit BrainWorkspacePlanner(Generate generate, HeuristicWorkspacePlanner router = {})
        : generate_(std::move(generate)), router_(router) {}
    /// Over the engine's planner model; its calls end when `stop` is thrown.
    static BrainWorkspacePlanner over(EmbeddedAi& ai, std::shared_ptr<ModelStop> stop = nullptr);

    /// The plan for a request; the router's plan on any failure. Never throws. The planner, the
    /// workspace and the snapshot must outlive the task.
    base::Task<Plan> plan(std::string request, const Workspace& workspace, const AgentState& state) const;

    /// The system prompt for a request.
    static std::string systemPrompt(const AgentState& state, std::string_view request);
    /// "From the RYX reference:" and the excerpts for the request within 1500 characters, or empty.
    static std::string refs(std::string_view request);

    /// The calls made a plan (see the plan-building rules), or none when no call survives.
    static std::optional<Plan> toPlan(const std::vector<ToolCall>& calls, const Workspace& workspace,
                                      std::string_view request);
    /// A planner path made a workspace path: trimmed, lower-cased, "./" and "/" removed, ".ryx"
    /// for any other extension; empty when blank or when it would leave the app folder.
    static std::string ryxPath(std::string_view path);
    /// `path`, or the file that holds the link when the request names `path` only as where a link
    /// goes: another file the request names, else the active file, else the entry file.
    static std::string notTheLinkTarget(const std::string& path, std::string_view request, const Workspace& workspace);

    static constexpr int kReferenceBudget = 1500;
    static constexpr std::size_t kOpsFileLimit = 3000; // characters of a file sent with an exact-op question

private:
    static std::string linkHolder(const std::string& path, std::string_view loweredRequest, const Workspace& workspace);
    static base::Task<Plan> refine(const BrainWorkspacePlanner* self, Plan plan, std::string request,
                                   const Workspace* workspace);
    base::Task<Plan> withData(Plan plan, std::string request) const;
    base::Task<Plan> toOps(Plan plan, const Workspace& workspace) const;

    Generate generate_;
    HeuristicWorkspacePlanner router_;
};

/// The instruction split into its changes when it holds two to four ("change the title, make the
/// button blue and remove the icon"); a leading scope ("On the profile screen,") goes with each.
std::vector<std::string> splitChanges(std::string_view instruction);
/// "remove bg-gray-700 and rounded-lg from the card" as an exact style removal; none otherwise.
std::optional<StyleOp> styleOpFrom(std::string_view change);
/// The words a "remove the words A and B" change deletes (two or more bare, or any quoted); none
/// otherwise.
std::optional<std::vector<std::string>> wordsToRemoveFrom(std::string_view change);
/// One class word from a planner value: a style attribute's value when one is quoted, quotes and
/// dots removed, the first word; none when nothing is left.
std::optional<std::string> cleanClass(const base::Value& value);

} // namespace corvane
