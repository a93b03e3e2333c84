#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/ascii.h"
#include "base/utf16.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace talvoapps::RyxText {

std::string lowerAscii(std::string_view text) { return base::toLowerAscii(text); }

std::string trimmedLower(std::string_view text) { return base::toLowerAscii(trim(text)); }

std::vector<std::string_view> splitWhere(std::string_view text, bool (*separator)(char)) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && separator(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !separator(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

std::size_t callParen(std::string_view text, std::size_t nameEnd, bool allowStamp) {
    std::size_t next = nameEnd;
    if (allowStamp && next + 1 < text.size() && text[next] == '@' && isDigit(text[next + 1])) {
        ++next;
        while (next < text.size() && isDigit(text[next])) ++next;
    }
    while (next < text.size() && isBlank(text[next])) ++next;
    return next < text.size() && text[next] == '(' ? next : std::string_view::npos;
}

std::optional<CallMatch> findCall(std::string_view text, std::size_t from, std::span<const std::string_view> names,
                                  bool allowStamp) {
    // Every call has its parenthesis; most texts have none at all.
    if (text.find('(', from) == std::string_view::npos) return std::nullopt;
    // Whether the text at `at` lowers to `name`, without making the lowered copy.
    auto namedAt = [&](std::size_t at, std::string_view name) {
        if (at + name.size() > text.size()) return false;
        for (std::size_t k = 0; k < name.size(); ++k) {
            if (base::toLowerAscii(text[at + k]) != name[k]) return false;
        }
        return true;
    };
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!isNameStart(text[i]) || (i > 0 && isWordChar(text[i - 1]))) continue;
        for (std::string_view name : names) {
            if (!namedAt(i, name)) continue;
            std::size_t paren = callParen(text, i + name.size(), allowStamp);
            if (paren != std::string_view::npos) return CallMatch{i, name.size(), paren + 1};
        }
    }
    return std::nullopt;
}

int utf16Position(std::string_view text, std::size_t bytes) {
    return static_cast<int>(base::utf16Length(text.substr(0, std::min(bytes, text.size()))));
}

bool isSpace(char32_t c) { return base::isUnicodeSpace(c); }

char32_t decode(std::string_view text, std::size_t pos, std::size_t& length) {
    base::DecodedCodePoint decoded = base::decodeUtf8(text, pos);
    length = decoded.length == 0 ? 1 : decoded.length;
    return decoded.value;
}

std::string_view trim(std::string_view text) { return base::trimUnicodeSpace(text); }

namespace {

std::optional<std::int64_t> parseInt(std::string_view text) {
    bool negative = false;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    if (text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
        for (; pos < text.size(); ++pos) {
            int h = hexValue(text[pos]);
            if (h < 0 || magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
            magnitude = (magnitude << 4) | static_cast<unsigned>(h);
        }
        // A hexadecimal literal may use all 64 bits; it reads as their two's complement value.
        auto value = static_cast<std::int64_t>(magnitude);
        return negative ? wrapNeg(value) : value;
    }
    for (; pos < text.size(); ++pos) {
        if (!isDigit(text[pos])) return std::nullopt;
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseDouble(std::string_view text) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::string_view body = text.substr(pos);
    if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
    if (body == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Check the literal's shape ourselves: from_chars would also take "inf", "nan" and hex forms.
    std::size_t i = 0;
    std::size_t intDigits = 0;
    std::size_t fracDigits = 0;
    while (i < body.size() && isDigit(body[i])) ++i, ++intDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && isDigit(body[i])) ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < body.size() && isDigit(body[i])) ++i, ++expDigits;
        if (expDigits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double value = 0;
    auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as a literal reads.
        bool tiny = false;
        auto e = body.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-') tiny = true;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

bool isIntLiteral(std::string_view text) { return parseInt(text).has_value(); }

std::optional<RyxNumber> parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (auto i = parseInt(text)) return RyxNumber{true, *i, 0};
    if (auto d = parseDouble(text)) return RyxNumber{false, 0, *d};
    return std::nullopt;
}

void appendInt(std::string& out, std::int64_t value) {
    char buf[24];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

std::string doubleText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form: [-]d[.ddd]e(+|-)xx.
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    auto ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    int k = static_cast<int>(digits.size());
    int n = exponent + 1; // the decimal point sits after n digits
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(n - 1 >= 0 ? '+' : '-');
        appendInt(out, n - 1 >= 0 ? n - 1 : 1 - n);
    }
    return out;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    if (b == -1 || b == 1) return 0;
    std::int64_t r = a % b;
    if (r < 0) r = b < 0 ? wrapSub(r, b) : wrapAdd(r, b);
    return r;
}

double floorMod(double a, double b) {
    if (b == 0) return std::numeric_limits<double>::quiet_NaN();
    double r = std::fmod(a, b);
    if (r < 0) r += std::fabs(b);
    return r;
}

} // namespace talvoapps::RyxText
