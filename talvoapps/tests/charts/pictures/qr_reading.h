#pragma once

// Reads back a QR code from a painted picture with zxing, the decoder the tests use to prove that
// what was painted is a code a phone can scan.

#define ZX_USE_UTF8 1
#include "toolkit/painting/image.h"

#include <ZXing/ReadBarcode.h>

#include <optional>
#include <string>
#include <vector>

namespace talvoapps::testing {

/// The text of the QR code in `width` × `height` pixels that `pixel` answers as 0xAARRGGBB (its raw
/// bytes), or none when no code is found.
template <typename PixelAt>
std::optional<std::string> readQr(int width, int height, PixelAt pixel) {
    if (width <= 0 || height <= 0) return std::nullopt;
    std::vector<std::uint8_t> grey(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = pixel(x, y);
            grey[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t((((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
        }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    ZXing::Result result = ZXing::ReadBarcode({grey.data(), width, height, ZXing::ImageFormat::Lum}, hints);
    if (!result.isValid()) return std::nullopt;
    const ZXing::ByteArray& bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

/// The text of the QR code in a painted picture, or none.
inline std::optional<std::string> readQr(const toolkit::Image& image) {
    if (image.isNull()) return std::nullopt;
    return readQr(image.width(), image.height(), [&image](int x, int y) { return image.pixel(x, y); });
}

} // namespace talvoapps::testing
