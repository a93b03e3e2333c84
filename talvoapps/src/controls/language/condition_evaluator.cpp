#include "talvoapps/src/controls/language/condition_evaluator.h"

#include "talvoapps/src/controls/language/ryx_arithmetic.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <exception>
#include <vector>

namespace talvoapps {

namespace {

using Token = ConditionEvaluator::Token;
using TokenType = ConditionEvaluator::TokenType;

class ConditionError : public std::exception {
public:
    explicit ConditionError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

using RyxText::isBlank;
using RyxText::isWordChar;
using RyxText::lowerAscii;

std::string lowerText(std::string_view text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return lowerAscii(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// The lexer's errors in the words of the condition language.
std::string lexErrorMessage(const RyxLexToken& token) {
    switch (token.error) {
    case RyxLexError::unclosedQuote: return "Unterminated string";
    case RyxLexError::singleAmpersand: return "Single \"&\" (did you mean \"&&\"?)";
    case RyxLexError::singlePipe: return "Single \"|\" (did you mean \"||\"?)";
    case RyxLexError::unclosedCall: return "Missing ) after " + std::string(token.text) + "(";
    default: return "Unexpected character \"" + std::string(token.text) + "\"";
    }
}

// The condition token kind of an operator; none for the expression language's list and
// conditional marks, which conditions do not have.
std::optional<TokenType> operatorType(RyxOp op) {
    switch (op) {
    case RyxOp::leftParen: return TokenType::lparen;
    case RyxOp::rightParen: return TokenType::rparen;
    case RyxOp::andAnd: return TokenType::andOp;
    case RyxOp::orOr: return TokenType::orOp;
    case RyxOp::bang: return TokenType::notOp;
    case RyxOp::equal:
    case RyxOp::notEqual:
    case RyxOp::less:
    case RyxOp::lessEqual:
    case RyxOp::greater:
    case RyxOp::greaterEqual: return TokenType::op;
    case RyxOp::plus:
    case RyxOp::minus:
    case RyxOp::times:
    case RyxOp::divide:
    case RyxOp::modulo: return TokenType::arith;
    default: return std::nullopt;
    }
}

std::vector<Token> tokenize(std::string_view src) {
    std::vector<Token> tokens;
    tokens.reserve(RyxLexer::count(src, RyxLexer::kCondition));
    RyxLexer lexer(src, RyxLexer::kCondition);
    for (RyxLexToken lexed = lexer.next(); lexed.kind != RyxLexKind::end; lexed = lexer.next()) {
        if (lexed.kind == RyxLexKind::error) throw ConditionError(lexErrorMessage(lexed));
        Token token;
        token.text = std::string(lexed.text);
        switch (lexed.kind) {
        case RyxLexKind::op: {
            auto type = operatorType(lexed.op);
            if (!type) throw ConditionError("Unexpected character \"" + token.text + "\"");
            token.type = *type;
            break;
        }
        case RyxLexKind::text: token.type = TokenType::string; break;
        case RyxLexKind::call: token.type = TokenType::call; break;
        default:
            token.type = TokenType::atom;
            token.isReference = token.text[0] == '$' || token.text[0] == '#';
            if (token.isReference) token.variable = lowerAscii(token.text.substr(1));
            token.isContains = lowerAscii(token.text) == "contains";
            if (token.text == "true") token.bare = base::Value(true);
            else if (token.text == "false") token.bare = base::Value(false);
            else if (auto number = RyxText::parse(token.text))
                token.bare = number->isInt ? base::Value(number->i) : base::Value(number->d);
            else token.bare = base::Value(token.text);
            break;
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// One part; `missing` is an part that is absent as a whole (an unknown variable).
struct Resolved {
    bool missing = false;
    base::Value value;
};

std::string conditionText(const base::Value& value) {
    if (value.isNone()) return "null";
    return RyxExpression::text(value);
}

std::optional<RyxNumber> numberOf(const base::Value& value) {
    if (value.isInt()) return RyxNumber{true, value.asInt(), 0};
    if (value.isDouble()) return RyxNumber{false, 0, value.asDouble()};
    if (value.isString()) return RyxText::parse(RyxText::trim(value.asString()));
    if (value.isNone() || value.isBool()) return std::nullopt; // "null", "true" and "false" read as no number
    return RyxText::parse(RyxText::trim(conditionText(value)));
}

// A value as a number for arithmetic and ordering: its number, its text read as one, or 0.
RyxNumber numberOrZero(const base::Value& value) {
    if (value.isNone()) return RyxNumber{true, 0, 0};
    return numberOf(value).value_or(RyxNumber{true, 0, 0});
}

int orderOf(const RyxNumber& a, const RyxNumber& b, bool& unordered) {
    unordered = false;
    if (a.isInt && b.isInt) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    long double x = a.isInt ? static_cast<long double>(a.i) : a.d;
    long double y = b.isInt ? static_cast<long double>(b.i) : b.d;
    if (std::isnan(x) || std::isnan(y)) {
        unordered = true;
        return 0;
    }
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool compare(const Resolved& left, std::string_view op, const Resolved& right) {
    if (left.missing || right.missing) return false;
    const base::Value& a = left.value;
    const base::Value& b = right.value;
    if (op == "==" || op == "!=") {
        bool equal = false;
        std::optional<RyxNumber> x;
        std::optional<RyxNumber> y;
        if ((a.isNumber() || b.isNumber()) && (x = numberOf(a)) && (y = numberOf(b))) {
            bool unordered = false;
            equal = orderOf(*x, *y, unordered) == 0 && !unordered;
        } else {
            equal = a == b || conditionText(a) == conditionText(b);
        }
        return op == "==" ? equal : !equal;
    }
    bool unordered = false;
    int c = orderOf(numberOrZero(a), numberOrZero(b), unordered);
    if (unordered) return false;
    if (op == "<") return c < 0;
    if (op == ">") return c > 0;
    if (op == "<=") return c <= 0;
    return c >= 0;
}

bool contains(const Resolved& left, const Resolved& right) {
    if (left.missing || right.missing) return false;
    std::string needle = lowerText(conditionText(right.value));
    if (left.value.isList()) {
        for (const base::Value& item : *left.value.asList()) {
            if (lowerText(conditionText(item)) == needle) return true;
        }
        return false;
    }
    return lowerText(conditionText(left.value)).find(needle) != std::string::npos;
}

bool readsAsNumber(const base::Value& value) {
    if (!value.isString()) return true;
    return RyxText::parse(RyxText::trim(value.asString())).has_value();
}

base::Value arithmetic(char op, const base::Value& a, const base::Value& b) {
    if (op == '+' && ((a.isString() && !readsAsNumber(a)) || (b.isString() && !readsAsNumber(b))))
        return base::Value(RyxExpression::text(a) + RyxExpression::text(b));
    const RyxOp ryxOp = op == '+'   ? RyxOp::plus
                        : op == '-' ? RyxOp::minus
                        : op == '*' ? RyxOp::times
                        : op == '/' ? RyxOp::divide
                                    : RyxOp::modulo;
    std::optional<base::Value> value = RyxArithmetic::apply(ryxOp, numberOrZero(a), numberOrZero(b));
    if (!value) throw ConditionError("Division by zero");
    return std::move(*value);
}

class ConditionParser {
public:
    ConditionParser(const std::vector<Token>& tokens, const ConditionEvaluator::Lookup& lookup,
                    const ConditionEvaluator::WarningSink& sink)
        : tokens_(tokens), lookup_(lookup), sink_(sink) {}

    bool parseOr() {
        bool result = parseAnd();
        while (at(TokenType::orOp)) {
            ++pos_;
            bool right = parseAnd();
            result = result || right;
        }
        return result;
    }

    bool done() const { return pos_ >= tokens_.size(); }
    const Token& current() const { return tokens_[pos_]; }

private:
    bool at(TokenType type) const { return pos_ < tokens_.size() && tokens_[pos_].type == type; }

    bool parseAnd() {
        bool result = parseUnary();
        while (at(TokenType::andOp)) {
            ++pos_;
            bool right = parseUnary();
            result = result && right;
        }
        return result;
    }

    // The token index just past the parenthesis that closes the one at `open`, or the end.
    std::size_t afterMatching(std::size_t open) const {
        int depth = 0;
        for (std::size_t k = open; k < tokens_.size(); ++k) {
            if (tokens_[k].type == TokenType::lparen) ++depth;
            else if (tokens_[k].type == TokenType::rparen && --depth == 0) return k + 1;
        }
        return tokens_.size();
    }

    bool parseUnary() {
        // Bounds the recursion, so that deeply nested input fails instead of exhausting the stack.
        if (++depth_ > kMaxDepth) throw ConditionError("Too deeply nested");
        bool result = parseUnaryInner();
        --depth_;
        return result;
    }

    bool parseUnaryInner() {
        if (at(TokenType::notOp)) {
            ++pos_;
            return !parseUnary();
        }
        if (at(TokenType::lparen)) {
            std::size_t after = afterMatching(pos_);
            bool bracketedValue = after < tokens_.size() &&
                                  (tokens_[after].type == TokenType::op || tokens_[after].type == TokenType::arith ||
                                   (tokens_[after].type == TokenType::atom && tokens_[after].isContains));
            if (!bracketedValue) {
                ++pos_;
                bool inner = parseOr();
                if (!at(TokenType::rparen)) throw ConditionError("Missing closing parenthesis");
                ++pos_;
                return inner;
            }
        }
        return parseTerm();
    }

    bool parseTerm() {
        Resolved left = parseValue(true);
        if (at(TokenType::op)) {
            std::string_view op = tokens_[pos_].text;
            ++pos_;
            Resolved right = parseValue(false);
            return compare(left, op, right);
        }
        if (at(TokenType::atom) && tokens_[pos_].isContains) {
            ++pos_;
            Resolved right = parseValue(false);
            return contains(left, right);
        }
        if (left.missing) return false;
        return RyxExpression::truthy(left.value);
    }

    [[noreturn]] void expectedValue() const {
        if (done()) throw ConditionError("Expected a value but the condition ended");
        throw ConditionError("Expected a value, got \"" + tokens_[pos_].text + "\"");
    }

    Resolved bracketed() {
        if (++depth_ > kMaxDepth) throw ConditionError("Too deeply nested");
        Resolved inner = bracketedInner();
        --depth_;
        return inner;
    }

    Resolved bracketedInner() {
        // At a "(": ( value ).
        if (pos_ + 1 < tokens_.size() && tokens_[pos_ + 1].type == TokenType::arith)
            throw ConditionError("Expected a value, got \"(\"");
        ++pos_;
        Resolved inner = parseValue(true);
        if (!at(TokenType::rparen)) throw ConditionError("Missing closing parenthesis");
        ++pos_;
        return inner;
    }

    bool atOperandToken() const { return at(TokenType::atom) || at(TokenType::string) || at(TokenType::call); }

    Resolved parseValue(bool bareAlone) {
        Resolved first;
        const Token* firstToken = nullptr;
        if (at(TokenType::lparen)) {
            first = bracketed();
        } else if (atOperandToken()) {
            firstToken = &tokens_[pos_++];
        } else {
            expectedValue();
        }
        if (!at(TokenType::arith)) {
            if (firstToken) first = resolveOperand(*firstToken, bareAlone);
            return first;
        }
        if (firstToken) first = resolveOperand(*firstToken, true);
        std::vector<Resolved> resolvedParts{first};
        std::vector<char> ops;
        while (at(TokenType::arith)) {
            ops.push_back(tokens_[pos_].text[0]);
            ++pos_;
            if (at(TokenType::lparen)) resolvedParts.push_back(bracketed());
            else if (atOperandToken()) resolvedParts.push_back(resolveOperand(tokens_[pos_++], true));
            else expectedValue();
        }
        for (const Resolved& part : resolvedParts) {
            if (part.missing) return Resolved{true, {}};
        }
        std::vector<base::Value> values;
        values.reserve(resolvedParts.size());
        for (Resolved& part : resolvedParts) values.push_back(std::move(part.value));
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t k = 0; k < ops.size();) {
                char op = ops[k];
                bool inPass = pass == 0 ? (op == '*' || op == '/' || op == '%') : (op == '+' || op == '-');
                if (!inPass) {
                    ++k;
                    continue;
                }
                values[k] = arithmetic(op, values[k], values[k + 1]);
                values.erase(values.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        return Resolved{false, std::move(values.front())};
    }

    Resolved resolveOperand(const Token& token, bool bare) {
        switch (token.type) {
        case TokenType::string: return Resolved{false, base::Value(token.text)};
        case TokenType::call: {
            auto result = RyxExpression::evaluate(token.text, [this](std::string_view name) -> base::Value {
                auto value = lookup_ ? lookup_(lowerAscii(name)) : std::nullopt;
                return value ? *value : base::Value();
            });
            if (!result.ok()) throw ConditionError(token.text + ": " + result.error().message);
            return Resolved{false, std::move(result).value()};
        }
        default: break;
        }
        if (token.isReference) {
            auto value = lookup_ ? lookup_(token.variable) : std::nullopt;
            if (!value) {
                if (sink_) sink_("Variable not found in condition: " + token.text);
                return Resolved{true, {}};
            }
            return Resolved{false, std::move(*value)};
        }
        return Resolved{false, bare ? token.bare : base::Value(token.text)};
    }

    const std::vector<Token>& tokens_;
    const ConditionEvaluator::Lookup& lookup_;
    const ConditionEvaluator::WarningSink& sink_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    static constexpr int kMaxDepth = 500;
};

} // namespace

ConditionEvaluator::ConditionEvaluator(Lookup lookup, WarningSink sink)
    : lookup_(std::move(lookup)), sink_(std::move(sink)) {}

RyxTokenCache<ConditionEvaluator::Token>& ConditionEvaluator::tokenCache() {
    static auto* cache = new RyxTokenCache<ConditionEvaluator::Token>();
    return *cache;
}

bool ConditionEvaluator::evaluate(std::string_view text) {
    auto report = [&](const std::string& message) {
        if (sink_) sink_(message);
    };
    try {
        auto tokens = tokenCache().tokens(text, tokenize);
        if (tokens->empty()) {
            report("Empty condition");
            return false;
        }
        ConditionParser parser(*tokens, lookup_, sink_);
        bool answer = parser.parseOr();
        if (!parser.done()) {
            report("Condition \"" + std::string(text) + "\" has unparsed trailing input from \"" +
                   parser.current().text + "\"");
            return false;
        }
        return answer;
    } catch (const ConditionError& error) {
        report("Could not evaluate condition \"" + std::string(text) + "\": " + error.message());
        return false;
    }
}

bool ConditionEvaluator::isCondition(std::string_view text) {
    std::string_view t = RyxText::trim(text);
    // ^!?\s*[\$#][\w.]+$ is a lone reference, perhaps negated.
    std::size_t k = 0;
    if (k < t.size() && t[k] == '!') {
        ++k;
        while (k < t.size() && isBlank(t[k])) ++k;
    }
    if (k < t.size() && (t[k] == '$' || t[k] == '#')) {
        std::size_t body = ++k;
        while (k < t.size() && (isWordChar(t[k]) || t[k] == '.')) ++k;
        if (k > body && k == t.size()) return false;
    }
    for (std::string_view mark : {"&&", "||", "==", "!=", "<=", ">=", "<", ">", "("}) {
        if (t.find(mark) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace talvoapps
