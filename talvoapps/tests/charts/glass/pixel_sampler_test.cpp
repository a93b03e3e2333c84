// The pixel sampler against a plain bilinear reading worked out in doubles, inside the picture,
// across its edges (which repeat) and far outside it, at any scale of the area it covers. Its
// 8-bit weights and two truncating blends cost up to three levels.

#include "talvoapps/src/charts/glass/pixel_sampler.h"

#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace talvoapps {
namespace {

std::uint32_t texel(const toolkit::Image& image, int x, int y) {
    x = std::clamp(x, 0, image.width() - 1);
    y = std::clamp(y, 0, image.height() - 1);
    return reinterpret_cast<const std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride())[x];
}

/// Channel `shift` of the picture read bilinearly at (x, y) of a `w` by `h` area, in doubles.
double plain(const toolkit::Image& image, double w, double h, double x, double y, int shift) {
    const double px = x * image.width() / w - 0.5, py = y * image.height() / h - 0.5;
    const double x0 = std::floor(px), y0 = std::floor(py);
    const double fx = px - x0, fy = py - y0;
    auto at = [&](double dx, double dy) {
        return static_cast<double>((texel(image, static_cast<int>(x0 + dx), static_cast<int>(y0 + dy)) >> shift) &
                                   0xffu);
    };
    return (at(0, 0) * (1 - fx) + at(1, 0) * fx) * (1 - fy) + (at(0, 1) * (1 - fx) + at(1, 1) * fx) * fy;
}

TEST(PixelSamplerTest, ReadsWithinThreeLevelsOfThePlainBilinearReading) {
    std::mt19937 random(7);
    toolkit::Image image = toolkit::Image::create(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const std::uint32_t a = random() % 256;
            auto under = [&] { return a == 0 ? 0u : static_cast<std::uint32_t>(random() % (a + 1)); };
            reinterpret_cast<std::uint32_t*>(image.data() + static_cast<std::ptrdiff_t>(y) * image.stride())[x] =
                a << 24 | under() << 16 | under() << 8 | under();
        }
    image.markDirty();
    struct Area {
        double w, h;
    };
    for (const Area area : std::vector<Area>{{37, 23}, {18.5, 11.5}, {111, 69}}) {
        const PixelSampler sampler(image, area.w, area.h);
        std::uniform_real_distribution<double> across(-0.3 * area.w, 1.3 * area.w), down(-0.3 * area.h, 1.3 * area.h);
        for (int i = 0; i < 4000; ++i) {
            const double x = across(random), y = down(random);
            const std::uint32_t read = sampler.at(x, y);
            for (int shift : {0, 8, 16, 24})
                ASSERT_LE(
                    std::abs(static_cast<double>((read >> shift) & 0xffu) - plain(image, area.w, area.h, x, y, shift)),
                    3.0)
                    << "at " << x << ", " << y << " of " << area.w << " × " << area.h << ", channel " << shift / 8;
        }
    }
}

} // namespace
} // namespace talvoapps
