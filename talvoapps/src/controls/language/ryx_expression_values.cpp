#include "talvoapps/src/controls/language/ryx_expression_values.h"

#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/notifier.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace talvoapps {

namespace {

enum class NumericError { none, roundParens, parens, divisionByZero, invalid };

// A recursive-descent parser over a text without whitespace that evaluates while it parses:
//   sum     := product (("+" | "-") product)*
//   product := unary (("*" | "/" | "%") unary)*
//   unary   := ("-" | "+") unary | atom
//   atom    := number | "(" sum ")" | "round(" sum ["," sum] ")"
// Operands are real numbers throughout; the caller turns a whole result into an integer.
class NumericParser {
public:
    explicit NumericParser(std::string_view text) : text_(text) {}

    double run() {
        double value = sum();
        if (error_ == NumericError::none && pos_ < text_.size())
            fail(text_[pos_] == ')' ? NumericError::parens : NumericError::invalid);
        return value;
    }

    NumericError error() const { return error_; }

private:
    bool failed() const { return error_ != NumericError::none; }
    double fail(NumericError error) {
        if (!failed()) error_ = error;
        return 0;
    }
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

    double sum() {
        double left = product();
        while (!failed() && (at('+') || at('-'))) {
            bool plus = text_[pos_++] == '+';
            double right = product();
            left = plus ? left + right : left - right;
        }
        return left;
    }

    double product() {
        double left = unary();
        while (!failed() && (at('*') || at('/') || at('%'))) {
            char op = text_[pos_++];
            double right = unary();
            if (failed()) break;
            if (op == '*') {
                left *= right;
            } else if (right == 0) {
                return fail(NumericError::divisionByZero);
            } else {
                left = op == '/' ? left / right : RyxText::floorMod(left, right);
            }
        }
        return left;
    }

    double unary() {
        if (++depth_ > kMaxDepth) return fail(NumericError::invalid);
        double value;
        if (at('-')) {
            ++pos_;
            value = -unary();
        } else if (at('+')) {
            ++pos_;
            value = unary();
        } else {
            value = atom();
        }
        --depth_;
        return value;
    }

    double atom() {
        if (pos_ >= text_.size()) return fail(NumericError::invalid);
        if (at('(')) {
            ++pos_;
            double value = sum();
            if (failed()) return 0;
            if (!at(')')) return fail(NumericError::parens);
            ++pos_;
            return value;
        }
        if (startsRound()) return roundCall();
        return number();
    }

    bool startsRound() const { return base::startsWithIgnoringAsciiCase(text_.substr(pos_), "round("); }

    double roundCall() {
        pos_ += 6;
        double value = sum();
        if (failed()) return 0;
        int digits = 0;
        if (at(',')) {
            ++pos_;
            double written = sum();
            if (failed()) return 0;
            if (std::isfinite(written) && std::trunc(written) == written)
                digits = static_cast<int>(std::clamp(written, 0.0, 10.0));
        }
        if (!at(')')) return fail(NumericError::roundParens);
        ++pos_;
        return roundTo(value, digits);
    }

    double number() {
        std::size_t start = pos_;
        std::string_view rest = text_.substr(pos_);
        for (std::string_view word : {std::string_view("NaN"), std::string_view("Infinity")}) {
            if (rest.starts_with(word)) {
                pos_ += word.size();
                return word == "NaN" ? std::nan("") : HUGE_VAL;
            }
        }
        std::size_t digits = 0;
        while (pos_ < text_.size() && RyxText::isDigit(text_[pos_])) ++pos_, ++digits;
        if (at('.')) {
            ++pos_;
            while (pos_ < text_.size() && RyxText::isDigit(text_[pos_])) ++pos_, ++digits;
        }
        if (digits == 0) return fail(NumericError::invalid);
        if (at('e') || at('E')) {
            std::size_t mark = pos_++;
            if (at('+') || at('-')) ++pos_;
            if (pos_ < text_.size() && RyxText::isDigit(text_[pos_])) {
                while (pos_ < text_.size() && RyxText::isDigit(text_[pos_])) ++pos_;
            } else {
                pos_ = mark; // "2e" is the number 2 followed by a name
            }
        }
        double value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        auto [end, ec] = std::from_chars(first, last, value);
        if (ec == std::errc::result_out_of_range) return std::strtod(std::string(first, last).c_str(), nullptr);
        if (ec != std::errc() || end != last) return fail(NumericError::invalid);
        return value;
    }

    static double roundTo(double value, int digits) {
        if (!std::isfinite(value)) return value;
        return std::strtod(RyxValues::fixedText(value, digits).c_str(), nullptr);
    }

