#include "talvoapps/src/controls/control_tags/tool_sandbox.h"

#include "talvoapps/src/controls/language/action_statements.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/regex.h"
#include "toolkit/widgets/element.h"

#include <array>
#include <utility>

namespace talvoapps {

namespace {

struct Category {
    std::string_view need;
    std::initializer_list<std::string_view> words;
};

/// Statement words by the need they belong to, in the order they are tried.
const std::array<Category, 6>& categories() {
    static const std::array<Category, 6> table{{
        {"navigate", {"navigate", "back", "root", "go", "app", "reload", "reload-current", "home", "forget-app"}},
        {"auth", {"auth"}},
        {"notify", {"notify", "notification", "schedule"}},
        {"database", {"db"}},
        {"ads", {"review", "rate", "ad"}},
        {"device",
         {"share", "open", "clipboard", "speak", "haptic", "vibrate", "brightness", "keep-awake", "orientation",
          "print", "save"}},
    }};
    return table;
}

std::optional<std::string_view> categoryOf(std::string_view word) {
    for (const Category& category : categories()) {
        for (std::string_view member : category.words) {
            if (member == word) return category.need;
        }
    }
    return std::nullopt;
}

const base::Regex& sandboxVariableWrite() {
    static const base::Regex pattern = base::Regex::compile(R"(^\$([\w.\-]+)\s*(?:=(?!=)|[+\-]=|\+\+|--))").value();
    return pattern;
}

const base::Regex& leadingWord() {
    static const base::Regex pattern = base::Regex::compile(R"(^[a-z][\w-]*)").value();
    return pattern;
}

} // namespace

ToolSandbox::ToolSandbox(std::shared_ptr<const ToolSandboxValues> values, toolkit::WidgetPtr child, toolkit::KeyPtr key)
    : InheritedWidget(std::move(key), std::move(child)),
      values_(values ? std::move(values) : ToolSandboxValues::liftedScope()) {}

ToolSandbox::~ToolSandbox() = default;

toolkit::WidgetPtr ToolSandbox::make(std::shared_ptr<const ToolSandboxValues> values, toolkit::WidgetPtr child,
                                     toolkit::KeyPtr key) {
    return std::make_shared<const ToolSandbox>(std::move(values), std::move(child), std::move(key));
}

const ToolSandbox* ToolSandbox::nearest(toolkit::BuildContext& context) {
    return context.getInheritedWidgetOfExactType<ToolSandbox>();
}

const ToolSandbox* ToolSandbox::of(toolkit::BuildContext& context) {
    const ToolSandbox* sandbox = nearest(context);
    if (!sandbox || sandbox->values().lifted) return nullptr;
    return sandbox;
}

std::optional<std::string> ToolSandbox::needOf(std::string_view rawStatement, const RyxNameSet& ids,
                                               const RyxNameSet& globals, std::string_view selfId) {
    std::string_view statement = RyxText::trim(rawStatement);
    if (statement.empty()) return std::nullopt;
    if (statement.front() == '#') {
        std::string_view id = statement.substr(1);
        id = id.substr(0, id.find_first_of(".:"));
        if ((!selfId.empty() && id == selfId) || ids.contains(id)) return std::nullopt;
        if (categoryOf(id) == "database") return std::string("database");
        return "commands:" + std::string(id);
    }
    if (auto match = sandboxVariableWrite().search(statement)) {
        std::string_view variable = match->text(statement, 1);
        std::string name = RyxText::lowerAscii(variable.substr(0, variable.find('.')));
        if (name == "tool" || globals.contains(name)) return std::nullopt;
        return "globals:" + name;
    }
    std::string_view word;
    if (auto match = leadingWord().search(statement)) word = match->text(statement);
    if (auto need = categoryOf(word)) return std::string(*need);
    // The dispatcher runs "tel:", "sms:", "mailto:", "key:" and "feedback" as device statements.
    if (ActionStatements::isDeviceHead(statement)) return std::string("device");
    return std::string("fetch");
}

bool ToolSandbox::permits(std::string_view statement) const {
    const ToolSandboxValues& values = *values_;
    if (values.lifted) return true;
    auto need = needOf(statement, values.ids, values.globals, values.selfId);
    if (!need) return true;
    std::string_view group = std::string_view(*need).substr(0, need->find(':'));
    if (values.allow.contains(*need) || values.allow.contains(group) || values.allow.contains("all")) return true;
    std::string message = values.label ? *values.label : "<canvas-tool name=\"" + values.name + "\">";
    message += ": \"" + std::string(RyxText::trim(statement)) + "\" needs " + *need + "; ";
    message += values.label ? "its <config tags> entry" : "the pad's tools=";
    message += " did not allow it (allow=\"" + *need + "\").";
    RyxWarnings::warn(RyxWarningKind::sandbox, message);
    return false;
}

bool ToolSandbox::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    const auto& old = static_cast<const ToolSandbox&>(oldWidget).values();
    const auto& now = values();
    return old.selfId != now.selfId || old.name != now.name || old.allow.size() != now.allow.size() ||
           old.lifted != now.lifted;
}

} // namespace talvoapps
