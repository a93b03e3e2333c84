#include "talvoapps/src/controls/language/condition_evaluator.h"

#include "talvoapps/src/controls/language/ryx_arithmetic.h"
#include "talvoapps/src/controls/language/ryx_expression.h"
#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace talvoapps {

/// The steps run on two stacks, one of operands and one of flags (the answers of checks), so a
/// run follows the reading of the text without reading it again.
class ConditionEvaluator::Program {
public:
    enum class Comparison : std::uint8_t { equal, notEqual, less, greater, lessEqual, greaterEqual };
    enum class Op : std::uint8_t {
        literal,    // pushes the operand `literals[a]`
        reference,  // pushes the value of `references[a]`, or a missing operand, warning `texts[b]`
        call,       // pushes the value of the call written `texts[a]`
        arithmetic, // replaces the top b + 1 operands by the value of `ops[a, a + b)` between them
        compare,    // replaces the top two operands by the flag of `comparison`
        contains,   // replaces the top two operands by whether the first contains the second
        truthy,     // replaces the top operand by whether it holds a true value
        negate,     // the top flag turned
        both,       // replaces the top two flags by both
        either,     // replaces the top two flags by either
        fail,       // reports `texts[a]` and answers false
    };
    struct Step {
        Op op = Op::fail;
        Comparison comparison = Comparison::equal;
        std::uint32_t a = 0;
        std::uint32_t b = 0;
    };

    std::string text;
    std::vector<Step> steps;
    std::vector<base::Value> literals;
    std::vector<std::string> texts; // calls as written and finished messages
    std::vector<char> ops;          // arithmetic operators, each chain's side by side
    std::vector<std::string> references;
    std::size_t operandDepth = 0; // the most operands held at once
    std::size_t flagDepth = 0;    // the most flags held at once
};

