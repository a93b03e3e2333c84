#include "talvoapps/src/controls/language/ryx_variable_actions.h"

#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/notifier.h"
#include "ryx_markup/statements.h"

#include <optional>
#include <string>

namespace talvoapps {

namespace {

bool isTargetChar(char c) { return RyxText::isWordChar(c) || c == '.' || c == '-'; }

/// A variable statement as a plain assignment: `$x++` is `$x = $x + 1`, `$x -= e` is
/// `$x = $x - (e)`.
struct Assignment {
    std::string target; // lower case
    std::string right;  // trimmed, never empty
};

std::optional<Assignment> parseAssignment(std::string_view statement) {
    std::string_view s = RyxText::trim(statement);
    if (s.empty() || s.front() != '$') return std::nullopt;
    std::size_t end = 1;
    while (end < s.size() && isTargetChar(s[end])) ++end;
    std::string_view name = s.substr(1, end - 1);
    std::string_view rest = s.substr(end);
    std::string_view restTrimmed = base::trimAsciiLeft(rest);
    if (name.empty()) return std::nullopt;

    auto counted = [](std::string_view target, char op) {
        std::string lower = RyxText::lowerAscii(target);
        return Assignment{lower, "$" + lower + " " + op + " 1"};
    };
    auto compound = [](std::string_view target, char op, std::string_view right) -> std::optional<Assignment> {
        right = RyxText::trim(right);
        if (right.empty()) return std::nullopt;
        std::string lower = RyxText::lowerAscii(target);
        return Assignment{lower, "$" + lower + " " + op + " (" + std::string(right) + ")"};
    };
    if (restTrimmed == "++") return counted(name, '+');
    if (restTrimmed == "--") return counted(name, '-');
    // The name takes "-" too, so "$x--" and "$x-= 1" end their name with the operator's minus.
    if (restTrimmed.empty() && name.size() > 2 && name.ends_with("--"))
        return counted(name.substr(0, name.size() - 2), '-');
    if (restTrimmed.starts_with("+=") || restTrimmed.starts_with("-="))
        return compound(name, restTrimmed.front(), restTrimmed.substr(2));
    if (name.size() > 1 && name.back() == '-' && rest.starts_with('='))
        return compound(name.substr(0, name.size() - 1), '-', rest.substr(1));
    if (!restTrimmed.starts_with('=')) return std::nullopt;
    std::string_view right = RyxText::trim(restTrimmed.substr(1));
    if (right.empty()) return std::nullopt;
    return Assignment{RyxText::lowerAscii(name), std::string(right)};
}

/// The name after "!" when the right side is exactly `!$name`.
std::optional<std::string> negatedName(std::string_view right) {
    if (!right.starts_with('!')) return std::nullopt;
    std::string_view rest = base::trimAsciiLeft(right.substr(1));
    if (rest.size() < 2 || rest.front() != '$') return std::nullopt;
    for (char c : rest.substr(1)) {
        if (!isTargetChar(c)) return std::nullopt;
    }
    return RyxText::lowerAscii(rest.substr(1));
}

bool isOneQuotedLiteral(std::string_view right) {
    if (right.size() < 2 || (right.front() != '\'' && right.front() != '"') || right.back() != right.front())
        return false;
    return right.substr(1, right.size() - 2).find(right.front()) == std::string_view::npos;
}

bool isArithmeticSide(std::string_view right) { return right.find_first_of("+-*/%()") != std::string_view::npos; }

/// A comparison or logic operator with a blank or an end on both sides, outside quoted literals.
bool hasSpacedLogic(std::string_view right) {
    bool found = false;
    RyxValues::forEachUnquoted(right, [&](std::size_t i) {
        if (i > 0 && !RyxText::isBlank(right[i - 1])) return true;
        std::string_view rest = right.substr(i);
        for (std::string_view op : {"<=", ">=", "==", "!=", "&&", "||", "<", ">"}) {
            if (!rest.starts_with(op)) continue;
            found = op.size() == rest.size() || RyxText::isBlank(rest[op.size()]);
            break;
        }
        return !found;
    });
    return found;
}

/// The variable or event value the right side names as a whole, when it is a list or a map: that
/// value is copied rather than written out and read back.
std::optional<base::Value> wholeTree(std::string_view right, const RyxVariableScope& scope) {
    if (right.size() < 2 || right.front() != '$') return std::nullopt;
    if (auto event = scope.eventData.eventRefAt(right, 0); event && event->end == right.size()) {
        base::Value value = scope.eventData.getEventData(event->key);
        if (value.isList() || value.isMap()) return value.deepCopy();
        return std::nullopt;
    }
    for (char c : right.substr(1)) {
        if (!RyxText::isDottedNameChar(c)) return std::nullopt;
    }
    RyxVariablePtr variable = scope.getVar(RyxText::lowerAscii(right.substr(1)));
    if (!variable || !(variable->value().isList() || variable->value().isMap())) return std::nullopt;
    return variable->value().deepCopy();
}

bool isDarkModeName(std::string_view name) { return name == "dark-mode" || name == "darkmode" || name == "dark_mode"; }

void assign(const std::string& target, base::Value value, const RyxVariableScope& scope) {
    RyxVariablePtr variable = scope.assignable(target);
    if (!variable) return;
    variable->setValue(std::move(value));
    if (isDarkModeName(target) && RyxVariableActions::darkModeSetter)
        RyxVariableActions::darkModeSetter(RyxText::lowerAscii(RyxValues::textForm(variable->value())));
}

/// The right side with its references written in, read as a literal value.
void assignPlain(const Assignment& assignment, const RyxVariableScope& scope) {
    if (auto tree = wholeTree(assignment.right, scope)) {
        assign(assignment.target, std::move(*tree), scope);
        return;
    }
    auto variableText = [&scope](std::string_view name) -> std::optional<std::string> {
        RyxVariablePtr variable = scope.getVar(name);
        if (!variable) return std::nullopt;
        return RyxValues::textForm(variable->value());
    };
    std::string written =
        scope.eventData.resolveReferences(assignment.right, variableText, RyxEventData::EventText::value);
    // A right side that was only a missing event value leaves nothing to assign.
    if (RyxText::trim(written).empty()) return;
    assign(assignment.target, parseRyxValue(written), scope);
}

} // namespace

void RyxVariableActions::handleVariableClick(std::string_view text, const RyxVariableScope& scope) {
    for (const std::string& statement : ryx_markup::splitStatements(text)) runStatement(statement, scope);
}

void RyxVariableActions::runStatement(std::string_view statement, const RyxVariableScope& scope) {
    std::optional<Assignment> assignment = parseAssignment(statement);
    if (!assignment) return;
    const std::string& right = assignment->right;
    RyxElementExpressions expressions(scope.getVar, scope.eventData);

    if (auto negated = negatedName(right)) {
        // Only the value true turns into false; every other value, none included, into true.
        std::optional<base::Value> current = expressions.conditionValue(*negated);
        bool isTrue = current && current->isBool() && current->asBool();
        assign(assignment->target, base::Value(!isTrue), scope);
        return;
    }
    if (isOneQuotedLiteral(right)) {
        assignPlain(*assignment, scope);
        return;
    }
    if (RyxValues::splitTernary(right)) {
        if (auto result = expressions.evaluateMathExpression(right)) {
            assign(assignment->target, std::move(result).value(), scope);
            return;
        }
        assignPlain(*assignment, scope);
        return;
    }
    if (hasSpacedLogic(right)) {
        if (auto answer = expressions.tryCondition(right)) {
            assign(assignment->target, base::Value(*answer), scope);
            return;
        }
        assignPlain(*assignment, scope);
        return;
    }
    if (isArithmeticSide(right)) {
        if (auto result = expressions.evaluateMathExpression(right))
            assign(assignment->target, std::move(result).value(), scope);
        return;
    }
    assignPlain(*assignment, scope);
}

} // namespace talvoapps
