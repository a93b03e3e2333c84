#pragma once

// ColorManager: colour words of the markup to ARGB colours. A colour word is "primary", a hex
// colour ("#RRGGBB", "RRGGBBAA"), a red-green-blue form with an optional opacity ("255-0-0-0.5"),
// a hue or named colour with or without hyphens ("deep-orange", "rebeccapurple"), or such a name
// with a shade number ("red-500", "emerald-600"). UI thread only: the shade cache has no lock.

#include "toolkit/foundation/color.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ColorManager {
public:
    ColorManager() = delete;

    /// The colour of a word, or nothing for anything unknown (blank, malformed "#", unknown name).
    static std::optional<toolkit::Color> getColorOrNull(std::string_view word);
    /// The colour of a word; opaque black when the word is unknown.
    static toolkit::Color getColor(std::string_view word);

    /// Makes the configuration objects resolve colour words through this class.
    static void installAsConfigResolver();

    /// The colour the word "primary" names now: the one the innermost `Primary` gives, else the
    /// primary colour of the configuration in force.
    static std::uint32_t primaryNow();

    /// While it lives, the word "primary" names `argb`. A frame builds the elements of every
    /// document shown; each resolves its colour words under the primary colour its document had
    /// when the element was made. Only around code that does not suspend.
    class Primary {
    public:
        explicit Primary(std::uint32_t argb);
        ~Primary();
        Primary(const Primary&) = delete;
        Primary& operator=(const Primary&) = delete;

    private:
        std::optional<std::uint32_t> before_;
    };

private:
    /// A hue, basic or named colour for a lower-case name without hyphens; nothing when unknown.
    static std::optional<toolkit::Color> lookupColor(std::string_view name);
    /// A hue's palette shade, or a generated shade of a hue or named colour; opaque black for
    /// other names. The shade is clamped to 0..1000.
    static toolkit::Color lookupColorWithShade(std::string_view name, std::int64_t shade);
    /// The opaque colour at the shade's target lightness, mixed from `base` toward white or black.
    static toolkit::Color generateShade(toolkit::Color base, std::int64_t shade);
    /// Perceived lightness 0..1 of the red, green and blue channels.
    static double brightness(toolkit::Color color);
    /// "gray" becomes the hue "grey"; other names (not hues) have "grey" replaced by "gray".
    static std::string normalizeGray(std::string_view name);
};

} // namespace talvoapps