    static constexpr int kMaxDepth = 200;

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    NumericError error_ = NumericError::none;
};

base::Value numericValue(double value) {
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18)
        return base::Value(static_cast<std::int64_t>(value));
    return base::Value(value);
}

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// Removes every `quote`…`quote` literal; an unclosed quote stays.
std::string withoutQuoted(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == quote) {
            std::size_t close = text.find(quote, i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

} // namespace

namespace RyxValues {

RyxResult<base::Value> evaluateSimpleExpression(std::string_view text) {
    bool blanks = std::any_of(text.begin(), text.end(), RyxText::isBlank);
    std::string compact;
    if (blanks) {
        compact.reserve(text.size());
        for (char c : text) {
            if (!RyxText::isBlank(c)) compact.push_back(c);
        }
    }
    std::string_view source = blanks ? std::string_view(compact) : text;
    NumericParser parser(source);
    double value = parser.run();
    switch (parser.error()) {
    case NumericError::none: return numericValue(value);
    case NumericError::roundParens: return RyxFormatError{"Unmatched parentheses in round()", std::string(text)};
    case NumericError::parens: return RyxFormatError{"Unmatched parentheses", std::string(text)};
    case NumericError::divisionByZero: return RyxFormatError{"Division by zero", std::string(text)};
    case NumericError::invalid: break;
    }
    return RyxFormatError{"Invalid expression: " + std::string(source), std::string(text)};
}

std::optional<RyxTernary> splitTernary(std::string_view text) {
    auto blankAt = [&](std::size_t i) { return i < text.size() && RyxText::isBlank(text[i]); };
    int depth = 0;
    int open = 0;
    std::size_t question = std::string_view::npos;
    std::optional<RyxTernary> split;
    forEachUnquoted(text, [&](std::size_t i) {
        char c = text[i];
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (depth != 0 || (c != '?' && c != ':') || i == 0 || !blankAt(i - 1) || !blankAt(i + 1)) return true;
        if (c == '?') {
            if (question == std::string_view::npos) question = i;
            ++open;
            return true;
        }
        if (question == std::string_view::npos) return true;
        if (open > 1) {
            --open;
            return true;
        }
        split = RyxTernary{std::string(RyxText::trim(text.substr(0, question))),
                           std::string(RyxText::trim(text.substr(question + 1, i - question - 1))),
                           std::string(RyxText::trim(text.substr(i + 1)))};
        return false;
    });
    return split;
}

std::string_view unwrapParens(std::string_view text) {
    text = RyxText::trim(text);
    while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        int depth = 0;
        bool enclosed = true;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '(') ++depth;
            if (text[i] == ')') --depth;
            if (depth == 0) {
                enclosed = false;
                break;
            }
        }
        if (!enclosed) break;
        text = RyxText::trim(text.substr(1, text.size() - 2));
    }
    return text;
}

int matchingParenIndex(std::string_view text, std::size_t start) {
    int count = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '(') ++count;
        if (text[i] != ')') continue;
        if (count == 1) return static_cast<int>(i);
        --count;
    }
    return -1;
}

bool isArithmetic(std::string_view text) {
    std::string rest = withoutQuoted(withoutQuoted(text, '\''), '"');
    std::string bare;
    bare.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size();) {
        bool sigil = rest[i] == '$' || rest[i] == '#';
        if (sigil && i + 1 < rest.size() && (RyxText::isWordChar(rest[i + 1]) || rest[i + 1] == '.')) {
            ++i;
            while (i < rest.size() && (RyxText::isWordChar(rest[i]) || rest[i] == '.')) ++i;
            continue;
        }
        bare.push_back(rest[i++]);
    }
    for (std::size_t i = 0; i < bare.size();) {
        if (!base::isAsciiLetter(bare[i])) {
            ++i;
            continue;
        }
        // Only a lower-case word that calls something may stay: "round (" is a function name.
        std::size_t end = i;
        while (end < bare.size() && isLowerLetter(bare[end])) ++end;
        if (end == i) return false;
        std::size_t paren = end;
        while (paren < bare.size() && RyxText::isBlank(bare[paren])) ++paren;
        if (paren >= bare.size() || bare[paren] != '(') return false;
        i = paren;
    }
    return true;
}

base::Value parseTypedValue(std::string_view text) {
    base::Value value = parseRyxValue(text);
    if (value.isNumber() && numberText(value) != RyxText::trim(text)) return base::Value(text);
    return value;
}

namespace {

// The digits of |value| in fixed notation with `precision` places, or none when they do not fit.
template <std::size_t N>
std::optional<std::string_view> printFixed(std::array<char, N>& buffer, double value, int precision) {
    int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", precision, std::fabs(value));
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace

std::string fixedText(double value, int digits) {
    if (!std::isfinite(value)) return RyxText::doubleText(value);
    digits = std::clamp(digits, 0, 10);
    // Seventeen more places decide the rounding unless they read as an exact half ("5000…"),
    // which printf may have rounded to; then the exact expansion of the binary value decides.
    constexpr int kGuard = 17;
    std::array<char, 400> guarded;
    std::array<char, 1500> exact;
    auto printed = printFixed(guarded, value, digits + kGuard);
    if (printed) {
        std::string_view tail = printed->substr(printed->size() - kGuard);
        if (tail.front() == '5' && tail.find_first_not_of('0', 1) == std::string_view::npos) printed.reset();
    }
    if (!printed) printed = printFixed(exact, value, 1080);
    if (!printed) return RyxText::doubleText(value);
    std::size_t keep = printed->find('.') + (digits > 0 ? 1 + static_cast<std::size_t>(digits) : 0);
    bool up = (*printed)[keep == printed->find('.') ? keep + 1 : keep] >= '5';
    std::string text(printed->substr(0, keep));
    for (std::size_t i = text.size(); up && i > 0;) {
        --i;
        if (text[i] == '.') continue;
        if (text[i] < '9') {
            ++text[i];
            up = false;
        } else {
            text[i] = '0';
            if (i == 0) text.insert(text.begin(), '1');
        }
    }
    if (std::signbit(value) && text.find_first_not_of("0.") != std::string::npos) text.insert(text.begin(), '-');
    return text;
}

std::string numberText(const base::Value& number) {
    if (number.isInt()) {
        std::string out;
        RyxText::appendInt(out, number.asInt());
        return out;
    }
    return RyxText::doubleText(number.asDouble());
}

std::string variableText(const RyxVariablePtr& variable) {
    if (!variable || variable->value().isNone()) return {};
    return textForm(variable->value());
}

std::string textForm(const base::Value& value) {
    std::string out;
    appendTextForm(out, value);
    return out;
}

void appendTextForm(std::string& out, const base::Value& value) { RyxExpression::appendText(out, value, "null"); }

} // namespace RyxValues

} // namespace talvoapps
