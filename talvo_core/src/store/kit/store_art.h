#pragma once

// Store art the program makes from the app's icon: the Google Play feature graphic (the icon and
// the app's title on a plain colour, 1024 × 500) and the two store icons (the App Store's 1024 ×
// 1024 without alpha, Google Play's 512 × 512 with it). Bytes in, bytes out: callers run these on
// a worker thread.

#include "base/image_codec.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace talvo_core {

struct BitmapFont;

struct StoreIcons {
    std::string appStore1024; ///< PNG, three channels
    std::string play512;      ///< PNG, four channels
};

class StoreArt {
public:
    static constexpr int kFeatureWidth = 1024;
    static constexpr int kFeatureHeight = 500;
    /// Where the title goes and how wide it may be.
    static constexpr int kTitleLeft = 420;
    static constexpr int kTitleWidth = 556;

    /// The feature graphic's PNG (three channels). Throws `StoreFileFormatError` "not a PNG" (or a
    /// size sentence) for an icon that cannot be read.
    static std::string featureGraphic(const base::ImageCodec& codec, std::string_view iconPng, std::string_view title,
                                      std::uint32_t background, std::uint32_t textColour);
    static StoreIcons icons(const base::ImageCodec& codec, std::string_view iconPng, std::uint32_t background);

    /// The title as drawn: printable ASCII only, trimmed, cut with "..." to fit `kTitleWidth`.
    static std::string fittedTitle(std::string_view title);
    /// The width of `text` in `font`: the advances of its UTF-16 code units (0 for one without a glyph).
    static int width(const BitmapFont& font, std::string_view text);
};

} // namespace talvo_core
