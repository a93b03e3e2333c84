#pragma once

// StyleManager: the older readers of a style text that the heading and mark builders use to learn
// whether the author set a size, a weight or a text colour. They read no condition prefixes and
// no aliases.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/text_style.h"

#include <optional>
#include <string_view>

namespace talvoapps {

class StyleManager {
public:
    StyleManager() = delete;

    /// The size of the last font size token, or none.
    static std::optional<double> extractFontSize(std::string_view style);
    /// The weight of the last of "font-bold", "font-black", "font-normal", "font-weight-100" …
    /// "font-weight-900", or none.
    static std::optional<toolkit::FontWeight> extractFontWeight(std::string_view style);
    /// The colour of the rest of the first "text-…" token (a few basic names; black for any
    /// other word), or none when no token begins with "text-".
    static std::optional<toolkit::Color> extractColor(std::string_view style);
};

} // namespace talvoapps
