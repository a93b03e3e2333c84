#pragma once

// The symbol tables of the bundled icon fonts, read from the fonts when the program is built
// (tools/icon_table_gen), so that a start need not decode a font to name its icons. Each table
// names the size of the font file it came from; a font of another size is read itself.

#include <cstddef>
#include <cstdint>

namespace talvoapps {

struct BuiltIconSymbol {
    const char* name;
    std::uint32_t codePoint;
};

struct BuiltIconTable {
    const char* family;
    std::uintmax_t fontBytes; ///< 0 when the font was not there at build time
    const BuiltIconSymbol* symbols;
    std::size_t count;
};

/// Rounded, outlined and sharp, in the order of `IconStyle`.
extern const BuiltIconTable kBuiltIconTables[3];

} // namespace talvoapps
