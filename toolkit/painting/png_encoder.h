#pragma once

// encodePng: RGBA pixels into a PNG file in memory, in the format's simplest form: 8-bit truecolour
// with alpha, no filtering, no interlacing, the whole image in one IDAT chunk. The one PNG writer of
// the program: `Image::encodePng` and the IDE's captures use it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace toolkit {

/// The PNG file of `width` × `height` pixels given as 4 bytes each (red, green, blue, alpha), rows
/// top to bottom without padding. Throws `base::Exception` when `rgba` holds fewer than
/// width × height × 4 bytes.
std::vector<std::uint8_t> encodePng(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

/// The CRC-32 of PNG and zlib over the chunk type bytes followed by its data.
std::uint32_t pngCrc32(std::string_view type, std::span<const std::uint8_t> data);

} // namespace toolkit
