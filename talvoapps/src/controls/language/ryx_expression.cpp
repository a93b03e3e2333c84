#include "talvoapps/src/controls/language/ryx_expression.h"

#include "talvoapps/src/controls/language/ryx_arithmetic.h"
#include "talvoapps/src/controls/language/ryx_expression_evaluator.h"

#include <cmath>
#include <limits>

namespace talvoapps {

const char* RyxFormatException::what() const noexcept { return message_.c_str(); }

namespace {

[[noreturn]] void failAt(std::string_view source, std::size_t pos, std::string message) {
    throw RyxFormatException(std::move(message), RyxText::utf16Position(source, pos));
}

// The lexer's errors in the words of the expression language.
std::string expressionLexError(const RyxLexToken& token) {
    switch (token.error) {
    case RyxLexError::unclosedQuote: return "Unclosed quote";
    case RyxLexError::badReference: return "Bad reference";
    default: return "Unexpected \"" + std::string(token.text) + "\"";
    }
}

std::vector<RyxExprToken> tokenizeExpression(std::string_view src) {
    std::vector<RyxExprToken> tokens;
    tokens.reserve(RyxLexer::count(src, RyxLexer::kExpression));
    RyxLexer lexer(src, RyxLexer::kExpression);
    for (RyxLexToken lexed = lexer.next(); lexed.kind != RyxLexKind::end; lexed = lexer.next()) {
        RyxExprToken token;
        token.text = std::string(lexed.text);
        switch (lexed.kind) {
        case RyxLexKind::error: failAt(src, lexed.begin, expressionLexError(lexed));
        case RyxLexKind::number:
            token.kind = RyxTokenKind::number;
            token.literal = RyxExpressionEvaluator::numberValue(RyxText::parse(token.text).value_or(RyxNumber{}));
            break;
        case RyxLexKind::text:
            token.kind = RyxTokenKind::text;
            token.literal = base::Value(token.text);
            break;
        case RyxLexKind::reference: token.kind = RyxTokenKind::reference; break;
        case RyxLexKind::name:
            token.kind = RyxTokenKind::name;
            token.function = lexed.function;
            token.hasStamp = !lexed.stamp.empty();
            token.stamp = std::string(lexed.stamp);
            break;
        default:
            token.kind = RyxTokenKind::op;
            token.op = lexed.op;
            break;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool isComparison(RyxOp op) {
    return op == RyxOp::equal || op == RyxOp::notEqual || op == RyxOp::less || op == RyxOp::greater ||
           op == RyxOp::lessEqual || op == RyxOp::greaterEqual;
}

// Exact comparison of two numbers read from values: integers compare as integers, a mix compares
// without losing the integer's precision.
int compareNumbers(const RyxNumber& a, const RyxNumber& b, bool& unordered) {
    unordered = false;
    if (a.isInt && b.isInt) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    double x = a.asDouble();
    double y = b.asDouble();
    if (std::isnan(x) || std::isnan(y)) {
        unordered = true;
        return 0;
    }
    if (a.isInt != b.isInt) {
        // One integer and one double: when the double is whole and in range, compare as integers.
        const RyxNumber& integer = a.isInt ? a : b;
        double other = a.isInt ? y : x;
        if (std::trunc(other) == other && other >= -9223372036854775808.0 && other < 9223372036854775808.0) {
            auto o = static_cast<std::int64_t>(other);
            int r = integer.i < o ? -1 : (integer.i > o ? 1 : 0);
            return a.isInt ? r : -r;
        }
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool compareOp(const base::Value& left, RyxOp op, const base::Value& right) {
    if (left.isNone() || right.isNone()) return false;
    if (op == RyxOp::equal || op == RyxOp::notEqual) {
        bool equal = false;
        std::optional<RyxNumber> a;
        std::optional<RyxNumber> b;
        if ((left.isNumber() || right.isNumber()) && (a = RyxExpressionEvaluator::asNumber(left)) &&
            (b = RyxExpressionEvaluator::asNumber(right))) {
            bool unordered = false;
            equal = compareNumbers(*a, *b, unordered) == 0 && !unordered;
        } else {
            equal = left == right || RyxExpression::text(left) == RyxExpression::text(right);
        }
        return op == RyxOp::equal ? equal : !equal;
    }
    RyxNumber a = RyxExpressionEvaluator::asNumber(left).value_or(RyxNumber{true, 0, 0});
    RyxNumber b = RyxExpressionEvaluator::asNumber(right).value_or(RyxNumber{true, 0, 0});
    bool unordered = false;
    int c = compareNumbers(a, b, unordered);
    if (unordered) return false;
    switch (op) {
    case RyxOp::less: return c < 0;
    case RyxOp::greater: return c > 0;
    case RyxOp::lessEqual: return c <= 0;
    case RyxOp::greaterEqual: return c >= 0;
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Number and list readings

base::Value RyxExpressionEvaluator::numberValue(const RyxNumber& number) {
    return number.isInt ? base::Value(number.i) : base::Value(number.d);
}

std::optional<RyxNumber> RyxExpressionEvaluator::asNumber(const base::Value& value) {
    if (value.isInt()) return RyxNumber{true, value.asInt(), 0};
    if (value.isDouble()) return RyxNumber{false, 0, value.asDouble()};
    if (value.isString()) return RyxText::parse(RyxText::trim(value.asString()));
    std::string text = RyxExpression::text(value);
    return RyxText::parse(RyxText::trim(text));
}

RyxNumber RyxExpressionEvaluator::num(const base::Value& value) {
    if (value.isNone()) return RyxNumber{true, 0, 0};
    if (value.isBool()) return RyxNumber{true, value.asBool() ? 1 : 0, 0};
    if (auto number = asNumber(value)) return *number;
    throw RyxFormatException("\"" + RyxExpression::text(value) + "\" is not a number");
}

// ---------------------------------------------------------------------------------------------
// The grammar, loosest to tightest

base::Value RyxExpressionEvaluator::run() {
    base::Value result = ternary();
    if (pos_ < tokens_.size()) throw RyxFormatException("Unexpected \"" + tokens_[pos_].text + "\"");
    return result;
}

RyxExpressionEvaluator::DepthGuard::DepthGuard(int& depth) : depth_(depth) {
    if (++depth_ > kMaxDepth) {
        --depth_;
        throw RyxFormatException("Too deeply nested");
    }
}

base::Value RyxExpressionEvaluator::ternary() {
    DepthGuard guard(depth_);
    base::Value condition = orLevel();
    if (!atOp(RyxOp::question)) return condition;
    ++pos_;
    base::Value result;
    if (RyxExpression::truthy(condition)) {
        result = ternary();
        if (!atOp(RyxOp::colon)) throw RyxFormatException("Missing : after ?");
        ++pos_;
        skipBranch();
    } else {
        skipBranch();
        if (!atOp(RyxOp::colon)) throw RyxFormatException("Missing : after ?");
        ++pos_;
        result = ternary();
    }
    return result;
}

// Passes over a branch that is not taken without evaluating it, stopping before the token that
// ends it.
void RyxExpressionEvaluator::skipBranch() {
    int depth = 0;
    int waitingColons = 0;
    for (; pos_ < tokens_.size(); ++pos_) {
        const RyxExprToken& token = tokens_[pos_];
        if (token.kind != RyxTokenKind::op) continue;
        switch (token.op) {
        case RyxOp::leftParen:
        case RyxOp::leftBracket: ++depth; break;
        case RyxOp::rightParen:
        case RyxOp::rightBracket:
            if (depth == 0) return;
            --depth;
            break;
        case RyxOp::comma:
            if (depth == 0) return;
            break;
        case RyxOp::question:
            if (depth == 0) ++waitingColons;
            break;
        case RyxOp::colon:
            if (depth == 0) {
                if (waitingColons == 0) return;
                --waitingColons;
            }
            break;
        default: break;
        }
    }
}

base::Value RyxExpressionEvaluator::orLevel() {
    base::Value left = andLevel();
    while (atOp(RyxOp::orOr)) {
        ++pos_;
        base::Value right = andLevel();
        bool either = RyxExpression::truthy(left) || RyxExpression::truthy(right);
        left = base::Value(either);
    }
    return left;
}

base::Value RyxExpressionEvaluator::andLevel() {
    base::Value left = comparison();
    while (atOp(RyxOp::andAnd)) {
        ++pos_;
        base::Value right = comparison();
        bool both = RyxExpression::truthy(left) && RyxExpression::truthy(right);
        left = base::Value(both);
    }
    return left;
}

base::Value RyxExpressionEvaluator::comparison() {
    base::Value left = sum();
    if (pos_ >= tokens_.size() || tokens_[pos_].kind != RyxTokenKind::op || !isComparison(tokens_[pos_].op))
        return left;
    RyxOp op = tokens_[pos_].op;
    ++pos_;
    base::Value right = sum();
    return base::Value(compareOp(left, op, right));
}

base::Value RyxExpressionEvaluator::sum() {
    base::Value left = product();
    while (atOp(RyxOp::plus) || atOp(RyxOp::minus)) {
        bool plus = tokens_[pos_].op == RyxOp::plus;
        ++pos_;
        base::Value right = product();
        if (plus && (left.isString() || right.isString())) {
            std::string joined = RyxExpression::show(left);
            joined += RyxExpression::show(right);
            left = base::Value(std::move(joined));
            continue;
        }
        left = *RyxArithmetic::apply(plus ? RyxOp::plus : RyxOp::minus, num(left), num(right));
    }
    return left;
}

base::Value RyxExpressionEvaluator::product() {
    base::Value left = unary();
    while (atOp(RyxOp::times) || atOp(RyxOp::divide) || atOp(RyxOp::modulo)) {
        RyxOp op = tokens_[pos_].op;
        ++pos_;
        base::Value right = unary();
        std::optional<base::Value> value = RyxArithmetic::apply(op, num(left), num(right));
        if (!value) throw RyxFormatException("Division by zero");
        left = std::move(*value);
    }
    return left;
}

base::Value RyxExpressionEvaluator::unary() {
    DepthGuard guard(depth_);
    if (atOp(RyxOp::minus)) {
        ++pos_;
        RyxNumber n = num(unary());
        return n.isInt ? base::Value(RyxText::wrapNeg(n.i)) : base::Value(-n.d);
    }
    if (atOp(RyxOp::bang)) {
        ++pos_;
        return base::Value(!RyxExpression::truthy(unary()));
    }
    return atom();
}

base::Value RyxExpressionEvaluator::atom() {
    if (pos_ >= tokens_.size()) throw RyxFormatException("Unexpected end");
    const RyxExprToken& token = tokens_[pos_++];
    switch (token.kind) {
    case RyxTokenKind::number:
    case RyxTokenKind::text: return token.literal;
    case RyxTokenKind::reference: return resolver_(token.text);
    case RyxTokenKind::name: {
        if (token.function != RyxFunction::none && atOp(RyxOp::leftParen)) {
            ++pos_;
            // Most calls take at most three arguments; those stay on the stack.
            base::Value inlineArgs[4];
            std::vector<base::Value> moreArgs;
            std::size_t count = 0;
            auto add = [&](base::Value value) {
                if (count < 4 && moreArgs.empty()) {
                    inlineArgs[count++] = std::move(value);
                    return;
                }
                if (moreArgs.empty())
                    moreArgs.assign(std::make_move_iterator(inlineArgs), std::make_move_iterator(inlineArgs + count));
                moreArgs.push_back(std::move(value));
                ++count;
            };
            if (!atOp(RyxOp::rightParen)) {
                while (true) {
                    add(ternary());
                    if (!atOp(RyxOp::comma)) break;
                    ++pos_;
                }
            }
            if (!atOp(RyxOp::rightParen)) throw RyxFormatException("Missing )");
            ++pos_;
            std::span<const base::Value> args = moreArgs.empty() ? std::span<const base::Value>(inlineArgs, count)
                                                                 : std::span<const base::Value>(moreArgs);
            return callFn(token, args);
        }
        if (token.text == "true") return base::Value(true);
        if (token.text == "false") return base::Value(false);
        if (options_.bare) return (*options_.bare)(token.text);
        throw RyxFormatException("Unknown name \"" + token.text + "\"");
    }
    case RyxTokenKind::op: break;
    }
    if (token.op == RyxOp::leftParen) {
        base::Value inner = ternary();
        if (!atOp(RyxOp::rightParen)) throw RyxFormatException("Missing )");
        ++pos_;
        return inner;
    }
    if (token.op == RyxOp::leftBracket) {
        std::vector<base::Value> items;
        if (!atOp(RyxOp::rightBracket)) {
            while (true) {
                items.push_back(ternary());
                if (!atOp(RyxOp::comma)) break;
                ++pos_;
            }
        }
        if (!atOp(RyxOp::rightBracket)) throw RyxFormatException("Missing ]");
        ++pos_;
        return base::Value::list(std::move(items));
    }
    throw RyxFormatException("Unexpected \"" + token.text + "\"");
}

// ---------------------------------------------------------------------------------------------
// Public entry points

RyxTokenCache<RyxExprToken>& RyxExpression::tokenCache() {
    static auto* cache = new RyxTokenCache<RyxExprToken>();
    return *cache;
}

RyxResult<base::Value> RyxExpression::evaluate(std::string_view source, RyxResolver resolver, const Options& options) {
    try {
        auto tokens = tokenCache().tokens(source, tokenizeExpression);
        RyxExpressionEvaluator evaluator(source, *tokens, resolver, options);
        return evaluator.run();
    } catch (const RyxFormatException& failure) {
        return RyxFormatError{failure.message(), std::string(source), failure.position()};
    }
}

RyxFunction RyxExpression::functionNamed(std::string_view identifier) { return RyxLexer::functionNamed(identifier); }

bool RyxExpression::callsFunction(std::string_view text) {
    return RyxText::findCall(text, 0, RyxLexer::functionNames(), true).has_value();
}

bool RyxExpression::truthy(const base::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isInt()) return value.asInt() != 0;
    if (value.isDouble()) return value.asDouble() != 0;
    if (value.isString()) {
        std::string_view text = value.asString();
        return !text.empty() && text != "0" && text != "false";
    }
    return false;
}

bool RyxExpression::compare(const base::Value& left, std::string_view op, const base::Value& right) {
    RyxOp code = op == "==" || op == "=" ? RyxOp::equal
                 : op == "!="            ? RyxOp::notEqual
                 : op == "<"             ? RyxOp::less
                 : op == ">"             ? RyxOp::greater
                 : op == "<="            ? RyxOp::lessEqual
                 : op == ">="            ? RyxOp::greaterEqual
                                         : RyxOp::none;
    return compareOp(left, code, right);
}

std::string RyxExpression::show(const base::Value& value) {
    if (value.isNone()) return {};
    if (value.isDouble()) {
        double d = value.asDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) {
            std::string out;
            RyxText::appendInt(out, static_cast<std::int64_t>(d));
            return out;
        }
    }
    return text(value);
}

std::string RyxExpression::text(const base::Value& value) {
    std::string out;
    appendText(out, value);
    return out;
}

void RyxExpression::appendText(std::string& out, const base::Value& value) { appendTextAt(out, value, 0, {}); }

void RyxExpression::appendText(std::string& out, const base::Value& value, std::string_view noneText) {
    appendTextAt(out, value, 0, noneText);
}

// Lists and maps are shared handles, so a value can reach itself; nesting this deep is written
// as "…" rather than followed.
constexpr int kMaxTextDepth = 100;

void RyxExpression::appendTextAt(std::string& out, const base::Value& value, int depth, std::string_view noneText) {
    if (value.isNone()) {
        out += noneText;
        return;
    }
    if (value.isString()) {
        out += value.asString();
        return;
    }
    if (value.isBool()) {
        out += value.asBool() ? "true" : "false";
        return;
    }
    if (value.isInt()) {
        RyxText::appendInt(out, value.asInt());
        return;
    }
    if (value.isDouble()) {
        out += RyxText::doubleText(value.asDouble());
        return;
    }
    if ((value.isList() || value.isMap()) && depth >= kMaxTextDepth) {
        out += "…";
        return;
    }
    if (value.isList()) {
        out.push_back('[');
        bool first = true;
        for (const base::Value& item : *value.asList()) {
            if (!first) out += ", ";
            first = false;
            appendTextAt(out, item, depth + 1, noneText);
        }
        out.push_back(']');
        return;
    }
    if (value.isMap()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, item] : *value.asMap()) {
            if (!first) out += ", ";
            first = false;
            out += key;
            out += ": ";
            appendTextAt(out, item, depth + 1, noneText);
        }
        out.push_back('}');
    }
}

} // namespace talvoapps
