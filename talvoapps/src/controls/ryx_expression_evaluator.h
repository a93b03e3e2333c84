#pragma once

// The one-pass evaluator behind RyxExpression, shared by its operator and function files. Failures
// inside are thrown as RyxFormatException and turned into a RyxFormatError at the public boundary.

#include "talvoapps/src/controls/ryx_expression.h"
#include "talvoapps/src/controls/ryx_text.h"

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class RyxFormatException : public std::exception {
public:
    explicit RyxFormatException(std::string message, int position = -1)
        : m_message(std::move(message)), m_position(position)
    {
    }
    const char* what() const noexcept override;
    const std::string& message() const { return m_message; }
    int position() const { return m_position; }

private:
    std::string m_message;
    int m_position;
};

class RyxExpressionEvaluator {
public:
    RyxExpressionEvaluator(std::string_view source, const std::vector<RyxExprToken>& tokens, RyxResolver resolver,
                           const RyxExpression::Options& options)
        : m_source(source), m_tokens(tokens), m_resolver(resolver), m_options(options)
    {
    }

    base::Value run();

    /// The strict number reading: none 0, booleans 1 and 0, texts must read as a number.
    static RyxNumber num(const base::Value& value);
    /// The lenient reading used by comparisons: nothing when the value is no number.
    static std::optional<RyxNumber> asNumber(const base::Value& value);
    static base::Value numberValue(const RyxNumber& number);

    /// Lists made from a value: none and empty texts give nothing, a JSON array text its items.
    static std::optional<base::Value> asList(const base::Value& value);

private:
    base::Value ternary();
    base::Value orLevel();
    base::Value andLevel();
    base::Value comparison();
    base::Value sum();
    base::Value product();
    base::Value unary();
    base::Value atom();
    void skipBranch();
    bool atOp(RyxOp op) const { return m_pos < m_tokens.size() && m_tokens[m_pos].op == op && m_tokens[m_pos].kind == RyxTokenKind::op; }

    base::Value callFn(const RyxExprToken& name, std::span<const base::Value> args);
    std::string stampSeed(const RyxExprToken& name);

    std::string_view m_source;
    const std::vector<RyxExprToken>& m_tokens;
    RyxResolver m_resolver;
    const RyxExpression::Options& m_options;
    std::size_t m_pos = 0;
    int m_smoothCalls = 0;   // smooth/ease calls evaluated so far
    int m_stampCalls = 0;    // random/shuffle calls that took a stamp seed so far
    int m_depth = 0;         // nesting of groups, lists, calls, prefixes and conditionals

    /// Bounds the recursion, so that deeply nested input fails instead of exhausting the stack.
    struct DepthGuard {
        explicit DepthGuard(int& depth);
        ~DepthGuard() { --m_depth; }
        int& m_depth;
    };
    static constexpr int kMaxDepth = 500;
};

} // namespace talvoapps
