#pragma once

// The symbols of an icon font: the family it names and each glyph name with its private-use code
// point (the symbol fonts name every glyph after its symbol). Reads the file with FreeType and
// touches no shared state, so any thread, and the build's table generator, may call it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace talvoapps {

struct IconFontSymbols {
    bool read = false; ///< false when the file is not a font with glyph names
    std::string family;
    std::vector<std::pair<std::string, std::uint32_t>> symbols; ///< in code point order
};

IconFontSymbols readIconFont(const std::string& path);

} // namespace talvoapps
