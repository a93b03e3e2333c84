#pragma once

// Text helpers shared by the expression and condition languages: character classes of their
// grammars, the whitespace rule of trimming, reading a text as an integer or floating-point literal,
// the shortest decimal text of a double, and wrapping integer arithmetic.

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// A number read from a text: an integer when the text is an integer literal that fits 64 bits,
/// else a double.
struct RyxNumber {
    bool isInt = false;
    std::int64_t i = 0;
    double d = 0;

    double asDouble() const { return isInt ? static_cast<double>(i) : d; }
};

namespace RyxText {

inline bool isDigit(char c) { return base::isAsciiDigit(c); }
inline bool isNameStart(char c) { return base::isAsciiLetter(c) || c == '_'; }
/// A character of \w as the grammars use it: ASCII letters, digits and "_".
inline bool isWordChar(char c) { return base::isAsciiWordChar(c); }
/// A character of a dotted name ("user.name", "form.email"): \w or ".".
inline bool isDottedNameChar(char c) { return isWordChar(c) || c == '.'; }
/// A character of \s in the grammars' call patterns.
inline bool isBlank(char c) { return base::isAsciiSpace(c); }
/// The value of a hexadecimal digit in either case, or -1.
inline int hexValue(char c) { return base::hexDigitValue(c); }

/// The runs of `text` between the characters `separator` holds for, none of them empty.
std::vector<std::string_view> splitWhere(std::string_view text, bool (*separator)(char));
/// The runs of `text` between ASCII blanks.
inline std::vector<std::string_view> words(std::string_view text) { return splitWhere(text, isBlank); }

std::string lowerAscii(std::string_view text);
/// The text without ASCII blanks around it, in lower case: how a keyword attribute is read.
std::string trimmedLower(std::string_view text);

/// For a name ending at `nameEnd`: the index of the "(" that follows it, after an optional stamp
/// ("@" and digits, when `allowStamp`) and blanks; npos when no "(" follows.
std::size_t callParen(std::string_view text, std::size_t nameEnd, bool allowStamp);

/// A call found in a text: where its name starts, the name's length and the index past its "(".
struct CallMatch {
    std::size_t start = 0;
    std::size_t nameLength = 0;
    std::size_t end = 0;
};

/// The first call at or after `from` of one of the lower-case names, in any letter case, at a word
/// boundary and followed by blanks and "(" (and, with `allowStamp`, an optional "@" and digits).
std::optional<CallMatch> findCall(std::string_view text, std::size_t from, std::span<const std::string_view> names,
                                  bool allowStamp);

/// The UTF-16 length of the first `bytes` bytes of the text.
int utf16Position(std::string_view text, std::size_t bytes);

/// Whether the code point is white space for trimming (ASCII blanks and the Unicode spaces).
bool isSpace(char32_t c);

/// Decodes one UTF-8 code point at `pos` (an invalid byte reads as U+FFFD, one byte long).
char32_t decode(std::string_view text, std::size_t pos, std::size_t& length);

/// The text without leading and trailing white space.
std::string_view trim(std::string_view text);
/// `trim` as a string of its own.
inline std::string trimmed(std::string_view text) { return std::string(trim(text)); }
/// The text up to its first line break.
inline std::string firstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }
/// The text between double quotes, as a warning names what it read.
inline std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }
/// Whether `word` is one of `words`.
template <std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}
/// Whether the text begins with one of `prefixes`.
inline bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

/// Reads a whole text (not trimmed here) as an integer literal (optional sign, decimal digits or
/// 0x and hexadecimal digits) or a floating-point literal (optional sign, digits with an optional
/// point and exponent, NaN, Infinity). Nothing when it is neither.
std::optional<RyxNumber> parse(std::string_view text);

/// Whether the text is an integer literal that fits 64 bits.
bool isIntLiteral(std::string_view text);
/// The text, blanks around it allowed, read as an integer literal that fits 64 bits, or none.
inline std::optional<std::int64_t> integer(std::string_view text) {
    std::optional<RyxNumber> number = parse(trim(text));
    if (!number || !number->isInt) return std::nullopt;
    return number->i;
}

/// The shortest decimal that reads back as the same double, with ".0" when whole, exponent form
/// below 0.000001 and from 10^21 ("1e+21", "1e-7"), and "NaN", "Infinity", "-Infinity".
std::string doubleText(double value);

/// Appends the decimal text of an integer.
void appendInt(std::string& out, std::int64_t value);

/// Two's complement arithmetic that wraps instead of overflowing.
inline std::int64_t wrapAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapSub(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapMul(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
inline std::int64_t wrapNeg(std::int64_t a) { return wrapSub(0, a); }

/// The remainder that is never negative, for a non-zero divisor; x % -1 is 0 and no division traps.
std::int64_t floorMod(std::int64_t a, std::int64_t b);
/// The floating-point remainder that is never negative; NaN for a divisor of zero.
double floorMod(double a, double b);

} // namespace RyxText

} // namespace talvoapps
