#pragma once

// The generator agent's tools: named operations over a map of arguments and the run's shared
// context. One writes markup with the writer model, one scans it for the capabilities the app
// stores want disclosed, and four are shipping steps the agent only plans: they answer at once
// with where that step runs in the program.

#include "base/task.h"
#include "base/value.h"
#include "corvane/services/ai/generator/embedded_ryx_generator.h"
#include "talvo_core/src/store/audit/disclosure_scanner.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// One agent run's state, shared by its tools.
struct AgentContext {
    std::string request;                                     // the instruction; fixed for the run
    std::string markup;                                      // the markup so far; empty at the start
    std::optional<talvo_core::DisclosureReport> disclosures; // the last disclosure scan's report
};

/// What one tool call did.
struct ToolResult {
    bool ok = false;
    std::string message;               // the one line the agent shows as the tool's step
    std::optional<std::string> output; // the markup produced
    std::vector<std::string> problems; // empty in every built-in tool
    base::ValueMap data;               // named results; only the disclosure scan fills it
};

/// The tool contract. `run` never throws: a failure is a result that is not ok.
class AgentTool {
public:
    virtual ~AgentTool();
    virtual const std::string& name() const = 0;
    /// The arguments are taken by value: the call may outlive its caller's map. The context must
    /// outlive the task.
    virtual base::Task<ToolResult> run(base::ValueMap arguments, AgentContext& context) const = 0;
};

using AgentTools = std::map<std::string, std::shared_ptr<const AgentTool>, std::less<>>;

/// "generate_ryx": the writer generates from "description" (or "prompt", else the request) at
/// "temperature" (or its default); the answer goes through the automatic fixes into the context.
class GenerateRyxTool final : public AgentTool {
public:
    explicit GenerateRyxTool(EmbeddedRyxGenerator writer) : writer_(std::move(writer)) {}
    const std::string& name() const override;
    base::Task<ToolResult> run(base::ValueMap arguments, AgentContext& context) const override;

private:
    EmbeddedRyxGenerator writer_;
};

/// "scan_disclosures": the standard disclosure scan of "ryx" (or the context's markup).
class ScanDisclosuresTool final : public AgentTool {
public:
    const std::string& name() const override;
    base::Task<ToolResult> run(base::ValueMap arguments, AgentContext& context) const override;
};

/// A shipping step the agent plans but does not run: always ok, with its sentence.
class DeferredTool final : public AgentTool {
public:
    using Describe = std::function<std::string(const base::ValueMap& arguments)>;
    DeferredTool(std::string name, Describe describe) : name_(std::move(name)), describe_(std::move(describe)) {}
    const std::string& name() const override { return name_; }
    base::Task<ToolResult> run(base::ValueMap arguments, AgentContext& context) const override;

private:
    std::string name_;
    Describe describe_;
};

/// The six built-in tools by name: "generate_ryx", "scan_disclosures", "preflight", "build",
/// "upload", "validate_credentials".
AgentTools defaultAgentTools(const EmbeddedRyxGenerator& writer);

/// The number of lines of a text: its line breaks plus one.
std::size_t ryxLineCount(std::string_view text);

} // namespace corvane
