#pragma once

// ConditionEvaluator: the condition language of `@show`, `<@if>`, conditional statements and row
// filters. It parses and evaluates a condition in one pass over its cached tokens — comparisons,
// `contains`, `&&`, `||`, `!`, parentheses and arithmetic, with calls of the expression functions
// handed whole to RyxExpression — and always answers true or false: a condition that cannot be
// evaluated answers false and its reason goes to the warning sink.
//
// UI thread only (the token cache is process-wide).

#include "base/value.h"
#include "talvoapps/src/controls/language/ryx_token_cache.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvoapps {

class ConditionEvaluator {
public:
    enum class TokenType : std::uint8_t { lparen, rparen, andOp, orOp, notOp, op, arith, atom, string, call };

    struct Token {
        TokenType type = TokenType::atom;
        std::string text;         // as written; a string's text without its quotes
        std::string variable;     // a `$`/`#` atom's name, lower-cased, without the sigil
        bool isReference = false; // a `$`/`#` atom
        bool isContains = false;  // the word "contains" in any case
        base::Value bare;         // an atom read with bare conversion (true, false, a number or the text)
    };

    /// Answers the current value of the variable with the lower-cased name, or nothing when there is
    /// no such variable (a variable holding no value answers an absent value).
    using Lookup = std::function<std::optional<base::Value>(std::string_view name)>;
    using WarningSink = std::function<void(std::string_view message)>;

    explicit ConditionEvaluator(Lookup lookup, WarningSink sink = {});

    /// A lookup over a function that answers variable notifiers (a pointer-like handle, null when
    /// there is no such variable), such as an element's variable lookup.
    template <typename VariableLookup>
    static Lookup overVariables(VariableLookup variables) {
        return [variables = std::move(variables)](std::string_view name) -> std::optional<base::Value> {
            auto variable = variables(name);
            if (!variable) return std::nullopt;
            return variable->value();
        };
    }

    /// True or false; an author's error answers false and is reported to the sink.
    bool evaluate(std::string_view text);

    /// Whether the text is written as a condition rather than as a lone (negated) reference.
    static bool isCondition(std::string_view text);

    /// The process-wide cache of condition token lists.
    static RyxTokenCache<Token>& tokenCache();

private:
    Lookup lookup_;
    WarningSink sink_;
};

} // namespace talvoapps
