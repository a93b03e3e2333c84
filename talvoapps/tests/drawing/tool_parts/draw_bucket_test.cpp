// The bucket fill's pixel work: tolerance, the region, the grown edge under anti-aliased line art,
// and areas that are not filled.

#include "talvoapps/src/drawing/tool_parts/draw_bucket.h"

#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

std::vector<std::uint8_t> rgbaOf(const RasterImage& image) {
    return DrawPixels::straight(DrawPixels::copyAll(*image).bytes);
}

/// A black anti-aliased ring of radius 30 and width 3 about (50, 50) on a transparent 100 × 100.
std::vector<std::uint8_t> ring() {
    RasterImage image = DrawRaster::render(100, 100, [](toolkit::Canvas& canvas) {
        toolkit::Paint paint;
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = 3;
        canvas.drawCircle({50, 50}, 30, paint);
    });
    return rgbaOf(image);
}

const std::uint8_t* at(const DrawFill& fill, int x, int y) {
    return fill.rgba.data() + (std::size_t(y - fill.top) * std::size_t(fill.width) + std::size_t(x - fill.left)) * 4;
}

TEST(DrawBucket, ThresholdsBecomeTolerances) {
    const std::pair<double, int> cases[] = {{19, 48}, {0, 0}, {100, 255}, {150, 255}, {-3, 0}, {std::nan(""), 0}};
    for (auto [threshold, tolerance] : cases) EXPECT_EQ(DrawBucket::tolerance(threshold), tolerance) << threshold;
}

TEST(DrawBucket, AClosedRingFillsItsInsideAndGrowsUnderItsRim) {
    std::vector<std::uint8_t> pixels = ring();
    std::optional<DrawFill> plain = DrawBucket::pixels(pixels, 100, 100, 50, 50, 255, 0, 0, 19, {}, 0);
    ASSERT_TRUE(plain);
    // Inside the ring only, every filled pixel opaque red.
    EXPECT_GE(plain->left, 20);
    EXPECT_LE(plain->left + plain->width, 80);
    EXPECT_EQ(at(*plain, 50, 50)[0], 255);
    EXPECT_EQ(at(*plain, 50, 50)[3], 255);
    for (std::size_t i = 0; i < plain->rgba.size(); i += 4)
        if (plain->rgba[i + 3]) ASSERT_EQ(plain->rgba[i], 255);
    std::optional<DrawFill> grown = DrawBucket::pixels(pixels, 100, 100, 50, 50, 255, 0, 0, 19, {}, 3);
    ASSERT_TRUE(grown);
    EXPECT_LT(grown->left, plain->left);
    EXPECT_GT(grown->width, plain->width);
    // The rim pixels it reached take colours between the fill and the line.
    bool blended = false;
    for (std::size_t i = 0; i < grown->rgba.size(); i += 4)
        blended = blended || (grown->rgba[i + 3] == 255 && grown->rgba[i] > 0 && grown->rgba[i] < 255);
    EXPECT_TRUE(blended);
    // Outside the ring nothing is filled.
    EXPECT_LE(grown->left + grown->width, 85);
}

TEST(DrawBucket, TransparentPixelsMatchWhateverTheirColourBytes) {
    std::vector<std::uint8_t> pixels(40 * 30 * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 4 == 3) ? 0 : std::uint8_t(i * 37);
    std::optional<DrawFill> fill = DrawBucket::pixels(pixels, 40, 30, 5, 5, 0, 0, 255, 0, {}, 0);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->width, 40);
    EXPECT_EQ(fill->height, 30);
}

TEST(DrawBucket, NothingIsFilledWhereThereIsNothingToFill) {
    std::vector<std::uint8_t> red(10 * 10 * 4);
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
    EXPECT_FALSE(DrawBucket::pixels(red, 10, 10, 5, 5, 255, 0, 0, 19, {}, 3));
    EXPECT_FALSE(DrawBucket::pixels(red, 10, 10, 10, 5, 0, 0, 0, 19, {}, 3));
    EXPECT_FALSE(DrawBucket::pixels(red, 10, 10, -1, 5, 0, 0, 0, 19, {}, 3));
    EXPECT_FALSE(DrawBucket::pixels(std::span(red).first(12), 10, 10, 5, 5, 0, 0, 0, 19, {}, 3));
    // Threshold 0 takes only the exact colour.
    red[(3 * 10 + 3) * 4 + 1] = 1;
    std::optional<DrawFill> exact = DrawBucket::pixels(red, 10, 10, 3, 3, 0, 0, 0, 0, {}, 0);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->width, 1);
    EXPECT_EQ(exact->height, 1);
}

} // namespace
} // namespace talvoapps
