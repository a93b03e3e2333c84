#include "toolkit/painting/downsampled_blur.h"

#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

namespace toolkit {
namespace {

Image filled(int width, int height, const std::function<std::uint32_t(int, int)>& pixel) {
    Image image = Image::create(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.data() + std::ptrdiff_t(y) * image.stride());
        for (int x = 0; x < width; ++x) row[x] = pixel(x, y);
    }
    image.markDirty();
    return image;
}

// Premultiplied noise, half of it translucent.
Image noise(int width, int height) {
    std::uint32_t state = 12345;
    return filled(width, height, [&](int, int) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t a = (state >> 24) | 0x80;
        auto channel = [&](int shift) { return ((state >> shift) & 0xff) * a / 255; };
        return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    });
}

PixelBox whole(const Image& image) { return {0, 0, image.width(), image.height()}; }

// The sigmas of each way the blur works: the exact kernel, one-pixel cells, and larger cells.
constexpr double kSigmas[] = {0.8, 2, 4, 12, 36, 90};

TEST(DownsampledBlur, AFlatColourStaysExactlyFlat) {
    const std::uint32_t colour = 0x80402010;
    const Image image = filled(70, 50, [&](int, int) { return colour; });
    for (double sigma : kSigmas) {
        const Image blurred = DownsampledBlur::blur(image, whole(image), sigma);
        int off = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 70; ++x) off += blurred.pixel(x, y) != colour;
        EXPECT_EQ(off, 0) << "sigma " << sigma;
    }
}

TEST(DownsampledBlur, ASigmaOfZeroOrLessOrNotANumberCopies) {
    const Image image = noise(40, 30);
    for (double sigma : {0.0, -3.0, std::nan("")}) {
        EXPECT_EQ(compareImages(DownsampledBlur::blur(image, whole(image), sigma), image).differingPixels, 0) << sigma;
        // A part reaching past the image repeats its edge pixels.
        const Image part = DownsampledBlur::blur(image, {-2, 5, 10, 9}, sigma);
        EXPECT_EQ(part.pixel(0, 0), image.pixel(0, 5));
        EXPECT_EQ(part.pixel(2, 3), image.pixel(0, 8));
        EXPECT_EQ(part.pixel(11, 3), image.pixel(9, 8));
    }
}

// The share of a sampled Gaussian's weights at offsets up to `k`.
double sampledGaussBelow(int k, double sigma) {
    const int radius = int(std::ceil(sigma * 5));
    double below = 0, all = 0;
    for (int j = -radius; j <= radius; ++j) {
        const double w = std::exp(-j * j / (2 * sigma * sigma));
        all += w;
        if (j <= k) below += w;
    }
    return below / all;
}

// A black-to-white edge spreads the same way to each side, as the Gaussian does (within a few
// levels where the cells are large), and not beyond the blur's reach.
TEST(DownsampledBlur, AnEdgeSpreadsSymmetricallyLikeTheGaussian) {
    constexpr int kWidth = 800, kEdge = 400;
    const Image image = filled(kWidth, 4, [](int x, int) { return x < kEdge ? 0xff000000u : 0xffffffffu; });
    for (double sigma : kSigmas) {
        const Image blurred = DownsampledBlur::blur(image, whole(image), sigma);
        const int tolerance = sigma < 3 ? 1 : 4;
        for (int k = 0; k < kEdge; ++k) {
            const int left = int(blurred.pixel(kEdge - 1 - k, 2) & 0xff),
                      right = int(blurred.pixel(kEdge + k, 2) & 0xff);
            ASSERT_NEAR(left + right, 255, 2) << "sigma " << sigma << ", " << k << " pixels from the edge";
            const double gauss = 255 * sampledGaussBelow(k, sigma);
            ASSERT_NEAR(right, gauss, tolerance) << "sigma " << sigma << ", " << k << " pixels from the edge";
            if (k >= DownsampledBlur::reach(sigma)) {
                ASSERT_EQ(right, 255) << "sigma " << sigma;
            }
        }
        EXPECT_EQ(blurred.pixel(kEdge, 0) >> 24, 0xffu) << "opaque stays opaque";
    }
}

