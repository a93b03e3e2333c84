/*
 * Builds single-colour RGBA images in memory and gives the codec interface its destructor.
 */
#include "base/image_codec.h"

#include <cstring>

namespace base {

ImageCodec::~ImageCodec() = default;

RgbaImage RgbaImage::filled(int width, int height, std::uint32_t rgb, std::uint8_t alpha) {
    // Each side is widened before multiplying, so the byte count isn't computed in int.
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    // With height 0 the buffer is empty, and the row loop below would write past it.
    if (image.pixels.empty()) return image;
    // One row pixel by pixel, then the others copied from it.
    const std::size_t rowBytes = std::size_t(width) * 4;
    for (std::size_t i = 0; i < rowBytes; i += 4) {
        image.pixels[i] = static_cast<std::uint8_t>(rgb >> 16);
        image.pixels[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        image.pixels[i + 2] = static_cast<std::uint8_t>(rgb);
        image.pixels[i + 3] = alpha;
    }
    for (std::size_t at = rowBytes; at < image.pixels.size(); at += rowBytes)
        std::memcpy(image.pixels.data() + at, image.pixels.data(), rowBytes);
    return image;
}

} // namespace base
