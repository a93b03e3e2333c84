#pragma once

// encodePng: RGBA pixels into a PNG file in memory: 8-bit truecolour with alpha (or without it, for
// opaque pictures such as store screenshots), no interlacing, the whole image in one IDAT chunk. By default rows go
// unfiltered at zlib's default level; `PngOptions` picks a row filter and a compression level for callers that write
// many images (the store builds' artwork). The one PNG writer of the program: `Image::encodePng` and the IDE's captures
// use it.

#include "base/image_codec.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace toolkit {

/// The filter every row is written with (the PNG filter types 0 to 4; one for the whole image).
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

struct PngOptions {
    PngFilter filter = PngFilter::None;
    /// zlib's level: 0 (stored) to 9 (smallest), or -1 for its default (6).
    int level = -1;
    /// `rgb` writes truecolour without alpha: the alpha bytes of the input are dropped.
    base::PngChannels channels = base::PngChannels::rgba;
};

/// The PNG file of `width` × `height` pixels given as 4 bytes each (red, green, blue, alpha), rows
/// top to bottom without padding. Throws `base::Exception` when `rgba` holds fewer than
/// width × height × 4 bytes, or when `options.level` is outside -1 to 9.
std::vector<std::uint8_t> encodePng(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    const PngOptions& options = {});

/// The CRC-32 of PNG and zlib over the chunk type bytes followed by its data.
std::uint32_t pngCrc32(std::string_view type, std::span<const std::uint8_t> data);

} // namespace toolkit
