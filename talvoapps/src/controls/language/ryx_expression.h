#pragma once

// RyxExpression: the markup expression language. One pass parses and evaluates an expression text
// over its cached token list: literals, `$`/`#` references through a resolver, arithmetic, text
// joins, comparisons, `&&`/`||`, the conditional operator, lists and the ten built-in functions.
// Evaluation never writes anything; a failure is a RyxFormatError with a message.
//
// UI thread only: the token cache and the smoother behind smooth/ease are process-wide.

#include "base/function_ref.h"
#include "base/value.h"
#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/controls/language/ryx_token_cache.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace talvoapps {

class RyxSmootherOwner;

/// The failure of an evaluation or of a direct `format` call.
struct RyxFormatError {
    std::string message;
    std::string source; // the whole expression text (the pattern for a direct `format`)
    int position = -1;  // UTF-16 code units into `source` for tokenizing failures, else -1
};

/// A value or the format error that stopped its making.
template <typename T>
class [[nodiscard]] RyxResult {
public:
    RyxResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    RyxResult(RyxFormatError error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    const RyxFormatError& error() const { return std::get<1>(data_); }

private:
    std::variant<T, RyxFormatError> data_;
};

/// Answers the value of a name read after `$` or `#` (or a bare name); none when unknown.
using RyxResolver = base::FunctionRef<base::Value(std::string_view name)>;

enum class RyxTokenKind : std::uint8_t { number, text, reference, op, name };

struct RyxExprToken {
    RyxTokenKind kind = RyxTokenKind::op;
    RyxOp op = RyxOp::none;                   // operators only
    RyxFunction function = RyxFunction::none; // names that are a function name in any case
    bool hasStamp = false;                    // names written as name@digits
    std::string text;                         // digits, text between quotes, name, operator
    std::string stamp;                        // the digits after '@'
    base::Value literal;                      // the value of a number or text token
};

class RyxExpression {
public:
    struct Options {
        const RyxResolver* bare = nullptr;         // resolves bare identifiers (row fields)
        RyxSmootherOwner* smootherOwner = nullptr; // releases smoothed values with their element
    };

    /// Tokenizes (through the cache), parses and evaluates the whole text.
    static RyxResult<base::Value> evaluate(std::string_view source, RyxResolver resolver, const Options& options);
    static RyxResult<base::Value> evaluate(std::string_view source, RyxResolver resolver) {
        return evaluate(source, resolver, Options{});
    }

    /// True for true, numbers other than zero (NaN included) and non-empty texts other than "0" and
    /// "false"; never for none, lists or maps.
    static bool truthy(const base::Value& value);

    /// Compares two values with one of == != < > <= >=; false whenever a side is none.
    static bool compare(const base::Value& left, std::string_view op, const base::Value& right);

    /// The display form: none is empty, a whole double below 10^15 shows without a fraction.
    static std::string show(const base::Value& value);

    /// The ordinary text of a value (integers decimal, doubles shortest round-trip, lists "[a, 1]").
    static std::string text(const base::Value& value);
    static void appendText(std::string& out, const base::Value& value);
    /// The same, with none written as `noneText` wherever it stands.
    static void appendText(std::string& out, const base::Value& value, std::string_view noneText);

    /// Formats a number with a pattern ("number", "fixed:2", "money:eur", "percent", "compact",
    /// "time", "+number", "-time") in a locale ("en_US" by default).
    static RyxResult<std::string> format(const base::Value& value, std::string_view pattern,
                                         std::optional<std::string_view> locale = std::nullopt);

    /// Whether the text calls one of the ten functions (any case, optionally stamped).
    static bool callsFunction(std::string_view text);

    /// The function a lower-cased identifier names, or none.
    static RyxFunction functionNamed(std::string_view identifier);

    /// The process-wide cache of expression token lists.
    static RyxTokenCache<RyxExprToken>& tokenCache();

private:
    static void appendTextAt(std::string& out, const base::Value& value, int depth, std::string_view noneText);
};

} // namespace talvoapps
