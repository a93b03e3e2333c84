#pragma once

// Pictures as the image cache handles them, over gdk-pixbuf: the pixel size read from the header
// (the bytes are fed in pieces and feeding stops as soon as the size is known, so an oversized
// picture is refused before its pixels are decoded), and a copy decoded at a smaller width and
// encoded as PNG.

#include "base/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct PictureSize {
    int width = 0;
    int height = 0;
};

class PictureDecode {
public:
    static constexpr std::int64_t kMaxPixels = 100'000'000;

    /// The size from the picture's header; fails for bytes no loader reads.
    static base::Result<PictureSize> size(std::string_view bytes);
    /// Fails with "the picture has W×H pixels, more than 100 megapixels" past the cap.
    static base::Status checkPixels(PictureSize size);
    /// The picture decoded at `width` (height in proportion) as PNG bytes.
    static base::Result<std::string> scaledPng(std::string_view bytes, int width);
    /// One copy per width, from one decode at the largest of them (a JPEG decoded by its DCT at the
    /// smallest eighth that is wide enough, so a 4K photo's copies decode an eighth of its pixels).
    static std::vector<base::Result<std::string>> scaledPngs(std::string_view bytes, const std::vector<int>& widths);

    /// The size within `maxWidth` × `maxHeight` (either may be none) that keeps the proportions;
    /// none when the picture fits already.
    static std::optional<PictureSize> fitted(PictureSize size, std::optional<double> maxWidth,
                                             std::optional<double> maxHeight);
    /// The picture file scaled down to fit, as a JPEG of `quality` (0..100, transparency over
    /// white) in a new, exclusively created file of `folder`; none when it fits already.
    static base::Result<std::optional<std::string>> fitJpeg(const std::string& path, std::optional<double> maxWidth,
                                                            std::optional<double> maxHeight, int quality,
                                                            const std::string& folder);
};

} // namespace talvoapps
