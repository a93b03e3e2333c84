/*
 * Composes store pictures in memory from an icon's PNG bytes and encodes the results as PNG again.
 * Both makers decode the icon through `StoreShots::decode`, scale it and lay it on an opaque
 * background. The feature graphic adds a title, which `fittedTitle` first reduces to characters
 * the font can draw and to the width available. `width` measures with the same glyph advances that
 * `drawText` moves by, so a title that measures as fitting is drawn within that width.
 */
#include "talvo_core/src/store/kit/store_art.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "talvo_core/src/store/build/artwork.h"
#include "talvo_core/src/store/kit/bitmap_font.h"
#include "talvo_core/src/store/kit/store_shots.h"

#include <algorithm>

namespace talvo_core {

namespace {

// The icon is centred in the height, 120 + 260 + 120 = 500, and ends at 96 + 260 = 356, which
// leaves 64 pixels before the title at 420.
constexpr int kFeatureIcon = 260;
constexpr int kFeatureIconLeft = 96;
constexpr int kFeatureIconTop = 120;

/// Draws `text` in `font` and `colour` with the line's top left corner at (x, y).
void drawText(base::RgbaImage& canvas, const BitmapFont& font, std::string_view text, int x, int y, Rgb colour) {
    const int baseline = y + font.ascent;
    for (char c : text) {
        // The cast keeps a byte above 0x7F at 128 to 255 where `char` is signed, instead of
        // extending its sign to a huge code.
        const BitmapGlyph* glyph = font.glyph(static_cast<unsigned char>(c));
        if (!glyph) continue;
        for (int row = 0; row < glyph->height; ++row) {
            const int py = baseline - glyph->top + row;
            // Rows and columns outside the canvas are skipped one by one, so a glyph that crosses
            // an edge is drawn in part.
            if (py < 0 || py >= canvas.height) continue;
            for (int column = 0; column < glyph->width; ++column) {
                const int px = x + glyph->left + column;
                if (px < 0 || px >= canvas.width) continue;
                const unsigned cover = font.coverage[glyph->offset + std::size_t(row) * glyph->width + column];
                if (cover == 0) continue;
                std::uint8_t* p = &canvas.pixels[(std::size_t(py) * std::size_t(canvas.width) + std::size_t(px)) * 4];
                // Mixes by coverage, and the 127 rounds to nearest: 200 over 101 at coverage 128
                // is 38427 / 255 = 150.69, stored as 151. Alpha is left as it is.
                p[0] = static_cast<std::uint8_t>((colour.red * cover + p[0] * (255 - cover) + 127) / 255);
                p[1] = static_cast<std::uint8_t>((colour.green * cover + p[1] * (255 - cover) + 127) / 255);
                p[2] = static_cast<std::uint8_t>((colour.blue * cover + p[2] * (255 - cover) + 127) / 255);
            }
        }
        x += glyph->advance;
    }
}

} // namespace

int StoreArt::width(const BitmapFont& font, std::string_view text) {
    int total = 0;
    for (char16_t unit : base::toUtf16(text))
        if (const BitmapGlyph* glyph = font.glyph(unit)) total += glyph->advance;
    return total;
}

// Dropping bytes outside printable ASCII removes a multi-byte character whole: "Café" becomes
// "Caf". This comes before measuring, so only drawable text takes up width.
std::string StoreArt::fittedTitle(std::string_view title) {
    std::string text;
    for (char c : title)
        if (c >= 0x20 && c <= 0x7E) text += c;
    text = std::string(base::trimAscii(text));
    const BitmapFont& font = BitmapFont::title();
    if (width(font, text) <= kTitleWidth) return text;
    while (!text.empty() && width(font, text + "...") > kTitleWidth) text.pop_back();
    // Trims blanks left at the cut, so "My App" cut after "My " ends as "My...". This can only
    // make the text narrower, so it still fits.
    return std::string(base::trimAsciiRight(text)) + "...";
}

std::string StoreArt::featureGraphic(const base::ImageCodec& codec, std::string_view iconPng, std::string_view title,
                                     std::uint32_t background, std::uint32_t textColour) {
    const base::RgbaImage icon = StoreShots::decode(codec, iconPng);
    // The mask keeps the 24 colour bits and drops anything above them; the opaque fill suits the
    // three-channel PNG at the end.
    base::RgbaImage canvas = base::RgbaImage::filled(kFeatureWidth, kFeatureHeight, background & 0xFFFFFF, 255);
    composite(canvas, resizeBilinear(icon, kFeatureIcon, kFeatureIcon), kFeatureIconLeft, kFeatureIconTop);
    const BitmapFont& font = BitmapFont::title();
    // Centres the font's line height, not the visible letters, so the baseline is the same for
    // every title.
    drawText(canvas, font, fittedTitle(title), kTitleLeft, (kFeatureHeight - font.lineHeight) / 2,
             StoreShots::rgb(textColour));
    return codec.encodePng(canvas, base::PngChannels::rgb);
}

StoreIcons StoreArt::icons(const base::ImageCodec& codec, std::string_view iconPng, std::uint32_t background) {
    const base::RgbaImage icon = StoreShots::decode(codec, iconPng);
    base::RgbaImage appStore = base::RgbaImage::filled(1024, 1024, background & 0xFFFFFF, 255);
    composite(appStore, resizeBilinear(icon, 1024, 1024), 0, 0);
    // Only the App Store icon gets the background. The second one is scaled straight from the
    // decoded icon and so keeps its transparency.
    return {codec.encodePng(appStore, base::PngChannels::rgb), codec.encodePng(resizeBilinear(icon, 512, 512))};
}

} // namespace talvo_core
