#pragma once

// RyxElementExpressions: an element's expressions over its variables and event data. Plain
// arithmetic over numbers goes to the numeric evaluator (`RyxValues::evaluateSimpleExpression`);
// texts, quotes and function calls to `RyxExpression`; conditions to `ConditionEvaluator`.
// A light view made for each use: it holds the element's lookup and event data by reference.
//
// UI thread only.

#include "base/function_ref.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class RyxEventData;

/// An element's variable lookup: the variable of a lower-cased name, or null; never creates one.
using RyxVariableLookup = base::FunctionRef<RyxVariablePtr(std::string_view name)>;

class RyxElementExpressions {
public:
    RyxElementExpressions(RyxVariableLookup getVar, const RyxEventData& eventData)
        : getVar_(getVar), eventData_(eventData) {}

    /// A top-level ternary picks its branch by `evaluateCondition`; quotes and function calls go
    /// to `evaluateTextExpression`; otherwise numbers, numeric variables and numeric event values
    /// are written in (a missing variable as 0) and the numeric evaluator answers, unless a
    /// variable holds a text or another value, which sends the whole text to the core evaluator.
    RyxResult<base::Value> evaluateMathExpression(std::string_view text) const;

    /// The core evaluator over the element's variables ("event.<key>" and "file.<property>" read
    /// the event data). Whole reals below 1e15 become integers; booleans and none come back as
    /// their display text.
    RyxResult<base::Value> evaluateTextExpression(std::string_view text) const;

    /// A condition; an empty, unparsable or failing one is false after a "condition" warning.
    bool evaluateCondition(std::string_view text) const;
    /// A condition's answer, or none (and no warning) when it cannot be evaluated.
    std::optional<bool> tryCondition(std::string_view text) const;

    /// `evaluateMathExpression` as a number, or none; never an error.
    std::optional<base::Value> evaluateNumber(std::string_view text) const;
    /// `evaluateMathExpression` as text (none as the empty text), or none when it fails.
    std::optional<std::string> tryMath(std::string_view text) const;

    /// What a condition reads for a lower-cased name: "event.<key>" and "file.<property>" from the
    /// event data, anything else through the lookup; none when nothing answers.
    std::optional<base::Value> conditionValue(std::string_view name) const;

private:
    RyxResult<base::Value> evaluateMath(std::string_view text, int depth) const;
    bool condition(std::string_view text, bool warn, bool& failed) const;

    RyxVariableLookup getVar_;
    const RyxEventData& eventData_;
};

} // namespace talvoapps
