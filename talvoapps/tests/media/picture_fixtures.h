#pragma once

// Pictures made in memory for the tests of the image cache and of scaled picks: a plain PNG, and
// one whose header claims more pixels than its data holds (to test refusals before decoding).

#include "toolkit/painting/png_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvoapps::testing {

/// A PNG of `width` × `height` pixels, every byte of red, green, blue and alpha `fill`.
inline std::string pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t fill = 0x80) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, fill);
    const std::vector<std::uint8_t> png = toolkit::encodePng(rgba, width, height);
    return std::string(png.begin(), png.end());
}

/// A PNG whose header claims `width` × `height` pixels (its data is that of a 1×1 picture).
inline std::string claimingPng(std::uint32_t width, std::uint32_t height) {
    std::string png = pngOf(1, 1);
    std::string fields;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) fields += static_cast<char>((value >> shift) & 0xFF);
    png.replace(16, 8, fields);
    const std::string chunk = png.substr(12, 17); // "IHDR" and its 13 bytes
    const std::uint32_t crc = toolkit::pngCrc32("IHDR", {reinterpret_cast<const std::uint8_t*>(chunk.data()) + 4, 13});
    std::string crcBytes;
    for (int shift = 24; shift >= 0; shift -= 8) crcBytes += static_cast<char>((crc >> shift) & 0xFF);
    png.replace(29, 4, crcBytes);
    return png;
}

} // namespace talvoapps::testing
