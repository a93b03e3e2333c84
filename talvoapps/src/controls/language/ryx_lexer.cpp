#include "talvoapps/src/controls/language/ryx_lexer.h"

#include "base/ascii.h"
#include "talvoapps/src/controls/language/ryx_text.h"

namespace talvoapps {

namespace {

using RyxText::isDigit;
using RyxText::isNameStart;
using RyxText::isWordChar;

constexpr std::string_view kFunctionNames[] = {"round",  "format", "min",    "max",     "clamp",
                                               "smooth", "ease",   "append", "shuffle", "random"};
constexpr RyxFunction kFunctions[] = {RyxFunction::round,   RyxFunction::format, RyxFunction::min,  RyxFunction::max,
                                      RyxFunction::clamp,   RyxFunction::smooth, RyxFunction::ease, RyxFunction::append,
                                      RyxFunction::shuffle, RyxFunction::random};

bool isValue(const RyxLexToken& token) {
    switch (token.kind) {
    case RyxLexKind::number:
    case RyxLexKind::text:
    case RyxLexKind::reference:
    case RyxLexKind::name:
    case RyxLexKind::atom:
    case RyxLexKind::call: return true;
    case RyxLexKind::op: return token.op == RyxOp::rightParen;
    default: return false;
    }
}

} // namespace

RyxFunction RyxLexer::functionNamed(std::string_view identifier) {
    for (std::size_t i = 0; i < std::size(kFunctionNames); ++i) {
        if (base::equalsIgnoringAsciiCase(identifier, kFunctionNames[i])) return kFunctions[i];
    }
    return RyxFunction::none;
}

std::span<const std::string_view> RyxLexer::functionNames() { return kFunctionNames; }

std::size_t RyxLexer::count(std::string_view source, Options options) {
    RyxLexer lexer(source, options);
    std::size_t tokens = 0;
    for (RyxLexToken token = lexer.next(); token.kind != RyxLexKind::end && token.kind != RyxLexKind::error;
         token = lexer.next())
        ++tokens;
    return tokens;
}

RyxLexToken RyxLexer::next() {
    skipBlanks();
    if (pos_ >= source_.size()) return make(RyxLexKind::end, pos_, pos_, {});
    char c = source_[pos_];
    char following = pos_ + 1 < source_.size() ? source_[pos_ + 1] : '\0';
    switch (c) {
    case '\'':
    case '"': return quoted();
    case '&':
        if (following == '&') return operatorAt(RyxOp::andAnd, 2, "&&");
        return fail(RyxLexError::singleAmpersand, pos_, pos_ + 1, "&");
    case '|':
        if (following == '|') return operatorAt(RyxOp::orOr, 2, "||");
        return fail(RyxLexError::singlePipe, pos_, pos_ + 1, "|");
    case '!': return following == '=' ? operatorAt(RyxOp::notEqual, 2, "!=") : operatorAt(RyxOp::bang, 1, "!");
    case '=': return operatorAt(RyxOp::equal, following == '=' ? 2 : 1, "==");
    case '<': return following == '=' ? operatorAt(RyxOp::lessEqual, 2, "<=") : operatorAt(RyxOp::less, 1, "<");
    case '>': return following == '=' ? operatorAt(RyxOp::greaterEqual, 2, ">=") : operatorAt(RyxOp::greater, 1, ">");
    case '+': return operatorAt(RyxOp::plus, 1, "+");
    case '*': return operatorAt(RyxOp::times, 1, "*");
    case '/': return operatorAt(RyxOp::divide, 1, "/");
    case '%': return operatorAt(RyxOp::modulo, 1, "%");
    case '(': return operatorAt(RyxOp::leftParen, 1, "(");
    case ')': return operatorAt(RyxOp::rightParen, 1, ")");
    case ',': return operatorAt(RyxOp::comma, 1, ",");
    case '?': return operatorAt(RyxOp::question, 1, "?");
    case ':': return operatorAt(RyxOp::colon, 1, ":");
    case '[': return operatorAt(RyxOp::leftBracket, 1, "[");
    case ']': return operatorAt(RyxOp::rightBracket, 1, "]");
    case '-':
        // In a condition a "-" that follows no value is the sign of an atom ("5 > -3").
        if (options_.words == Words::split || afterValue_) return operatorAt(RyxOp::minus, 1, "-");
        return callOrAtom();
    default: break;
    }
    if (options_.words == Words::atoms) return callOrAtom();
    if (c == '$' || c == '#') return reference();
    if (isDigit(c) || c == '.') return number();
    if (isNameStart(c)) return name();
    return unexpected();
}

void RyxLexer::skipBlanks() {
    while (pos_ < source_.size()) {
        char c = source_[pos_];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++pos_;
            continue;
        }
        if (options_.blanks == Blanks::ascii) return;
        if (static_cast<unsigned char>(c) < 0x80) {
            if (c != '\v' && c != '\f') return;
            ++pos_;
            continue;
        }
        std::size_t length = 0;
        if (!RyxText::isSpace(RyxText::decode(source_, pos_, length))) return;
        pos_ += length;
    }
}

RyxLexToken RyxLexer::make(RyxLexKind kind, std::size_t begin, std::size_t end, std::string_view text) {
    RyxLexToken token;
    token.kind = kind;
    token.text = text;
    token.begin = begin;
    token.end = end;
    pos_ = end;
    afterValue_ = isValue(token);
    return token;
}