// Past the image's edges its edge pixels repeat: a stripe at the edge blurs as a wider one
// would, and an opaque image stays opaque to its corners.
TEST(DownsampledBlur, TheImagesEdgesClamp) {
    constexpr int kMore = 300;
    auto stripe = [](int from) { return [from](int x, int) { return x < from + 8 ? 0xffffffffu : 0xff000000u; }; };
    const Image image = filled(64, 16, stripe(0));
    const Image wider = filled(64 + kMore, 16, stripe(kMore));
    for (double sigma : kSigmas) {
        const Image blurred = DownsampledBlur::blur(image, whole(image), sigma);
        // The same cells, kMore pixels on: the grid starts there.
        const Image reference = DownsampledBlur::blur(wider, {kMore, 0, kMore + 64, 16}, sigma, kMore, 0);
        EXPECT_EQ(compareImages(blurred, reference).differingPixels, 0) << "sigma " << sigma;
        EXPECT_EQ(blurred.pixel(0, 0), reference.pixel(0, 0));
        EXPECT_GT(blurred.pixel(0, 0) & 0xff, 0x80u) << "sigma " << sigma << ": white lies past the edge";
    }
    const Image solid =
        filled(30, 20, [](int x, int y) { return 0xff000000u | std::uint32_t(x * 8) << 8 | std::uint32_t(y * 12); });
    for (double sigma : kSigmas) {
        const Image blurred = DownsampledBlur::blur(solid, whole(solid), sigma);
        EXPECT_EQ(blurred.pixel(0, 0) >> 24, 0xffu) << sigma;
        EXPECT_EQ(blurred.pixel(29, 19) >> 24, 0xffu) << sigma;
    }
}

// Bands of a frame blur their own rows apart: parts blurred with the same grid join into the
// same pixels as the whole, and every colour stays within its alpha.
TEST(DownsampledBlur, PartsOnOneGridJoinWithoutSeams) {
    const Image image = noise(200, 150);
    for (double sigma : kSigmas) {
        const Image all = DownsampledBlur::blur(image, whole(image), sigma);
        const Image top = DownsampledBlur::blur(image, {0, 0, 200, 67}, sigma);
        const Image bottom = DownsampledBlur::blur(image, {13, 67, 181, 150}, sigma);
        int seams = 0, overflows = 0;
        for (int y = 0; y < 150; ++y) {
            for (int x = 0; x < 200; ++x) {
                const std::uint32_t p = all.pixel(x, y);
                if (y < 67) seams += top.pixel(x, y) != p;
                else if (x >= 13 && x < 181) seams += bottom.pixel(x - 13, y - 67) != p;
                const std::uint32_t a = p >> 24;
                overflows += ((p >> 16) & 0xff) > a || ((p >> 8) & 0xff) > a || (p & 0xff) > a;
            }
        }
        EXPECT_EQ(seams, 0) << "sigma " << sigma;
        EXPECT_EQ(overflows, 0) << "sigma " << sigma;
    }
}

TEST(DownsampledBlur, CellsGrowWithSigmaAndReachCoversThreeSigmas) {
    struct Case {
        double sigma;
        int cell;
    };
    for (const Case& c : {Case{0, 1}, Case{2, 1}, Case{5.9, 1}, Case{6, 2}, Case{12, 4}, Case{36, 8}, Case{200, 16}}) {
        EXPECT_EQ(DownsampledBlur::cellSize(c.sigma), c.cell) << c.sigma;
        EXPECT_GE(DownsampledBlur::reach(c.sigma), int(std::ceil(3 * c.sigma))) << c.sigma;
    }
}

// A blur is reused only over the very pixels it read: a change anywhere within its reach, even
// outside the area, blurs again.
TEST(DownsampledBlur, AReusedBlurFollowsEveryPixelItReads) {
    DownsampledBlur::forgetReused();
    Image image = noise(300, 200);
    const PixelBox area{100, 60, 200, 140};
    const double sigma = 12;
    auto rows = [&] { return PixelRows{image.data(), image.width(), image.height(), image.stride()}; };
    const Image first = DownsampledBlur::blurReusing(rows(), area, sigma);
    EXPECT_EQ(compareImages(first, DownsampledBlur::blur(image, area, sigma)).differingPixels, 0);
    const Image again = DownsampledBlur::blurReusing(rows(), area, sigma);
    EXPECT_EQ(again.cairoSurface(), first.cairoSurface()) << "the same pixels: the kept blur";
    // One pixel within the reach, left of the area, turns white.
    const int x = area.left - DownsampledBlur::reach(sigma) + 2;
    reinterpret_cast<std::uint32_t*>(image.data() + std::ptrdiff_t(100) * image.stride())[x] = 0xffffffffu;
    image.markDirty();
    const Image changed = DownsampledBlur::blurReusing(rows(), area, sigma);
    EXPECT_NE(changed.cairoSurface(), first.cairoSurface());
    EXPECT_EQ(compareImages(changed, DownsampledBlur::blur(image, area, sigma)).differingPixels, 0);
    // Another grid, sigma or area is another blur.
    EXPECT_EQ(compareImages(DownsampledBlur::blurReusing(rows(), area, sigma, 3, 0),
                            DownsampledBlur::blur(image, area, sigma, 3, 0))
                  .differingPixels,
              0);
    EXPECT_EQ(compareImages(DownsampledBlur::blurReusing(rows(), area, 20), DownsampledBlur::blur(image, area, 20))
                  .differingPixels,
              0);
    DownsampledBlur::forgetReused();
}

} // namespace
} // namespace toolkit
