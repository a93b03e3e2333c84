#pragma once

// ImageCodec: how code without a UI layer reads and writes images. Pixels are four bytes each, rows
// top to bottom; the UI layer provides the codec (its image reader and its one PNG encoder), so the
// layers that resize or composite pictures never include it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

/// Pixels as four bytes each (red, green, blue, alpha; alpha not premultiplied), rows top to bottom.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    /// A `width` × `height` image of one colour (0xRRGGBB) and alpha.
    static RgbaImage filled(int width, int height, std::uint32_t rgb, std::uint8_t alpha);
};

/// What a PNG keeps of the pixels: all four channels, or the colour alone (alpha dropped).
enum class PngChannels { rgba, rgb };

class ImageCodec {
public:
    virtual ~ImageCodec();
    /// The image in `bytes` (PNG and JPEG at least), or none when it does not decode or declares
    /// more than `mostPixels` pixels.
    virtual std::optional<RgbaImage> decode(std::string_view bytes, std::size_t mostPixels) const = 0;
    virtual std::string encodePng(const RgbaImage& image, PngChannels channels = PngChannels::rgba) const = 0;
};

} // namespace base
