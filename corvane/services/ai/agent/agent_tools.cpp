#include "corvane/services/ai/agent/agent_tools.h"

#include "base/ascii.h"
#include "base/json.h"
#include "corvane/services/ai/generator/ryx_auto_fix.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace corvane {

namespace {

/// An argument as text: a string as it is, a number or flag as JSON; none for anything else.
std::optional<std::string> textArgument(const base::ValueMap& arguments, std::string_view key) {
    const base::Value* value = arguments.find(key);
    if (!value) return std::nullopt;
    if (value->isString()) return value->asString();
    if (value->isNumber() || value->isBool()) return base::dumpJson(*value);
    return std::nullopt;
}

/// A list argument's texts; a single text counts as a list of one. None when missing or empty.
std::optional<std::vector<std::string>> listArgument(const base::ValueMap& arguments, std::string_view key) {
    const base::Value* value = arguments.find(key);
    if (!value) return std::nullopt;
    std::vector<std::string> items;
    if (value->isString()) {
        items.push_back(value->asString());
    } else if (value->isList()) {
        for (const base::Value& item : *value->asList()) {
            if (item.isString()) items.push_back(item.asString());
            else if (item.isNumber() || item.isBool()) items.push_back(base::dumpJson(item));
        }
    }
    if (items.empty()) return std::nullopt;
    return items;
}

// Built outside the coroutines: GCC 12 miscompiles some brace lists inside them.
ToolResult toolResultOf(bool ok, std::string message, std::optional<std::string> output = std::nullopt) {
    ToolResult result;
    result.ok = ok;
    result.message = std::move(message);
    result.output = std::move(output);
    return result;
}

RyxGeneration failedGeneration(const char* why) {
    RyxGeneration generation;
    generation.error = std::string(why);
    return generation;
}

const std::string kGenerateName = "generate_ryx";
const std::string kScanName = "scan_disclosures";

} // namespace

AgentTool::~AgentTool() = default;

std::size_t ryxLineCount(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

const std::string& GenerateRyxTool::name() const { return kGenerateName; }

base::Task<ToolResult> GenerateRyxTool::run(base::ValueMap arguments, AgentContext& context) const {
    std::optional<std::string> description = textArgument(arguments, "description");
    if (!description) description = textArgument(arguments, "prompt");
    std::string prompt(base::trimAscii(description.value_or("")));
    if (prompt.empty()) prompt = context.request;
    std::optional<double> temperature;
    if (const base::Value* value = arguments.find("temperature"); value && value->isNumber()) {
        if (std::isfinite(value->asDouble())) temperature = value->asDouble();
    }

    RyxGeneration generation;
    EmbeddedRyxGenerator writer = writer_; // a front-end value; generating changes no state of the tool
    try {
        generation = co_await writer.generate(std::move(prompt), temperature);
    } catch (const std::exception& failure) {
        generation = failedGeneration(failure.what());
    }
    if (!generation.ok) {
        std::string message = generation.error.value_or("");
        if (message.empty()) message = "generation failed";
        co_return toolResultOf(false, std::move(message));
    }
    auto [repairs, fixed] = autoFixRyx(generation.text);
    std::string message = "generated " + std::to_string(ryxLineCount(fixed)) + " lines of RYX";
    if (!repairs.empty()) message += " (fixed: " + joinTexts(repairs, "; ") + ")";
    context.markup = fixed;
    co_return toolResultOf(true, std::move(message), std::move(fixed));
}

const std::string& ScanDisclosuresTool::name() const { return kScanName; }

base::Task<ToolResult> ScanDisclosuresTool::run(base::ValueMap arguments, AgentContext& context) const {
    const base::Value* given = arguments.find("ryx");
    const std::string markup = given && given->isString() ? given->asString() : context.markup;
    talvo_core::DisclosureReport report = talvo_core::DisclosureScanner::standard().scan(markup);
    ToolResult result;
    result.ok = true;
    if (report.isEmpty()) {
        result.message = "no gated capabilities — no store disclosures needed";
    } else {
        std::vector<std::string> titles;
        base::ValueList titleValues;
        for (const talvo_core::DisclosureMatch& match : report.capabilities) {
            titles.push_back(match.disclosure.title);
            titleValues.emplace_back(match.disclosure.title);
        }
        result.message = "capabilities: " + joinTexts(titles, ", ") + " → " +
                         std::to_string(report.requiredIosKeys().size()) + " iOS key(s), " +
                         std::to_string(report.requiredAndroidPermissions().size()) + " Android permission(s)";
        result.data.set("capabilities", base::Value::list(std::move(titleValues)));
    }
    context.disclosures = std::move(report);
    co_return result;
}

base::Task<ToolResult> DeferredTool::run(base::ValueMap arguments, AgentContext& /*context*/) const {
    co_return toolResultOf(true, describe_(arguments));
}

AgentTools defaultAgentTools(const EmbeddedRyxGenerator& writer) {
    AgentTools tools;
    const auto add = [&tools](std::shared_ptr<const AgentTool> tool) { tools.emplace(tool->name(), std::move(tool)); };
    add(std::make_shared<GenerateRyxTool>(writer));
    add(std::make_shared<ScanDisclosuresTool>());
    add(std::make_shared<DeferredTool>("preflight", [](const base::ValueMap& arguments) {
        const auto platforms = listArgument(arguments, "platforms");
        return "planned: store checks for " + (platforms ? joinTexts(*platforms, " and ") : std::string("the stores")) +
               " (Ship's board shows them)";
    }));
    add(std::make_shared<DeferredTool>("build", [](const base::ValueMap& arguments) {
        return "planned: build " + textArgument(arguments, "platform").value_or("app") + " (runs from Deploy)";
    }));
    add(std::make_shared<DeferredTool>("upload", [](const base::ValueMap& arguments) {
        return "planned: upload " + textArgument(arguments, "platform").value_or("") + " → " +
               textArgument(arguments, "track").value_or("store") + " (runs from Deploy)";
    }));
    add(std::make_shared<DeferredTool>("validate_credentials", [](const base::ValueMap&) {
        return std::string("planned: validate credentials (runs from Credentials)");
    }));
    return tools;
}

} // namespace corvane
