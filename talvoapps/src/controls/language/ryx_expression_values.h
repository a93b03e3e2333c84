#pragma once

// RyxValues: the engine-wide value helpers of element expressions. The numeric evaluator for plain
// arithmetic over number literals (a tokenising precedence parser: round(), parentheses, unary
// signs, then `*`, `/`, `%`, then `+`, `-`, each left to right), the ternary splitter and
// parenthesis helpers that route an expression, the typed reading of control values and readings,
// and the text forms numbers and values take when they are written into a text.
//
// No state; any thread.

#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// The three trimmed parts of a top-level "condition ? then : else".
struct RyxTernary {
    std::string condition;
    std::string thenBranch;
    std::string elseBranch;
};

namespace RyxValues {

/// A `$` reference: the name (letters, digits, "_" and ".") is the first group.
inline constexpr std::string_view dollarVarPattern = R"(\$([\w.]+))";
/// A `$file.<property>` reference: the property is the first group.
inline constexpr std::string_view fileRefPattern = R"(\$file\.(\w+))";

/// The value of plain arithmetic over numbers: an integer when the result is whole, else a real.
/// Whitespace is ignored. Errors: "Unmatched parentheses in round()", "Unmatched parentheses",
/// "Division by zero" and "Invalid expression: " with the text without its whitespace.
RyxResult<base::Value> evaluateSimpleExpression(std::string_view text);

/// Calls `visit(index)` for each byte outside quoted literals (a single or double quote opens a
/// literal that only the same character closes; the quotes are not visited) until it answers false.
template <typename Visit>
void forEachUnquoted(std::string_view text, Visit&& visit) {
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (!visit(i)) return;
    }
}

/// The top-level ternary of the text (a "?" and its ":" each with whitespace on both sides,
/// outside quotes and parentheses; nested ternaries go to the right), or none.
std::optional<RyxTernary> splitTernary(std::string_view text);

/// The trimmed text without the parentheses that enclose all of it ("((a + b))" gives "a + b").
std::string_view unwrapParens(std::string_view text);

/// The index of the ")" that closes the "(" at `start`, or -1.
int matchingParenIndex(std::string_view text, std::size_t start);

/// Whether the text is arithmetic over references: no ASCII letter left once quoted literals,
/// `$`/`#` references and function names before "(" are taken out.
bool isArithmetic(std::string_view text);

/// `parseRyxValue`, except that a number whose text form differs from the trimmed input ("007",
/// "1.50", "+3", "1e3") stays the input text.
base::Value parseTypedValue(std::string_view text);

/// The text a number takes in an expression: integers decimal; reals the shortest text that reads
/// back the same, with a point ("3.0"), exponent form from 1e21 and below 1e-6, "NaN", "Infinity".
std::string numberText(const base::Value& number);

/// The value in fixed notation with `digits` (0 to 10) places, rounded from its exact binary value
/// with ties away from zero ("2.25" to one place gives "2.3", 0.5 to none gives "1").
std::string fixedText(double value, int digits);

/// The text form of a value written into a statement: texts as they are, numbers as `numberText`,
/// "true"/"false", "null" for none, lists "[a, b]" and maps "{k: v}".
std::string textForm(const base::Value& value);
void appendTextForm(std::string& out, const base::Value& value);
/// The text a variable shows where it is written: empty while there is none or it holds none,
/// else its `textForm`.
std::string variableText(const RyxVariablePtr& variable);

} // namespace RyxValues

} // namespace talvoapps
