/*
 * Asks a language model for a plan of the workspace changes and falls back to the offline router
 * when that yields nothing usable. The system prompt is put together from fixed instructions,
 * design rules, reference excerpts, the tool list and the project state. The reply is read
 * leniently: the first balanced JSON object is cut out, parsed, repaired once if needed, and
 * turned into tool calls. Those calls become a plan, which is refined in two awaited steps before
 * it is returned. The tool list and the rendered prompt text of it are built once and shared by
 * all planners.
 */
#include "corvane/services/ai/planner/brain_planner.h"

#include "base/ascii.h"
#include "base/json.h"
#include "corvane/services/ai/generator/ryx_design_rules.h"
#include "corvane/services/ai/grounding/ryx_grounding.h"
#include "corvane/services/ai/markup/ryx_patterns.h"
#include "corvane/services/ai/planner/agent_state.h"
#include "corvane/services/ai/project/active_view.h"
#include "corvane/services/ai/project/project_shape.h"
#include "corvane/services/ai/runtime/embedded_ai.h"

namespace corvane {

namespace {

// The text ends with the heading for the RYX rules, so systemPrompt has to append the design rules
// directly after it. The reply shape and the tool names given here have to agree with what
// parsePlan reads and makeTools declares; renaming a tool in one place only would have the model
// told two different things.
constexpr std::string_view kPlannerHead =
    "You are the orchestrator for a RYX (Ryx Screen Language) screen editor. Decide what to do with the user "
    "request given the project state, and respond with ONLY a JSON object: "
    "{\"tool_calls\":[{\"name\":\"<tool>\",\"arguments\":{...}}]}.\n"
    "Use answer_question when the user is ASKING about RYX or the project. Create one file per screen the user "
    "names; edit the active file when they don't name one.\n"
    "A small specialist model executes your instruction and cannot infer intent — restate the request concretely "
    "against the file below, naming the tags, attributes and utility classes to change. Name only tags and "
    "classes from the RYX rules below, and never tell it to remove something the user did not ask to remove. The "
    "specialist reliably makes ONE change per call: for several changes to a file, emit one edit_file call per "
    "change, same path, in order. When a change only adds or removes classes, call set_style instead of "
    "edit_file: it is exact (all_text for every line of text; on an icon, add a colour word like \"red\"). To "
    "remove an element with no text (an icon), call replace_element with ryx \"\". To restructure part of a "
    "screen, call replace_element with the complete new RYX for that element. When the user lists things the "
    "app keeps (cities, tasks, contacts), call set_data with them and have the screen loop over the model with "
    "<@foreach>. Carry every literal the user gave (texts, numbers, times, names) into your instruction word for "
    "word; the specialist cannot see the user's message.\n"
    "\n"
    "RYX rules (the specialist follows these):\n";

base::Value described(std::string_view type, std::string_view description) {
    return base::Value::map({{"type", std::string(type)}, {"description", std::string(description)}});
}

base::Value arrayOf(std::string_view itemType) {
    return base::Value::map({{"type", "array"}, {"items", base::Value::map({{"type", std::string(itemType)}})}});
}

// Properties left out of required are optional to the model: set_style demands only path, since
// the element may be found by text, by class or through all_text.
base::Value schema(base::ValueMap properties, std::vector<std::string> required) {
    base::ValueList names;
    for (std::string& name : required) names.emplace_back(std::move(name));
    return base::Value::map({{"type", "object"},
                             {"properties", base::Value::map(std::move(properties))},
                             {"required", base::Value::list(names)}});
}

// These descriptions are prompt text as much as documentation: renderTools copies them into each
// system prompt, so rewording one changes what the model is told. The schemas guide the model but
// are not enforced by parsePlan, so later steps cannot count on required arguments being there.
std::vector<ToolSpec> makeTools() {
    std::vector<ToolSpec> tools;
    tools.push_back(
        {"set_style",
         "Add or remove utility classes on ONE element, done exactly by the editor itself (no rewrite). Prefer this "
         "for any change that is only classes: colours, sizes, spacing, removing a background or border.",
         schema({{"path", described("string", "the .ryx file")},
                 {"text", described("string", "the text the element shows, e.g. \"58°\" (to find it)")},
                 {"has_class", described("string", "or: a class only that element has now, e.g. \"bg-gray-700\" (use "
                                                   "this for a box/card with no text of its own)")},
                 {"all_text", described("boolean", "true: every line of text instead of one element (\"make all the "
                                                   "text white\")")},
                 {"add", arrayOf("string")},
                 {"remove", arrayOf("string")}},
                {"path"})});
    tools.push_back(
        {"set_data",
         "Keep a list in the app's local database (written exactly by the editor): a model name, its fields, and the "
         "rows. Call it together with create_file/edit_file for the screen that shows the list with <@foreach "
         "in=\"model\" as=\"x\"> and @{$x.field}.",
         schema({{"path", described("string", "the .ryx file")},
                 {"model", described("string", "singular, e.g. \"city\"")},
                 {"fields", arrayOf("string")},
                 {"rows", base::Value::map(
                              {{"type", "array"},
                               {"items", base::Value::map({{"type", "object"}})},
                               {"description", "e.g. [{\"name\":\"Marlow\",\"temp\":51,\"condition\":\"Cloudy\"}]"}})}},
                {"path", "model", "fields", "rows"})});
    tools.push_back(
        {"replace_element",
         "Swap ONE existing element (and everything inside it) for new RYX you write in full. Use it to restructure "
         "a part of the screen (a flex into a row of columns, a card laid out differently). Write it with the rules' "
         "tags (<row> side by side, <column> stacked, <card>, <text>, <icon name=\"sunny size-sm\">), never <flex> or "
         "<div>; keep every text inside it, word for word.",
         schema({{"path", described("string", "the .ryx file")},
                 {"tag", described("string", "the element's tag, e.g. \"flex\"")},
                 {"text", described("string", "a text inside it, to find it, e.g. \"Now 58°\"")},
                 {"has_class", described("string", "or: a class it has")},
                 {"ryx", described("string", "the complete new RYX for the element; \"\" removes it (an icon, a "
                                             "divider: an element with no text)")}},
                {"path", "ryx"})});
    tools.push_back({"answer_question", "Answer a question about RYX or the current project.",
                     base::Value::map({{"type", "object"}, {"properties", base::Value::map({})}})});
    tools.push_back({"create_file", "Create a NEW screen file from a description.",
                     schema({{"path", described("string", "the .ryx file to create, e.g. profile.ryx")},
                             {"description", described("string", "what the screen should be")}},
                            {"path", "description"})});
    tools.push_back(
        {"edit_file", "Apply a change to an EXISTING screen file.",
         schema({{"path", described("string", "the .ryx file to edit")},
                 {"change",
                  described("string",
                            "the change to make, restated concretely in RYX terms: name the tags, attributes and "
                            "utility classes to add or modify, and say what to leave alone. e.g. for \"make it dark "
                            "mode\" — add <config dark-mode=\"dark\">, set the screen style to bg-gray-900, add dark: "
                            "colour variants to the boxes and text, and keep all existing text")}},
                {"path", "change"})});
    return tools;
}

/// The slice from the first "{" to the "}" that balances it, braces counted and quotes not; one pass.
std::optional<std::string_view> balancedSlice(std::string_view text) {
    const std::size_t open = text.find('{');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t depth = 0;
    // The scan starts on the opening brace, so depth is 1 before any closing brace is met and
    // cannot drop below zero. From "Sure: {"a":{}} done}" it takes {"a":{}} and leaves the rest;
    // an object that is never closed gives nothing.
    for (std::size_t at = open; at < text.size(); ++at) {
        if (text[at] == '{') ++depth;
        else if (text[at] == '}' && --depth == 0) return text.substr(open, at - open + 1);
    }
    return std::nullopt;
}

std::optional<base::ValueMap> decodeObject(std::string_view text) {
    base::Result<base::Value> parsed = base::parseJson(text);
    // Valid JSON that is not an object, such as a list or a number, counts as a failure as well,
    // because the callers look up keys. The map is copied out, as the parsed value ends with this
    // function.
    if (!parsed.ok() || !parsed.value().isMap()) return std::nullopt;
    return *parsed.value().asMap();
}

/// The one repair of a reply: a call object opened with a stray quote inside the list.
std::string unquoteCalls(std::string_view text) {
    // Matches a bracket or comma, optional whitespace and then a quote wrongly set before an
    // opening brace; $1 puts the bracket or comma and the whitespace back. So ["{"name":"x"}]
    // becomes [{"name":"x"}].
    static const base::Regex strayQuote = ryxPattern(R"re(([\[,]\s*)"\{")re");
    return strayQuote.replaceAll(text, "$1{\"");
}

std::optional<base::ValueMap> firstJsonObject(std::string_view text) {
    const std::optional<std::string_view> slice = balancedSlice(text);
    if (!slice) return std::nullopt;
    // The slice is parsed as it stands first, so the repair never alters a reply that is already
    // valid. It can work on the same slice because the brace count ignores quotes, stray ones
    // included.
    if (auto object = decodeObject(*slice)) return object;
    return decodeObject(unquoteCalls(*slice));
}

} // namespace

base::Value ToolSpec::toJson() const {
    return base::Value::map({{"name", name}, {"description", description}, {"inputSchema", inputSchema}});
}

const std::vector<ToolSpec>& plannerTools() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid; C++ makes this first call safe to race.
    static const std::vector<ToolSpec> tools = makeTools();
    return tools;
}

std::string renderTools() {
    // One JSON object per line, rendered once; callers get their own copy.
    static const std::string rendered = [] {
        std::string out;
        for (const ToolSpec& tool : plannerTools()) {
            if (!out.empty()) out += '\n';
            out += base::dumpJson(tool.toJson());
        }
        return out;
    }();
    return rendered;
}

// Gives the calls in the order of the reply, or an empty list when no JSON object can be read. The
// arguments are not checked here; that is left to the steps that use the calls.
std::vector<ToolCall> parsePlan(std::string_view reply) {
    const std::optional<base::ValueMap> object = firstJsonObject(reply);
    if (!object) return {};
    const base::Value* list = nullptr;
    // The first of these keys with a value other than null wins, and later ones are not looked at:
    // {"tool_calls":null,"plan":[...]} reads the plan list.
    for (std::string_view key : {std::string_view("tool_calls"), std::string_view("plan"), std::string_view("calls")}) {
        const base::Value* value = object->find(key);
        if (value && !value->isNone()) {
            list = value;
            break;
        }
    }
    std::vector<ToolCall> calls;
    if (list && list->isList()) {
        for (const base::Value& item : *list->asList())
            if (item.isMap()) calls.push_back(ToolCall::fromJson(*item.asMap()));
        // A list settles the matter even when it is empty or holds no objects; the single-call
        // form below is tried only without one.
        return calls;
    }
    const auto named = [&](std::string_view key) {
        const base::Value* value = object->find(key);
        return value && !value->isNone();
    };
    // Accepts a reply that is itself one call with no list around it, such as
    // {"name":"edit_file","arguments":{...}}.
    if (named("name") || named("tool")) calls.push_back(ToolCall::fromJson(*object));
    return calls;
}

BrainWorkspacePlanner BrainWorkspacePlanner::over(EmbeddedAi& ai, std::shared_ptr<ModelStop> stop) {
    // The runtime is captured by reference and must outlive the planner and its copies. The stop
    // switch is shared and handed to each model call, so a single switch can end them all.
    return BrainWorkspacePlanner([&ai, stop](std::string system, std::string user) {
        return ai.brainGenerate(std::move(system), std::move(user), stop);
    });
}

std::string BrainWorkspacePlanner::refs(std::string_view request) {
    // No request or no matching excerpts gives an empty string, heading included, so the prompt
    // never shows a reference section with nothing under it.
    if (request.empty()) return {};
    const std::string excerpts = RyxGrounding::excerpts()(std::string(request), kReferenceBudget);
    if (excerpts.empty()) return {};
    return "From the RYX reference:\n" + excerpts + "\n\n";
}

// Goes from the general to the particular: instructions and rules, excerpts for this request,
// tools, project state, then the active file. Each part brings its own heading and the blank lines
// around it, so parts are not to be reordered without checking the joins.
std::string BrainWorkspacePlanner::systemPrompt(const AgentState& state, std::string_view request) {
    std::string prompt(kPlannerHead);
    prompt += ryxDesignRules();
    prompt += "\n\n";
    prompt += refs(request);
    prompt += "Available tools (JSON Schema):\n";
    prompt += renderTools();
    prompt += "\n\nProject state:\n";
    prompt += state.toContext();
    const std::string_view trimmed = base::trimAscii(state.activeText);
    // A missing, empty or whitespace-only active file ends the prompt at the project state.
    if (trimmed.empty()) return prompt;
    const std::string path = state.activePath.value_or("");
    // The starter's markup is not shown; the model is told to create a whole screen at that same
    // path instead of editing placeholder content.
    if (isUntouchedStarter(trimmed))
        return prompt + "\n\nActive file (" + path +
               "): the untouched Blank starter, a placeholder. To build a screen there, call create_file with path \"" +
               path + "\" and a description of the whole screen (every part the user asked for).";
    return prompt + "\n\nActive file (" + path + "):\n" + activeView(state.activeText);
}

base::Task<Plan> BrainWorkspacePlanner::plan(std::string request, const Workspace& workspace,
                                             const AgentState& state) const {
    std::optional<Plan> planned;
    try {
        // Building the prompt is inside the try as well, so an error in the grounding or the
        // outline leads to the router just like a failed model call.
        std::string system = systemPrompt(state, request);
        // The request is passed by copy here and below, since toPlan, refine and the router all
        // still need it.
        std::string reply = co_await generate_(std::move(system), request);
        // toPlan may find no plan in the calls, for instance when the reply held none; planned is
        // then empty, refine is skipped and the router takes over.
        planned = toPlan(parsePlan(reply), workspace, request);
        if (planned) planned = co_await refine(this, std::move(*planned), request, &workspace);
    } catch (...) {
        // Whatever failed, the router plans: planning never fails.
        planned.reset();
    }
    if (planned) co_return std::move(*planned);
    co_return HeuristicWorkspacePlanner::planOf(request, workspace);
}

// The two steps run in this order because toOps works on the plan that withData returns. The plan
// and the request are taken by value and live in the coroutine's frame, but self and workspace are
// plain pointers, so the planner and the workspace must stay alive until the task is done. An
// error in either step passes up to plan, which drops the half-refined plan and uses the router.
base::Task<Plan> BrainWorkspacePlanner::refine(const BrainWorkspacePlanner* self, Plan plan, std::string request,
                                               const Workspace* workspace) {
    Plan withRows = co_await self->withData(std::move(plan), std::move(request));
    co_return co_await self->toOps(std::move(withRows), *workspace);
}

} // namespace corvane
