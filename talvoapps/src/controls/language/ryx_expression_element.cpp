#include "talvoapps/src/controls/language/ryx_expression_element.h"

#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/notifier.h"

#include <cmath>

namespace talvoapps {

namespace {

// An event value written into arithmetic: a number, or a text that reads as one (controls report
// their values as text); none for anything else.
std::optional<std::string> numericEventText(const base::Value& value) {
    if (value.isNumber()) return RyxValues::numberText(value);
    if (!value.isString()) return std::nullopt;
    auto number = RyxText::parse(RyxText::trim(value.asString()));
    if (!number) return std::nullopt;
    return number->isInt ? RyxValues::numberText(base::Value(number->i))
                         : RyxValues::numberText(base::Value(number->d));
}

// Nested ternaries deeper than this are left to the core evaluator, which bounds its own depth.
constexpr int kMaxTernaryDepth = 64;

} // namespace

RyxResult<base::Value> RyxElementExpressions::evaluateMathExpression(std::string_view text) const {
    return evaluateMath(text, 0);
}

RyxResult<base::Value> RyxElementExpressions::evaluateMath(std::string_view expr, int depth) const {
    if (auto ternary = RyxValues::splitTernary(RyxValues::unwrapParens(expr))) {
        if (depth >= kMaxTernaryDepth) return evaluateTextExpression(expr);
        const std::string& branch = evaluateCondition(ternary->condition) ? ternary->thenBranch : ternary->elseBranch;
        return evaluateMath(RyxValues::unwrapParens(branch), depth + 1);
    }
    if (expr.find_first_of("'\"") != std::string_view::npos || RyxExpression::callsFunction(expr))
        return evaluateTextExpression(expr);

    std::string numeric;
    numeric.reserve(expr.size() + 8);
    for (std::size_t i = 0; i < expr.size();) {
        if (expr[i] != '$') {
            numeric.push_back(expr[i++]);
            continue;
        }
        std::optional<RyxEventRef> event = eventData_.eventRefAt(expr, i);
        std::optional<std::string> eventKey;
        if (event) eventKey = RyxText::lowerAscii(event->key);
        if (!event || !eventData_.contains(*eventKey)) {
            event = RyxEventData::fileRefAt(expr, i);
            if (event) eventKey = RyxEventData::filePropertyToEventKey(event->key);
        }
        if (event && eventData_.contains(*eventKey)) {
            auto written = numericEventText(eventData_.getEventData(*eventKey));
            numeric += written ? *written : "EVENT_DATA_" + base::toUpperAscii(event->key);
            i = event->end;
            continue;
        }
        std::size_t end = i + 1;
        while (end < expr.size() && RyxText::isDottedNameChar(expr[end])) ++end;
        if (end == i + 1) {
            numeric.push_back(expr[i++]);
            continue;
        }
        std::string_view name = expr.substr(i + 1, end - i - 1);
        RyxVariablePtr variable = getVar_(RyxText::lowerAscii(name));
        i = end;
        if (!variable) {
            numeric.push_back('0');
            continue;
        }
        const base::Value& value = variable->value();
        // The core evaluator reads texts and the other kinds itself, from the written text.
        if (!value.isNumber()) return evaluateTextExpression(expr);
        numeric += RyxValues::numberText(value);
    }
    return RyxValues::evaluateSimpleExpression(numeric);
}

RyxResult<base::Value> RyxElementExpressions::evaluateTextExpression(std::string_view text) const {
    std::function<RyxVariablePtr(std::string_view)> lookup = [this](std::string_view name) { return getVar_(name); };
    auto resolve = [&](std::string_view name) -> base::Value {
        std::string lower = RyxText::lowerAscii(name);
        if (lower.starts_with("event.")) return eventData_.getEventData(std::string_view(lower).substr(6));
        if (lower.starts_with("file."))
            return eventData_.getEventData(RyxEventData::filePropertyToEventKey(std::string_view(lower).substr(5)));
        auto found = longestVarRef(lower, lookup);
        if (!found) return {};
        if (found->rest.empty()) return found->variable->value();
        return base::Value(RyxExpression::show(found->variable->value()) + found->rest);
    };
    auto result = RyxExpression::evaluate(text, resolve);
    if (!result) return result;
    const base::Value& value = result.value();
    if (value.isDouble()) {
        double real = value.asDouble();
        if (std::isfinite(real) && std::trunc(real) == real && std::fabs(real) < 1e15)
            return base::Value(static_cast<std::int64_t>(real));
        return result;
    }
    if (value.isNumber() || value.isString() || value.isList() || value.isMap()) return result;
    return base::Value(RyxExpression::show(value));
}

std::optional<base::Value> RyxElementExpressions::conditionValue(std::string_view name) const {
    if (name.starts_with("event.")) {
        std::string_view key = name.substr(6);
        if (!eventData_.contains(key)) return std::nullopt;
        return eventData_.getEventData(key);
    }
    if (name.starts_with("file.")) {
        std::string key = RyxEventData::filePropertyToEventKey(name.substr(5));
        if (!eventData_.contains(key)) return std::nullopt;
        return eventData_.getEventData(key);
    }
    RyxVariablePtr variable = getVar_(name);
    if (!variable) return std::nullopt;
    return variable->value();
}

bool RyxElementExpressions::condition(std::string_view text, bool warn, bool& failed) const {
    ConditionEvaluator evaluator([this](std::string_view name) { return conditionValue(name); },
                                 [warn, &failed](std::string_view message) {
                                     failed = true;
                                     if (warn) RyxWarnings::warn("condition", message);
                                 });
    return evaluator.evaluate(text);
}

bool RyxElementExpressions::evaluateCondition(std::string_view text) const {
    bool failed = false;
    return condition(text, true, failed);
}

std::optional<bool> RyxElementExpressions::tryCondition(std::string_view text) const {
    bool failed = false;
    bool answer = condition(text, false, failed);
    if (failed) return std::nullopt;
    return answer;
}

std::optional<base::Value> RyxElementExpressions::evaluateNumber(std::string_view text) const {
    auto result = evaluateMathExpression(text);
    if (!result) return std::nullopt;
    const base::Value& value = result.value();
    if (value.isNumber()) return value;
    auto number = RyxText::parse(RyxExpression::show(value));
    if (!number) return std::nullopt;
    return number->isInt ? base::Value(number->i) : base::Value(number->d);
}

std::optional<std::string> RyxElementExpressions::tryMath(std::string_view text) const {
    auto result = evaluateMathExpression(text);
    if (!result) return std::nullopt;
    if (result.value().isNone()) return std::string();
    return RyxValues::textForm(result.value());
}

} // namespace talvoapps