namespace {

enum class TokenType : std::uint8_t { lparen, rparen, andOp, orOp, notOp, op, arith, atom, string, call };

struct Token {
    TokenType type = TokenType::atom;
    std::string text;         // as written; a string's text without its quotes
    std::string variable;     // a `$`/`#` atom's name, lower-cased, without the sigil
    bool isReference = false; // a `$`/`#` atom
    bool isContains = false;  // the word "contains" in any case
    base::Value bare;         // an atom read with bare conversion (true, false, a number or the text)
};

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

using Comparison = ConditionEvaluator::Program::Comparison;

// A comparison operator, read once from its spelling.
Comparison comparisonOf(std::string_view op) {
    if (op == "==") return Comparison::equal;
    if (op == "!=") return Comparison::notEqual;
    if (op == "<") return Comparison::less;
    if (op == ">") return Comparison::greater;
    if (op == "<=") return Comparison::lessEqual;
    return Comparison::greaterEqual;
}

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

// Whether two values read as the same text, answered without making the texts for texts and
// booleans; nothing for other kinds.
std::optional<bool> sameText(const base::Value& a, const base::Value& b) {
    auto plain = [](const base::Value& value) -> std::optional<std::string_view> {
        if (value.isString()) return std::string_view(value.asString());
        if (value.isBool()) return value.asBool() ? std::string_view("true") : std::string_view("false");
        return std::nullopt;
    };
    const auto x = plain(a);
    const auto y = x ? plain(b) : std::nullopt;
    if (!y) return std::nullopt;
    return *x == *y;
}

bool compare(const base::Value& a, Comparison op, const base::Value& b) {
    if (op == Comparison::equal || op == Comparison::notEqual) {
        bool equal = false;
        std::optional<RyxNumber> x;
        std::optional<RyxNumber> y;
        if ((a.isNumber() || b.isNumber()) && (x = numberOf(a)) && (y = numberOf(b))) {
            bool unordered = false;
            equal = orderOf(*x, *y, unordered) == 0 && !unordered;
        } else if (auto same = sameText(a, b)) {
            equal = *same;
        } else {
            equal = a == b || conditionText(a) == conditionText(b);
        }
        return op == Comparison::equal ? equal : !equal;
    }
    bool unordered = false;
    int c = orderOf(numberOrZero(a), numberOrZero(b), unordered);
    if (unordered) return false;
    switch (op) {
    case Comparison::less: return c < 0;
    case Comparison::greater: return c > 0;
    case Comparison::lessEqual: return c <= 0;
    default: return c >= 0;
    }
}

bool contains(const base::Value& haystack, const base::Value& sought) {
    std::string needle = lowerText(conditionText(sought));
    if (haystack.isList()) {
        for (const base::Value& item : *haystack.asList()) {
            if (lowerText(conditionText(item)) == needle) return true;
        }
        return false;
    }
    return lowerText(conditionText(haystack)).find(needle) != std::string::npos;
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

using Program = ConditionEvaluator::Program;
using Op = Program::Op;

// Reads a token list into a program: a descent through the grammar that writes, in place of each
// operand it would resolve, each check it would make and each error it would meet, the step that
// does so when run. Where an error stops the reading the program ends with it, so what comes
// before it is still run (and warns) as the reading of the text would.
class ConditionCompiler {
public:
    ConditionCompiler(const std::vector<Token>& tokens, Program& program) : tokens_(tokens), program_(program) {}

    void compile() {
        if (tokens_.empty()) {
            fail("Empty condition");
            return;
        }
        try {
            parseOr();
            if (!done())
                fail("Condition \"" + program_.text + "\" has unparsed trailing input from \"" + tokens_[pos_].text +
                     "\"");
        } catch (const ConditionError& error) {
            fail(unevaluated(program_.text, error.message()));
        }
    }

    static std::string unevaluated(std::string_view text, std::string_view why) {
        return "Could not evaluate condition \"" + std::string(text) + "\": " + std::string(why);
    }

    void fail(std::string message) { emit({Op::fail, {}, text(std::move(message)), 0}); }

private:
    bool done() const { return pos_ >= tokens_.size(); }
    bool at(TokenType type) const { return pos_ < tokens_.size() && tokens_[pos_].type == type; }

    std::uint32_t text(std::string value) {
        program_.texts.push_back(std::move(value));
        return static_cast<std::uint32_t>(program_.texts.size() - 1);
    }

    // Appends the step, keeping count of what the stacks hold after it.
    void emit(Program::Step step) {
        switch (step.op) {
        case Op::literal:
        case Op::reference:
        case Op::call: ++operands_; break;
        case Op::arithmetic: operands_ -= step.b; break;
        case Op::compare:
        case Op::contains:
            operands_ -= 2;
            ++flags_;
            break;
        case Op::truthy:
            --operands_;
            ++flags_;
            break;
        case Op::both:
        case Op::either: --flags_; break;
        default: break;
        }
        program_.operandDepth = std::max(program_.operandDepth, operands_);
        program_.flagDepth = std::max(program_.flagDepth, flags_);
        program_.steps.push_back(step);
    }

    void parseOr() {
        parseAnd();
        while (at(TokenType::orOp)) {
            ++pos_;
            parseAnd();
            emit({Op::either});
        }
    }

    void parseAnd() {
        parseUnary();
        while (at(TokenType::andOp)) {
            ++pos_;
            parseUnary();
            emit({Op::both});
        }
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

    void parseUnary() {
        // Bounds the recursion, so that deeply nested input fails instead of exhausting the stack.
        if (++depth_ > kMaxDepth) throw ConditionError("Too deeply nested");
        parseUnaryInner();
        --depth_;
    }

    void parseUnaryInner() {
        if (at(TokenType::notOp)) {
            ++pos_;
            parseUnary();
            emit({Op::negate});
            return;
        }
        if (at(TokenType::lparen)) {
            std::size_t after = afterMatching(pos_);
            bool bracketedValue = after < tokens_.size() &&
                                  (tokens_[after].type == TokenType::op || tokens_[after].type == TokenType::arith ||
                                   (tokens_[after].type == TokenType::atom && tokens_[after].isContains));
            if (!bracketedValue) {
                ++pos_;
                parseOr();
                if (!at(TokenType::rparen)) throw ConditionError("Missing closing parenthesis");
                ++pos_;
                return;
            }
        }
        parseTerm();
    }

    void parseTerm() {
        const std::size_t leftStart = program_.steps.size();
        parseValue(true);
        if (at(TokenType::op)) {
            const Comparison comparison = comparisonOf(tokens_[pos_].text);
            const std::size_t rightStart = program_.steps.size();
            ++pos_;
            parseValue(false);
            if (comparison != Comparison::equal && comparison != Comparison::notEqual) {
                readAsNumber(leftStart, rightStart);
                readAsNumber(rightStart, program_.steps.size());
            }
            emit({Op::compare, comparison});
            return;
        }
        if (at(TokenType::atom) && tokens_[pos_].isContains) {
            ++pos_;
            parseValue(false);
            emit({Op::contains});
            return;
        }
        emit({Op::truthy});
    }

    // An ordering reads its operands as numbers: a literal alone in [start, end) is read once.
    void readAsNumber(std::size_t start, std::size_t end) {
        if (end != start + 1 || program_.steps[start].op != Op::literal) return;
        base::Value& literal = program_.literals[program_.steps[start].a];
        const RyxNumber number = numberOrZero(literal);
        literal = number.isInt ? base::Value(number.i) : base::Value(number.d);
    }

    [[noreturn]] void expectedValue() const {
        if (done()) throw ConditionError("Expected a value but the condition ended");
        throw ConditionError("Expected a value, got \"" + tokens_[pos_].text + "\"");
    }

    void bracketed() {
        if (++depth_ > kMaxDepth) throw ConditionError("Too deeply nested");
        // At a "(": ( value ).
        if (pos_ + 1 < tokens_.size() && tokens_[pos_ + 1].type == TokenType::arith)
            throw ConditionError("Expected a value, got \"(\"");
        ++pos_;
        parseValue(true);
        if (!at(TokenType::rparen)) throw ConditionError("Missing closing parenthesis");
        ++pos_;
        --depth_;
    }

    bool atOperandToken() const { return at(TokenType::atom) || at(TokenType::string) || at(TokenType::call); }

    // One value: an operand, a bracketed value, or a chain of them joined by arithmetic. A lone
    // operand is resolved once the reading knows no operator follows it.
    void parseValue(bool bareAlone) {
        const Token* firstToken = nullptr;
        if (at(TokenType::lparen)) bracketed();
        else if (atOperandToken()) firstToken = &tokens_[pos_++];
        else expectedValue();
        if (!at(TokenType::arith)) {
            if (firstToken) operand(*firstToken, bareAlone);
            return;
        }
        if (firstToken) operand(*firstToken, true);
        std::vector<char> ops;
        while (at(TokenType::arith)) {
            ops.push_back(tokens_[pos_].text[0]);
            ++pos_;
            if (at(TokenType::lparen)) bracketed();
            else if (atOperandToken()) operand(tokens_[pos_++], true);
            else expectedValue();
        }
        const auto first = static_cast<std::uint32_t>(program_.ops.size());
        program_.ops.insert(program_.ops.end(), ops.begin(), ops.end());
        emit({Op::arithmetic, {}, first, static_cast<std::uint32_t>(ops.size())});
    }

    void operand(const Token& token, bool bare) {
        if (token.type == TokenType::call) {
            emit({Op::call, {}, text(token.text), 0});
            return;
        }
        if (token.type != TokenType::string && token.isReference) {
            auto& names = program_.references;
            const auto slot =
                static_cast<std::uint32_t>(std::find(names.begin(), names.end(), token.variable) - names.begin());
            if (slot == names.size()) names.push_back(token.variable);
            emit({Op::reference, {}, slot, text("Variable not found in condition: " + token.text)});
            return;
        }
        program_.literals.push_back(token.type == TokenType::string || !bare ? base::Value(token.text) : token.bare);
        emit({Op::literal, {}, static_cast<std::uint32_t>(program_.literals.size() - 1), 0});
    }

    const std::vector<Token>& tokens_;
    Program& program_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    std::size_t operands_ = 0;
    std::size_t flags_ = 0;
    static constexpr int kMaxDepth = 500;
};

Program compileCondition(std::string_view text) {
    Program program;
    program.text = std::string(text);
    std::vector<Token> tokens;
    try {
        tokens = tokenize(text);
    } catch (const ConditionError& error) {
        ConditionCompiler(tokens, program).fail(ConditionCompiler::unevaluated(text, error.message()));
        return program;
    }
    ConditionCompiler(tokens, program).compile();
    return program;
}
} // namespace

ConditionEvaluator::ConditionEvaluator(Lookup lookup, WarningSink sink, SlotLookup slots)
    : lookup_(std::move(lookup)), sink_(std::move(sink)), slots_(std::move(slots)) {}

RyxTokenCache<ConditionEvaluator::Program, ConditionEvaluator::Program>& ConditionEvaluator::tokenCache() {
    static auto* cache = new RyxTokenCache<Program, Program>();
    return *cache;
}

ConditionEvaluator::ProgramPtr ConditionEvaluator::compile(std::string_view text) {
    return tokenCache().tokens(text, compileCondition);
}

const std::vector<std::string>& ConditionEvaluator::references(const Program& program) { return program.references; }

std::optional<std::string_view> ConditionEvaluator::constantFailure(const Program& program) {
    for (const Program::Step& step : program.steps) {
        if (step.op == Op::reference || step.op == Op::call || step.op == Op::arithmetic) return std::nullopt;
        if (step.op == Op::fail) return program.texts[step.a];
    }
    return std::nullopt;
}

bool ConditionEvaluator::evaluate(std::string_view text) {
    // Held for the run: a nested evaluation may evict it from the cache.
    const ProgramPtr program = compile(text);
    return evaluate(*program);
}

bool ConditionEvaluator::evaluate(const Program& program) {
    if (running_) {
        // A lookup that evaluates a condition through this evaluator gets stacks of its own.
        ConditionEvaluator nested(lookup_, sink_, slots_);
        return nested.evaluate(program);
    }
    running_ = true;
    try {
        const bool answer = run(program);
        running_ = false;
        return answer;
    } catch (const ConditionError& error) {
        running_ = false;
        if (sink_) sink_(ConditionCompiler::unevaluated(program.text, error.message()));
        return false;
    } catch (...) {
        running_ = false;
        throw;
    }
}

bool ConditionEvaluator::pushReference(const Program& program, std::size_t slot) {
    Operand& operand = operands_.emplace_back();
    if (slots_) {
        const base::Value* value = slots_(slot, operand.own);
        if (value != &operand.own) operand.held = value;
        return value != nullptr;
    }
    std::optional<base::Value> value = lookup_ ? lookup_(program.references[slot]) : std::nullopt;
    if (value) operand.own = std::move(*value);
    return value.has_value();
}

bool ConditionEvaluator::run(const Program& program) {
    operands_.clear();
    flags_.clear();
    operands_.reserve(program.operandDepth);
    flags_.reserve(program.flagDepth);
    for (const Program::Step& step : program.steps) {
        switch (step.op) {
        case Op::literal: operands_.push_back(Operand{false, &program.literals[step.a], {}}); break;
        case Op::reference:
            if (!pushReference(program, step.a)) {
                operands_.back() = Operand{true, nullptr, {}};
                if (sink_) sink_(program.texts[step.b]);
            }
            break;
        case Op::call: {
            const std::string& call = program.texts[step.a];
            auto result = RyxExpression::evaluate(call, [this](std::string_view name) -> base::Value {
                auto value = lookup_ ? lookup_(lowerAscii(name)) : std::nullopt;
                return value ? *value : base::Value();
            });
            if (!result.ok()) throw ConditionError(call + ": " + result.error().message);
            operands_.push_back(Operand{false, nullptr, std::move(result).value()});
            break;
        }
        case Op::arithmetic: {
            // A chain of parts: none when any part is missing, else products before sums, each
            // pass from the left.
            const std::size_t first = operands_.size() - step.b - 1;
            bool missing = false;
            for (std::size_t k = first; k < operands_.size(); ++k) missing = missing || operands_[k].missing;
            if (missing) {
                operands_.resize(first);
                operands_.push_back(Operand{true, nullptr, {}});
                break;
            }
            arithmetic_.assign(program.ops.begin() + step.a, program.ops.begin() + step.a + step.b);
            for (int pass = 0; pass < 2; ++pass) {
                for (std::size_t k = 0; k < arithmetic_.size();) {
                    const char op = arithmetic_[k];
                    const bool inPass = pass == 0 ? (op == '*' || op == '/' || op == '%') : (op == '+' || op == '-');
                    if (!inPass) {
                        ++k;
                        continue;
                    }
                    Operand& left = operands_[first + k];
                    left.own = arithmetic(op, left.value(), operands_[first + k + 1].value());
                    left.held = nullptr;
                    operands_.erase(operands_.begin() + static_cast<std::ptrdiff_t>(first + k + 1));
                    arithmetic_.erase(arithmetic_.begin() + static_cast<std::ptrdiff_t>(k));
                }
            }
            break;
        }
        case Op::compare:
        case Op::contains: {
            const Operand& left = operands_[operands_.size() - 2];
            const Operand& right = operands_.back();
            const bool answer = !left.missing && !right.missing &&
                                (step.op == Op::compare ? compare(left.value(), step.comparison, right.value())
                                                        : contains(left.value(), right.value()));
            operands_.pop_back();
            operands_.pop_back();
            flags_.push_back(answer);
            break;
        }
        case Op::truthy: {
            const bool answer = !operands_.back().missing && RyxExpression::truthy(operands_.back().value());
            operands_.pop_back();
            flags_.push_back(answer);
            break;
        }
        case Op::negate: flags_.back() = !flags_.back(); break;
        case Op::both:
        case Op::either: {
            const bool right = flags_.back();
            flags_.pop_back();
            flags_.back() = step.op == Op::both ? (flags_.back() && right) : (flags_.back() || right);
            break;
        }
        case Op::fail:
            if (sink_) sink_(program.texts[step.a]);
            return false;
        }
    }
    return !flags_.empty() && flags_.back();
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
