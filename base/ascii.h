#pragma once

// ASCII-only text helpers (case, white space, trimming, splitting) for protocol and file-format
// texts, keywords, attribute values and paths. Text that a person reads or writes needs the
// Unicode-aware helpers instead. Prefixes and suffixes are `std::string_view::starts_with` and
// `ends_with`.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace base {

constexpr char toLowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string toLowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = toLowerAscii(c);
    return lower;
}

constexpr char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string toUpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = toUpperAscii(c);
    return upper;
}

/// Whether every byte of `text` is ASCII: one pass without branches (the bits of every byte
/// together), eight bytes at a time outside constant evaluation.
constexpr bool isAscii(std::string_view text) {
    std::size_t i = 0;
    std::uint64_t bits = 0;
    if (!std::is_constant_evaluated()) {
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            bits |= word;
        }
    }
    for (; i < text.size(); ++i) bits |= static_cast<unsigned char>(text[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// A character of \w in ASCII: letters, digits and "_".
constexpr bool isAsciiWordChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '_'; }
/// Whether `text` is one or more ASCII digits.
constexpr bool isAsciiDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return isAsciiDigit(c); });
}

/// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// ASCII white space: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// HTML white space: as ASCII white space, without the vertical tab.
constexpr bool isHtmlSpace(char c) { return isAsciiSpace(c) && c != '\v'; }

/// `text` without its leading ASCII white space.
constexpr std::string_view trimAsciiLeft(std::string_view text) {
    // A loop over one character class: a search for any of a set tests the whole set per character.
    std::size_t start = 0;
    while (start < text.size() && isAsciiSpace(text[start])) ++start;
    return text.substr(start);
}

/// `text` without its trailing ASCII white space.
constexpr std::string_view trimAsciiRight(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isAsciiSpace(text[end - 1])) --end;
    return text.substr(0, end);
}

/// `text` without leading and trailing ASCII white space (the Unicode spaces stay).
constexpr std::string_view trimAscii(std::string_view text) { return trimAsciiLeft(trimAsciiRight(text)); }

namespace detail {

/// The parts of `text` between the separators `next` finds (the index of the first in the rest, or npos).
template <typename Next>
std::vector<std::string_view> splitAtEach(std::string_view text, Next next) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = next(text);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

} // namespace detail

/// The parts of `text` between the `separator` bytes, empty parts kept: n separators give n + 1
/// parts, and an empty text one empty part. The views point into `text`.
inline std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    return detail::splitAtEach(text, [separator](std::string_view rest) { return rest.find(separator); });
}

/// As `splitAt` above, at every byte that is one of `separators`.
inline std::vector<std::string_view> splitAt(std::string_view text, std::string_view separators) {
    return detail::splitAtEach(text, [separators](std::string_view rest) { return rest.find_first_of(separators); });
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return toLowerAscii(x) == toLowerAscii(y); });
}

constexpr bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace base
