#pragma once

// The one-pass evaluator behind RyxExpression, shared by its operator and function files. Failures
// inside are thrown as RyxFormatException and turned into a RyxFormatError at the public boundary.

#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class RyxFormatException : public std::exception {
public:
    explicit RyxFormatException(std::string message, int position = -1)
        : message_(std::move(message)), position_(position) {}
    const char* what() const noexcept override;
    const std::string& message() const { return message_; }
    int position() const { return position_; }

private:
    std::string message_;
    int position_;
};

class RyxExpressionEvaluator {
public:
    RyxExpressionEvaluator(std::string_view source, const std::vector<RyxExprToken>& tokens, RyxResolver resolver,
                           const RyxExpression::Options& options)
        : source_(source), tokens_(tokens), resolver_(resolver), options_(options) {}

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
    bool atOp(RyxOp op) const {
        return pos_ < tokens_.size() && tokens_[pos_].op == op && tokens_[pos_].kind == RyxTokenKind::op;
    }

    base::Value callFn(const RyxExprToken& name, std::span<const base::Value> args);
    std::string stampSeed(const RyxExprToken& name);

    std::string_view source_;
    const std::vector<RyxExprToken>& tokens_;
    RyxResolver resolver_;
    const RyxExpression::Options& options_;
    std::size_t pos_ = 0;
    int smoothCalls_ = 0; // smooth/ease calls evaluated so far
    int stampCalls_ = 0;  // random/shuffle calls that took a stamp seed so far
    int depth_ = 0;       // nesting of groups, lists, calls, prefixes and conditionals

    /// Bounds the recursion, so that deeply nested input fails instead of exhausting the stack.
    struct DepthGuard {
        explicit DepthGuard(int& depth);
        ~DepthGuard() { --depth_; }
        int& depth_;
    };
    static constexpr int kMaxDepth = 500;
};

} // namespace talvoapps