RyxLexToken RyxLexer::fail(RyxLexError error, std::size_t begin, std::size_t end, std::string_view text) {
    RyxLexToken token = make(RyxLexKind::error, begin, end, text);
    token.error = error;
    pos_ = source_.size(); // nothing is read past an error
    return token;
}

RyxLexToken RyxLexer::operatorAt(RyxOp op, std::size_t length, std::string_view spelling) {
    RyxLexToken token;
    token.kind = RyxLexKind::op;
    token.op = op;
    token.text = spelling;
    token.begin = pos_;
    token.end = pos_ + length;
    pos_ = token.end;
    afterValue_ = op == RyxOp::rightParen;
    return token;
}

RyxLexToken RyxLexer::quoted() {
    char quote = source_[pos_];
    std::size_t close = source_.find(quote, pos_ + 1);
    if (close == std::string_view::npos)
        return fail(RyxLexError::unclosedQuote, pos_, source_.size(), source_.substr(pos_, 1));
    return make(RyxLexKind::text, pos_, close + 1, source_.substr(pos_ + 1, close - pos_ - 1));
}

RyxLexToken RyxLexer::reference() {
    std::size_t end = pos_ + 1;
    if (end >= source_.size() || !isNameStart(source_[end]))
        return fail(RyxLexError::badReference, pos_, pos_ + 1, source_.substr(pos_, 1));
    while (end < source_.size() && (isWordChar(source_[end]) || source_[end] == '.')) ++end;
    return make(RyxLexKind::reference, pos_, end, source_.substr(pos_ + 1, end - pos_ - 1));
}

RyxLexToken RyxLexer::number() {
    // The longest run matching \d*\.?\d+ here; a "." that no digit follows starts no number.
    std::size_t end = pos_;
    while (end < source_.size() && isDigit(source_[end])) ++end;
    if (end + 1 < source_.size() && source_[end] == '.' && isDigit(source_[end + 1])) {
        end += 1;
        while (end < source_.size() && isDigit(source_[end])) ++end;
    }
    if (end == pos_) return unexpected();
    return make(RyxLexKind::number, pos_, end, source_.substr(pos_, end - pos_));
}

RyxLexToken RyxLexer::name() {
    std::size_t start = pos_;
    std::size_t end = start + 1;
    while (end < source_.size() && isWordChar(source_[end])) ++end;
    std::size_t stampEnd = end;
    if (end + 1 < source_.size() && source_[end] == '@' && isDigit(source_[end + 1])) {
        stampEnd = end + 1;
        while (stampEnd < source_.size() && isDigit(source_[stampEnd])) ++stampEnd;
    }
    RyxLexToken token = make(RyxLexKind::name, start, stampEnd, source_.substr(start, end - start));
    token.function = functionNamed(token.text);
    if (stampEnd > end) token.stamp = source_.substr(end + 1, stampEnd - end - 1);
    return token;
}

RyxLexToken RyxLexer::callOrAtom() {
    std::size_t start = pos_;
    if (isNameStart(source_[start])) {
        // A call of a built-in function is one token up to the parenthesis that closes it,
        // counting nested parentheses and passing over quoted texts.
        std::size_t nameEnd = start + 1;
        while (nameEnd < source_.size() && isWordChar(source_[nameEnd])) ++nameEnd;
        std::string_view name = source_.substr(start, nameEnd - start);
        std::size_t paren = RyxText::callParen(source_, nameEnd, true);
        RyxFunction function = paren == std::string_view::npos ? RyxFunction::none : functionNamed(name);
        if (function != RyxFunction::none) {
            int depth = 0;
            std::size_t k = paren;
            for (; k < source_.size(); ++k) {
                char c = source_[k];
                if (c == '\'' || c == '"') {
                    std::size_t close = source_.find(c, k + 1);
                    if (close == std::string_view::npos) {
                        k = source_.size();
                        break;
                    }
                    k = close;
                    continue;
                }
                if (c == '(') ++depth;
                else if (c == ')' && --depth == 0) break;
            }
            if (k >= source_.size()) return fail(RyxLexError::unclosedCall, start, source_.size(), name);
            RyxLexToken token = make(RyxLexKind::call, start, k + 1, source_.substr(start, k + 1 - start));
            token.function = function;
            if (nameEnd < paren && source_[nameEnd] == '@') {
                std::size_t digits = nameEnd + 1;
                while (digits < paren && isDigit(source_[digits])) ++digits;
                token.stamp = source_.substr(nameEnd + 1, digits - nameEnd - 1);
            }
            return token;
        }
    }
    // An atom: [\$#]?-?[\w.]+
    std::size_t k = start;
    if (source_[k] == '$' || source_[k] == '#') ++k;
    if (k < source_.size() && source_[k] == '-') ++k;
    std::size_t body = k;
    while (k < source_.size() && (isWordChar(source_[k]) || source_[k] == '.')) ++k;
    if (k == body) return unexpected();
    return make(RyxLexKind::atom, start, k, source_.substr(start, k - start));
}

RyxLexToken RyxLexer::unexpected() {
    std::size_t length = 0;
    RyxText::decode(source_, pos_, length);
    return fail(RyxLexError::unexpectedCharacter, pos_, pos_ + length, source_.substr(pos_, length));
}

} // namespace talvoapps
