/*
 * Checks the artwork helpers that turn an app's icon or logo into the images a store build needs,
 * and the two small parsers beside them. Pictures are painted in memory, encoded to PNG and
 * written to a temporary folder, since the scaling helpers take a file path. Their PNG output is
 * decoded again and single pixels are compared just inside and just outside the expected edges,
 * which pins the rounding of sizes and offsets. Compositing and resizing are tested on raw pixels
 * without a file, and the header and URL scheme checks take plain strings.
 */
#include "talvo_core/src/store/build/artwork.h"

#include "talvo_core/src/store/build/android_store_build.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::composite;
using talvo_core::RgbaImage;
using talvo_core::testing::TempFolder;
using toolkit::PixbufImageCodec;

// One codec serves every test here, both to make the input files and to read the results back.
const PixbufImageCodec kCodec;

// Packs the four bytes as 0xRRGGBBAA, so opaque orange reads 0xff8000ff. The index is not checked:
// x and y must lie inside the image.
std::uint32_t rgbaAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A failed decode is recorded but does not stop the test; it yields an empty image. Callers
// therefore assert the width and height before they read a pixel.
RgbaImage decoded(const std::string& png) {
    std::optional<RgbaImage> image = kCodec.decode(png, talvo_core::kMostArtworkPixels);
    EXPECT_TRUE(image.has_value());
    return image.value_or(RgbaImage{});
}

/// A `width` × `height` transparent image with an opaque block from (x, y) of `w` × `h`.
std::string logo(const TempFolder& folder, int width, int height, int x, int y, int w, int h) {
    // The colour is 0xRRGGBB and the alpha a separate argument, so this canvas is black with alpha
    // 0.
    RgbaImage image = RgbaImage::filled(width, height, 0x000000, 0);
    composite(image, RgbaImage::filled(w, h, 0x2060c0, 255), x, y);
    // Each call writes the same file name, so a returned path shows the newest logo. Use it before
    // calling again with the same folder.
    return folder.write("logo.png", kCodec.encodePng(image));
}

TEST(Artwork, TheBannerCentresTheIconOnDarkGrey) {
    TempFolder folder;
    std::string icon = folder.write("icon.png", kCodec.encodePng(RgbaImage::filled(512, 512, 0xff8000, 255)));
    // The 144 pixel icon leaves (320 - 144) / 2 = 88 columns on each side and (180 - 144) / 2 = 18
    // rows above and below. It covers x 88 to 231 and y 18 to 161, and the pixels below test both
    // sides of those edges.
    std::optional<std::string> png =
        talvo_core::pngBytes(kCodec, icon, 144, 144, talvo_core::ArtworkCanvas{320, 180, 0x111111});
    ASSERT_TRUE(png);
    RgbaImage banner = decoded(*png);
    ASSERT_EQ(banner.width, 320);
    ASSERT_EQ(banner.height, 180);
    EXPECT_EQ(rgbaAt(banner, 0, 0), 0x111111ffu);
    EXPECT_EQ(rgbaAt(banner, 87, 18), 0x111111ffu);
    EXPECT_EQ(rgbaAt(banner, 88, 17), 0x111111ffu);
    EXPECT_EQ(rgbaAt(banner, 88, 18), 0xff8000ffu);
    EXPECT_EQ(rgbaAt(banner, 231, 161), 0xff8000ffu);
    EXPECT_EQ(rgbaAt(banner, 232, 161), 0x111111ffu);
    EXPECT_EQ(rgbaAt(banner, 231, 162), 0x111111ffu);
}

TEST(Artwork, FittedKeepsTheWholeImageInTheSquare) {
    TempFolder folder;
    std::string wide = folder.write("wide.png", kCodec.encodePng(RgbaImage::filled(200, 100, 0x00ff00, 255)));
    // 200 × 100 scaled into 90 gives 90 × 45. The 45 spare rows split as 22 above and 23 below, so
    // the picture fills rows 22 to 66 and rows 21 and 67 stay transparent.
    std::optional<std::string> png = talvo_core::pngFitted(kCodec, wide, 90);
    ASSERT_TRUE(png);
    RgbaImage square = decoded(*png);
    ASSERT_EQ(square.width, 90);
    ASSERT_EQ(square.height, 90);
    EXPECT_EQ(rgbaAt(square, 45, 21), 0u);
    EXPECT_EQ(rgbaAt(square, 0, 22), 0x00ff00ffu);
    EXPECT_EQ(rgbaAt(square, 89, 66), 0x00ff00ffu);
    EXPECT_EQ(rgbaAt(square, 45, 67), 0u);
}

TEST(Artwork, FittedArtworkSizeOfTheVisiblePart) {
    TempFolder folder;
    // The longer side of the visible block is 60 of 100 pixels, and 120 × 60 / 100 = 72. A logo
    // without a transparent border, or with nothing visible at all, gives no size.
    EXPECT_EQ(talvo_core::fittedArtworkSize(kCodec, logo(folder, 100, 100, 20, 30, 60, 40), 120), 72.0);
    EXPECT_EQ(talvo_core::fittedArtworkSize(kCodec, logo(folder, 100, 100, 0, 0, 100, 100), 120), std::nullopt);
    EXPECT_EQ(talvo_core::fittedArtworkSize(kCodec, logo(folder, 100, 100, 0, 0, 0, 0), 120), std::nullopt);
}

