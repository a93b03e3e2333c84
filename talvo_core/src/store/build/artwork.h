#pragma once

// The store builds' artwork: launcher icons and banners resized to exact sizes, splash logos fitted
// into a square, and how large a logo's visible part is. Images decode and encode through a
// `base::ImageCodec` that the program's UI layer provides (`toolkit::PixbufImageCodec`);
// resizing (bicubic, premultiplied so that transparent edges do not darken) and compositing are here.

#include "base/image_codec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

using base::RgbaImage;

/// An artwork file may declare at most this many pixels; a larger one is not decoded.
inline constexpr std::size_t kMostArtworkPixels = 64'000'000;

using base::ImageCodec;

/// The width and height a PNG or JPEG header declares, or none for another format or a damaged header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> declaredImageSize(std::string_view bytes);

/// The image of the file at `path`, or none when the file cannot be read or does not decode.
std::optional<RgbaImage> readArtwork(const ImageCodec& codec, const std::string& path);

/// An image prepared for resizing (premultiplied, as floats), so that one source gives several sizes.
class ResizeSource {
public:
    explicit ResizeSource(const RgbaImage& image);
    /// The image resized to exactly `width` × `height` (aspect not kept) with bicubic
    /// interpolation; when shrinking, the kernel widens with the scale so every pixel counts.
    RgbaImage resize(int width, int height) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<float> pixels_;
};

/// `image` resized to exactly `width` × `height` (aspect not kept) with bicubic interpolation.
RgbaImage resizeBicubic(const RgbaImage& image, int width, int height);
/// `image` resized to exactly `width` × `height` (aspect not kept) with bilinear interpolation
/// between pixel centres, premultiplied when the image has any transparency.
RgbaImage resizeBilinear(const RgbaImage& image, int width, int height);
/// Blends `image` (source over) onto `canvas` with its top left corner at (x, y).
void composite(RgbaImage& canvas, const RgbaImage& image, int x, int y);

/// A banner canvas: size and the opaque colour it is filled with before the image goes in its middle.
struct ArtworkCanvas {
    int width = 0;
    int height = 0;
    std::uint32_t fill = 0; // 0xRRGGBB
};

/// PNG bytes of the image at `path` resized to `width` × `height`, centred on `canvas` when given
/// (offsets rounded down); none when the image cannot be read.
std::optional<std::string> pngBytes(const ImageCodec& codec, const std::string& path, int width, int height,
                                    const std::optional<ArtworkCanvas>& canvas = {});
/// As `pngBytes`, from an image already read.
std::string pngBytesOf(const ImageCodec& codec, const ResizeSource& image, int width, int height,
                       const std::optional<ArtworkCanvas>& canvas = {});
/// PNG bytes of a `size` × `size` square holding the whole image centred on transparent black.
std::optional<std::string> pngFitted(const ImageCodec& codec, const std::string& path, int size);
/// The side of a logo's visible part (alpha above 8) when the logo is shown at `size`, with one
/// decimal; none when nothing is visible or the artwork fills its image (more than 98 %).
std::optional<double> fittedArtworkSize(const ImageCodec& codec, const std::string& path, double size);

} // namespace talvo_core
