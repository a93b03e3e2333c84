#pragma once

// Style templates: a style string that names variables ("w-$size", "bg-#card.tone") and holds
// small arithmetic in parentheses ("w-($n * 2)", "h-round($h / 3)") becomes a plain style string.
// The parenthesised groups are worked out first, innermost first, at most eight of them; then the
// remaining references are replaced by their values. A group that does not give a number stops
// the math with a "style" warning and is left as written with every group after it.
//
// UI thread only (variable reads and the warning list).

#include "talvoapps/src/controls/language/ryx_path.h"

#include <functional>
#include <string>
#include <string_view>

namespace talvoapps::RyxStyleMath {

/// Finds a variable by its lower-cased name; null when there is none.
using Lookup = std::function<RyxVariablePtr(std::string_view name)>;

inline constexpr int kMaxGroups = 8;

/// A whole number without a point; else three decimals with trailing zeros and point removed.
std::string formatStyleNumber(double number);
/// Works out up to eight math groups.
std::string evalStyleMathGroups(std::string_view style, const Lookup& lookup);
/// The math groups, then every reference replaced by its value (a missing one by nothing).
std::string resolveStyleTemplate(std::string_view style, const Lookup& lookup);

} // namespace talvoapps::RyxStyleMath
