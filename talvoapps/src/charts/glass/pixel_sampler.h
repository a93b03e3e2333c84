#pragma once

// PixelSampler: the pixels of a premultiplied ARGB image read bilinearly at logical positions of
// the area it covers, edges repeated; weights are 8-bit and two channels are blended at once. The
// glass rim and the water programs sample the page under them with it, and cut their shapes with
// `roundedInsideDistance`.

#include "toolkit/painting/image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvoapps {

/// The distance of (x, y) inside the rounded rectangle [0, w] × [0, h] with corner radius r from
/// its edge (negative outside).
inline double roundedInsideDistance(double x, double y, double w, double h, double r) {
    const double qx = std::abs(x - w / 2) - (w / 2 - r);
    const double qy = std::abs(y - h / 2) - (h / 2 - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    const double outside = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
    return -outside;
}

class PixelSampler {
public:
    /// `image` covers a `w` by `h` logical area.
    PixelSampler(const toolkit::Image& image, double w, double h)
        : data_(image.data()), stride_(image.stride()), width_(image.width()), height_(image.height()),
          sx_(static_cast<float>(image.width() / w)), sy_(static_cast<float>(image.height() / h)) {}

    std::uint32_t at(double x, double y) const {
        // In the image's pixels plus one, limited to where the edges repeat (and NaN to 0).
        const float px = std::max(0.0F, std::min(static_cast<float>(x) * sx_ + 0.5F, static_cast<float>(width_)));
        const float py = std::max(0.0F, std::min(static_cast<float>(y) * sy_ + 0.5F, static_cast<float>(height_)));
        return atFixed(static_cast<std::int32_t>(px * 256), static_cast<std::int32_t>(py * 256));
    }

    /// The same reading at a position in the image's own pixels plus one (0 lies one pixel
    /// before its left or top edge), in 1/256ths of a pixel; positions are at least 0.
    std::uint32_t atFixed(std::int32_t fx, std::int32_t fy) const {
        const int x0 = (fx >> 8) - 1, y0 = (fy >> 8) - 1;
        const auto wx = static_cast<std::uint32_t>(fx & 0xff), wy = static_cast<std::uint32_t>(fy & 0xff);
        if (x0 >= 0 && y0 >= 0 && x0 + 1 < width_ && y0 + 1 < height_) {
            const std::uint8_t* p = data_ + static_cast<std::ptrdiff_t>(y0) * stride_ + x0 * 4;
#if defined(__SSE2__)
            // The two rows' pairs as 16-bit channels, blended down and then across.
            const __m128i zero = _mm_setzero_si128();
            const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            const __m128i bottom =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride_)), zero);
            const __m128i down =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - wy))),
                                             _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(wy)))),
                               8);
            const __m128i across = _mm_srli_epi16(
                _mm_add_epi16(_mm_mullo_epi16(down, _mm_set1_epi16(static_cast<short>(256 - wx))),
                              _mm_mullo_epi16(_mm_srli_si128(down, 8), _mm_set1_epi16(static_cast<short>(wx)))),
                8);
            return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(across, across)));
#else
            std::uint32_t a, b, c, d;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + 4, 4);
            std::memcpy(&c, p + stride_, 4);
            std::memcpy(&d, p + stride_ + 4, 4);
            return mix(mix(a, b, wx), mix(c, d, wx), wy);
#endif
        }
        const int xa = std::clamp(x0, 0, width_ - 1), xb = std::clamp(x0 + 1, 0, width_ - 1);
        const int ya = std::clamp(y0, 0, height_ - 1), yb = std::clamp(y0 + 1, 0, height_ - 1);
        return mix(mix(texel(xa, ya), texel(xb, ya), wx), mix(texel(xa, yb), texel(xb, yb), wx), wy);
    }

    /// a + (b − a) × w / 256 for each channel.
    static std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
        const std::uint32_t keep = 256 - w;
        const std::uint32_t rb = ((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * w) >> 8 & 0x00ff00ffu;
        const std::uint32_t ag = (((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * w) & 0xff00ff00u;
        return rb | ag;
    }

private:
    std::uint32_t texel(int x, int y) const {
        std::uint32_t p;
        std::memcpy(&p, data_ + static_cast<std::ptrdiff_t>(y) * stride_ + x * 4, 4);
        return p;
    }

    const std::uint8_t* data_;
    int stride_, width_, height_;
    float sx_, sy_;
};

} // namespace talvoapps
