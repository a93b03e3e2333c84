#pragma once

// Number readers shared by the style token parsers. A number that is not finite ("NaN",
// "Infinity", "1e999") reads as nothing, so a token or attribute carrying one counts as absent.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace talvoapps::StyleNumbers {

/// The largest length a size, spacing or gap token yields, in logical pixels; larger values are
/// clamped to it so that layout never sees astronomically large sizes.
inline constexpr double kMaxLength = 100000;
/// `value` clamped to −kMaxLength..kMaxLength.
inline double clampLength(double value) { return std::clamp(value, -kMaxLength, kMaxLength); }

/// The whole text read as a finite decimal number: optional sign, digits with an optional point
/// and exponent. Hexadecimal forms, blanks, "NaN" and "Infinity" give nothing.
std::optional<double> decimal(std::string_view text);

/// `decimal`, clamped to −kMaxLength..kMaxLength.
std::optional<double> length(std::string_view text);

/// The whole text read as a decimal integer that fits 64 bits (an optional "-" or "+" sign).
std::optional<std::int64_t> integer(std::string_view text);

/// Whether the text is a number that is not finite: "NaN", "Infinity" (any case, optional
/// sign) or a decimal too large for a double ("1e999").
bool isNonFinite(std::string_view text);

/// Whether the text is one or more ASCII digits.
bool isDigits(std::string_view text);

/// Whether the text is digits, optionally followed by "." and digits.
bool isPlainNumber(std::string_view text);

} // namespace talvoapps::StyleNumbers
