#pragma once

// IconFontTable: symbol names to code points of the icon font, read from the font's own glyph
// names (the symbol fonts name each glyph after its symbol) the first time a style is asked for.
// Only code points of the private-use areas count, so letters and digits are not symbols.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

enum class IconStyle { rounded, outlined, sharp };

class IconFontTable {
public:
    IconFontTable() = delete;

    /// The folder that holds "material-symbols-rounded.woff2" and its outlined and sharp twins.
    /// Setting it forgets the tables read so far.
    static void setFontDirectory(std::string directory);
    static const std::string& fontDirectory();
    /// Starts reading a style's table on a thread of its own (decoding the font takes about a
    /// second), so that the first lookup, which waits for it, does not read the font on the loop.
    static void preload(IconStyle style);

    /// The code point of a symbol in a style, or nothing when the font has no such symbol (or
    /// could not be read).
    static std::optional<std::uint32_t> codePoint(std::string_view name, IconStyle style);
    /// The family name the style's font registers under ("Material Symbols Rounded"…).
    static std::string familyName(IconStyle style);
    /// How many symbols the style's font names (0 when it could not be read).
    static std::size_t symbolCount(IconStyle style);
    /// Every symbol name of the style's font, sorted (empty when it could not be read).
    static std::vector<std::string> symbolNames(IconStyle style);
};

} // namespace talvoapps
