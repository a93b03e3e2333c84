#pragma once

// ConfigColors: how the configuration objects turn colour words into colours. The style system's
// colour service installs its resolver at start; until then a small stand-in answers hex values
// ("#RRGGBB", "RRGGBB", "#AARRGGBB") and the basic colour names with an optional shade suffix.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace talvoapps {

class ConfigColors {
public:
    /// A colour for a word, or nothing when the word is not a colour. ARGB.
    using Resolver = std::function<std::optional<std::uint32_t>(std::string_view word)>;

    /// Installs the resolver (an empty function puts the stand-in back).
    static void setResolver(Resolver resolver);

    static std::optional<std::uint32_t> colorOrNull(std::string_view word);
    /// The colour of a word, or `fallback` when it is not one.
    static std::uint32_t color(std::string_view word, std::uint32_t fallback = 0xFF000000);

    /// The stand-in resolver.
    static std::optional<std::uint32_t> basicColor(std::string_view word);
};

} // namespace talvoapps
