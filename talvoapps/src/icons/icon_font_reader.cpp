/*
 * Opens a font with FreeType, walks its character map and collects named private-use glyphs; a
 * failure returns with read still false.
 */
#include "talvoapps/src/icons/icon_font_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace talvoapps {

namespace {

// The private-use area of the basic plane, then planes 15 and 16.
bool isPrivateUse(FT_ULong c) { return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFD); }

} // namespace

IconFontSymbols readIconFont(const std::string& path) {
    IconFontSymbols font;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return font;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || !FT_HAS_GLYPH_NAMES(face)) {
        // A face that opened but has no glyph names still has to be released, and before its
        // library.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return font;
    }
    font.read = true;
    if (face->family_name) font.family = face->family_name;
    FT_UInt glyph = 0;
    // FreeType walks the map in ascending code points and sets glyph to 0 at the end, which gives
    // symbols their order.
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
        if (!isPrivateUse(c)) continue;
        char name[128] = {};
        if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0 || name[0] == 0) continue;
        // A glyph name cannot begin with a digit, so the font writes "_10k" for the symbol 10k.
        const char* symbol = name[0] == '_' && name[1] >= '0' && name[1] <= '9' ? name + 1 : name;
        font.symbols.emplace_back(symbol, std::uint32_t(c));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return font;
}

} // namespace talvoapps