TEST(Artwork, UnreadableImagesGiveNone) {
    TempFolder folder;
    std::string text = folder.write("icon.png", "not an image");
    EXPECT_EQ(talvo_core::pngBytes(kCodec, text, 48, 48), std::nullopt);
    EXPECT_EQ(talvo_core::pngBytes(kCodec, folder / "missing.png", 48, 48), std::nullopt);
    EXPECT_EQ(talvo_core::pngFitted(kCodec, text, 48), std::nullopt);
    EXPECT_EQ(talvo_core::fittedArtworkSize(kCodec, text, 48), std::nullopt);
}

TEST(Artwork, ResizingKeepsTransparentEdgesClean) {
    // A white square on transparent black: premultiplied resizing never darkens the edge.
    RgbaImage image = RgbaImage::filled(64, 64, 0x000000, 0);
    composite(image, RgbaImage::filled(32, 32, 0xffffff, 255), 16, 16);
    RgbaImage small = talvo_core::resizeBicubic(image, 20, 20);
    // Pixels with alpha 0 are skipped because their colour cannot be seen. Checking red is enough,
    // as the square is white and the three channels are treated alike.
    for (std::size_t i = 0; i < small.pixels.size(); i += 4)
        if (small.pixels[i + 3] > 0) {
            EXPECT_EQ(small.pixels[i], 255) << i / 4;
        }
}

TEST(Artwork, CompositeBlendsEachPixelWhereverThePictureLands) {
    // One row of a picture: opaque runs, a clear pixel and a half-covering one, placed so that it
    // hangs over each edge of the canvas and into none.
    RgbaImage picture{5, 2, {}};
    // The fourth pixel has alpha 128. Over grey 0x40 it gives 64 × 127 / 255 ≈ 32 (0x20) for red
    // and green, and 128 + 32 = 160 (0xa0) for blue, which is halfBlue below.
    const std::uint32_t row[] = {0xff0000ff, 0x00ff00ff, 0x00000000, 0x0000ff80, 0xffffffff};
    for (int y = 0; y < 2; ++y)
        for (std::uint32_t pixel : row)
            for (int shift : {24, 16, 8, 0}) picture.pixels.push_back(static_cast<std::uint8_t>(pixel >> shift));
    const std::uint32_t grey = 0x404040ff, halfBlue = 0x2020a0ffu;
    struct Case {
        int x, y;
        std::vector<std::uint32_t> top; // the canvas's first row after
    };
    // At x = -2 the first two pixels fall off the left. At (3, -1) the last two fall off the right
    // and the picture's second row lands on the canvas's first. The last three places touch an
    // edge from outside, where an off-by-one would write a pixel or leave the buffer.
    const Case cases[] = {
        {0, 0, {0xff0000ff, 0x00ff00ff, grey, halfBlue, 0xffffffff, grey}},
        {-2, 0, {grey, halfBlue, 0xffffffff, grey, grey, grey}},
        {3, -1, {grey, grey, grey, 0xff0000ff, 0x00ff00ff, grey}},
        {-5, 0, {grey, grey, grey, grey, grey, grey}},
        {6, 0, {grey, grey, grey, grey, grey, grey}},
        {0, 2, {grey, grey, grey, grey, grey, grey}},
    };
    for (const Case& c : cases) {
        RgbaImage canvas = RgbaImage::filled(6, 2, 0x404040, 255);
        composite(canvas, picture, c.x, c.y);
        std::vector<std::uint32_t> top;
        for (int x = 0; x < 6; ++x) top.push_back(rgbaAt(canvas, x, 0));
        EXPECT_EQ(top, c.top) << c.x << "," << c.y;
        // The second row: the picture's second row, the same as its first, or untouched where the
        // picture ends above it.
        std::vector<std::uint32_t> bottom;
        for (int x = 0; x < 6; ++x) bottom.push_back(rgbaAt(canvas, x, 1));
        EXPECT_EQ(bottom, c.y == 0 ? c.top : std::vector<std::uint32_t>(6, grey)) << c.x << "," << c.y;
    }
}

TEST(Artwork, TheDeclaredSizeOfAHeader) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    std::string png = kCodec.encodePng(RgbaImage::filled(3, 2, 0, 255));
    EXPECT_EQ(talvo_core::declaredImageSize(png), (Size{3, 2}));
    // A JPEG's start-of-frame after an application segment: height 0x0102, width 0x0304.
    const unsigned char frame[] = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 'a',  'b',  0xff,
                                   0xc0, 0x00, 0x11, 0x08, 0x01, 0x02, 0x03, 0x04, 0x03};
    // The length is passed because the bytes contain zeros, which would end a C string early. The
    // application segment's length of 4 counts its own two bytes, so a reader that skips 4 in all
    // after the marker lands on the frame. The frame stores height before width, hence the swapped
    // order below.
    std::string jpeg(reinterpret_cast<const char*>(frame), sizeof frame);
    EXPECT_EQ(talvo_core::declaredImageSize(jpeg), (Size{0x0304, 0x0102}));
    EXPECT_EQ(talvo_core::declaredImageSize("GIF89a"), std::nullopt);
    EXPECT_EQ(talvo_core::declaredImageSize("\xff\xd8\x00"), std::nullopt);
}

TEST(Artwork, UrlSchemes) {
    for (const char* scheme : {"myapp", "my.app+x-1", "A"}) EXPECT_TRUE(talvo_core::isUrlScheme(scheme)) << scheme;
    // A scheme starts with a letter and goes on with letters, digits, plus, dot or hyphen. The
    // last sample catches a check that tolerates a trailing line break.
    for (const char* scheme : {"1app", "my_app", "", "my app", "app\n"})
        EXPECT_FALSE(talvo_core::isUrlScheme(scheme)) << scheme;
}

} // namespace
