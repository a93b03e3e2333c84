#include "talvoapps/src/controls/language/ryx_style_math.h"

#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"
#include "base/notifier.h"
#include "base/regex.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace talvoapps::RyxStyleMath {

namespace {

const base::Regex& parenGroup() {
    static const base::Regex pattern = base::Regex::compile(R"(\(([^()]*)\))").value();
    return pattern;
}
const base::Regex& styleFnCall() {
    static const base::Regex pattern = base::Regex::compile(R"((round|min|max|clamp)$)").value();
    return pattern;
}
const base::Regex& mathFnBody() {
    static const base::Regex pattern = base::Regex::compile(R"(^[\s\d.+\-*/%$#\w,]+$)").value();
    return pattern;
}
const base::Regex& mathGroupBody() {
    static const base::Regex pattern = base::Regex::compile(R"(^[\s\d.+\-*/%$#\w]+$)").value();
    return pattern;
}
const base::Regex& mathOperator() {
    static const base::Regex pattern = base::Regex::compile(R"([+\-*/%])").value();
    return pattern;
}
const base::Regex& onlyNumber() {
    static const base::Regex pattern = base::Regex::compile(R"(^\s*\d+(\.\d+)?\s*$)").value();
    return pattern;
}

struct Failed {
    std::string message;
};

/// The body with each reference replaced by its number; a reference that is no number fails.
std::optional<std::string> numbersFor(std::string_view body, const Lookup& lookup, Failed& failure) {
    bool failed = false;
    std::string replaced =
        styleVarRefPattern().replaceAll(body, [&](std::string_view subject, const base::RegexMatch& match) {
            if (failed) return std::string();
            RyxVariablePtr variable = lookup(styleVarRefName(subject, match));
            base::Value value = variable ? variable->value() : base::Value();
            if (value.isNumber()) return RyxValues::numberText(value);
            const std::string text = RyxValues::textForm(value);
            if (std::optional<double> number = StyleNumbers::decimal(text); number && !value.isNone())
                return RyxValues::numberText(base::Value(*number));
            failed = true;
            failure.message = "not a number: " + std::string(match.text(subject)) + " = " + text;
            return std::string();
        });
    if (failed) return std::nullopt;
    return replaced;
}

std::optional<double> simpleNumber(std::string_view text) {
    RyxResult<base::Value> result = RyxValues::evaluateSimpleExpression(text);
    if (!result || !result.value().isNumber()) return std::nullopt;
    return result.value().asDouble();
}

/// The number of a function call over its arguments, or none.
std::optional<double> callValue(std::string_view name, std::string_view body, const Lookup& lookup) {
    std::string call = std::string(name) + "(";
    bool first = true;
    Failed failure;
    for (std::string_view argument : base::splitAt(body, ',')) {
        std::optional<std::string> numbers = numbersFor(argument, lookup, failure);
        if (!numbers) return std::nullopt;
        std::optional<double> value = simpleNumber(*numbers);
        if (!value) return std::nullopt;
        if (!first) call += ", ";
        first = false;
        call += RyxValues::numberText(base::Value(*value));
    }
    call += ")";
    RyxResult<base::Value> result = RyxExpression::evaluate(call, [](std::string_view) { return base::Value(); });
    if (!result || !result.value().isNumber()) return std::nullopt;
    return result.value().asDouble();
}

} // namespace

std::string formatStyleNumber(double number) {
    if (std::isfinite(number) && number == std::round(number) && std::abs(number) < 1e15) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", number);
        return std::string(text) == "-0" ? "0" : text;
    }
    std::string text = RyxValues::fixedText(number, 3);
    if (text.find('.') != std::string::npos) {
        while (text.ends_with('0')) text.pop_back();
        if (text.ends_with('.')) text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string evalStyleMathGroups(std::string_view style, const Lookup& lookup) {
    std::string text(style);
    for (int pass = 0; pass < kMaxGroups; ++pass) {
        std::optional<base::RegexMatch> chosen;
        std::size_t replaceFrom = 0;
        std::optional<std::string> function;
        std::size_t at = 0;
        while (std::optional<base::RegexMatch> match = parenGroup().search(text, at)) {
            at = match->start() + 1;
            const std::string_view body = match->text(text, 1);
            const std::string_view before = std::string_view(text).substr(0, match->start());
            if (auto name = styleFnCall().search(before); name && mathFnBody().contains(body)) {
                chosen = match;
                replaceFrom = name->start();
                function = std::string(name->text(before));
                break;
            }
            if (mathGroupBody().contains(body) &&
                (styleHasVarRef(body) || mathOperator().contains(body) || onlyNumber().contains(body))) {
                chosen = match;
                replaceFrom = match->start();
                break;
            }
        }
        if (!chosen) break;
        const std::string body(chosen->text(text, 1));
        std::optional<double> value;
        if (function) {
            value = callValue(*function, body, lookup);
        } else {
            Failed failure;
            if (std::optional<std::string> numbers = numbersFor(body, lookup, failure)) value = simpleNumber(*numbers);
        }
        if (!value) {
            RyxWarnings::warn(RyxWarningKind::style, "Style math \"" + std::string(chosen->text(text)) +
                                                         "\" did not produce a number \u2014 token ignored");
            break;
        }
        text.replace(replaceFrom, chosen->end() - replaceFrom, formatStyleNumber(*value));
    }
    return text;
}

std::string resolveStyleTemplate(std::string_view style, const Lookup& lookup) {
    const std::string worked = evalStyleMathGroups(style, lookup);
    return styleVarRefPattern().replaceAll(worked, [&](std::string_view subject, const base::RegexMatch& match) {
        RyxVariablePtr variable = lookup(styleVarRefName(subject, match));
        if (!variable || variable->value().isNone()) return std::string();
        return RyxValues::textForm(variable->value());
    });
}

} // namespace talvoapps::RyxStyleMath
