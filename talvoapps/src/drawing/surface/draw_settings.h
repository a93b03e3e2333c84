#pragma once

// DrawSettings: how a drawing surface reads its attributes: flags, lenient numbers (a number that
// is not finite counts as none), the palette and widths, the twin attributes that set tool values,
// and the kept tool settings of a surface id.

#include "talvoapps/src/drawing/documents/draw_tools.h"

#include "toolkit/foundation/color.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// A surface's attributes by name, as the tag holds them.
using DrawAttributes = std::map<std::string, std::string, std::less<>>;

class DrawSettings {
public:
    DrawSettings() = delete;

    /// At most this many palette colours and widths are kept; the rest is dropped with a warning.
    static constexpr std::size_t kMaxPalette = 64;
    static constexpr std::size_t kMaxWidths = 32;

    /// The twin attributes, in the order changes are looked for.
    static const std::vector<std::string_view>& twins();

    /// Present and empty, "true" or "1".
    static bool flag(const std::string* text);
    /// A finite decimal, blanks around it allowed; none otherwise.
    static std::optional<double> number(std::string_view text);
    /// A whole number (an integer literal, or a finite whole decimal such as "1e9"); none otherwise.
    static std::optional<std::int64_t> integer(std::string_view text);
    static const std::string* find(const DrawAttributes& attributes, std::string_view name);
    static std::optional<double> numberAt(const DrawAttributes& attributes, std::string_view name);

    struct Palette {
        std::vector<toolkit::Color> colors;
        std::vector<double> widths;
    };
    /// The palette of "colors" and the widths of "widths" (each with its default and fallback).
    static Palette palette(const DrawAttributes& attributes);
    /// Applies the named twin attributes among `names`, in the order given.
    static void applyTwins(DrawToolSettings& tools, const DrawAttributes& attributes,
                           const std::vector<std::string>& names);
    /// The 23 seed attributes and their current values.
    static std::vector<std::pair<std::string, std::optional<std::string>>> seeds(const DrawAttributes& attributes);
    /// Takes back each kept setting whose seed attributes still hold the values they were kept
    /// under; returns the pen shape to use, or none without a kept record.
    static std::optional<std::string> restore(DrawToolSettings& tools, const DrawTools* kept,
                                              const DrawAttributes& attributes);
    /// "#RRGGBB" of a colour, upper case, alpha left out.
    static std::string hex(toolkit::Color color);
};

} // namespace talvoapps
