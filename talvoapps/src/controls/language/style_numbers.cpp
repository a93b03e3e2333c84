#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace talvoapps::StyleNumbers {

namespace {

// Checks the decimal grammar by hand: from_chars alone would accept "inf", "nan" and hex
// forms under some formats, and never a leading "+".
bool isDecimalForm(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t intDigits = 0;
    while (i < t.size() && base::isAsciiDigit(t[i])) ++i, ++intDigits;
    std::size_t fracDigits = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && base::isAsciiDigit(t[i])) ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && base::isAsciiDigit(t[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == t.size();
}

} // namespace

std::optional<double> decimal(std::string_view text) {
    if (!isDecimalForm(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> length(std::string_view text) {
    auto value = decimal(text);
    if (!value) return std::nullopt;
    return std::clamp(*value, -kMaxLength, kMaxLength);
}

std::optional<std::int64_t> integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isNonFinite(std::string_view text) {
    std::string_view t = text;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    std::string word = base::toLowerAscii(t);
    if (word == "nan" || word == "inf" || word == "infinity") return true;
    return isDecimalForm(text) && !decimal(text);
}

bool isDigits(std::string_view text) { return base::isAsciiDigits(text); }

bool isPlainNumber(std::string_view text) {
    auto dot = text.find('.');
    if (dot == std::string_view::npos) return isDigits(text);
    return isDigits(text.substr(0, dot)) && isDigits(text.substr(dot + 1));
}

} // namespace talvoapps::StyleNumbers
