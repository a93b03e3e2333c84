#pragma once

// The bitmap font the store art draws titles in: Liberation Sans (metric-compatible with Arial) at
// 48 pixels, the printable ASCII characters only, baked at build time into 8-bit coverage maps.

#include <cstddef>
#include <string_view>

namespace talvo_core {

struct BitmapGlyph {
    int advance; ///< pixels to the next glyph's origin
    int left;    ///< from the origin to the bitmap's left edge
    int top;     ///< from the baseline up to the bitmap's top row
    int width;
    int height;
    std::size_t offset; ///< of its coverage, `width` × `height` bytes, in the font's coverage
};

struct BitmapFont {
    int lineHeight; ///< pixels
    int ascent;     ///< pixels from a line's top to its baseline
    int first;      ///< code of the first glyph
    int count;      ///< glyphs
    const BitmapGlyph* glyphs;
    const unsigned char* coverage;

    /// The glyph of `code`, or none outside the font.
    const BitmapGlyph* glyph(char32_t code) const {
        if (code < static_cast<char32_t>(first) || code >= static_cast<char32_t>(first + count)) return nullptr;
        return &glyphs[code - first];
    }

    /// The 48-pixel title font.
    static const BitmapFont& title();
};

} // namespace talvo_core
