/*
 * Checks the way from a captured screen to the pictures a store takes: the table of sizes, the
 * naming of screenshot files, the finishing of captures, and the feature graphic and icons. Most
 * picture tests paint a small RgbaImage, encode it, run it through StoreShots or StoreArt, then
 * decode the result and sample pixels at computed positions. The same codec serves the helpers and
 * the code under test. Unreadable input is expected to end in StoreFileFormatError with an exact
 * message. A few results are also written to the build folder for a person to look at.
 */
#include "talvo_core/src/store/kit/store_art.h"

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/store/build/artwork.h"
#include "talvo_core/src/store/kit/bitmap_font.h"
#include "talvo_core/src/store/kit/store_file.h"
#include "talvo_core/src/store/kit/store_shots.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using base::RgbaImage;
using talvo_core::Outline;
using talvo_core::Rgb;
using talvo_core::StoreArt;
using talvo_core::StoreShotFolder;
using talvo_core::StoreShots;
using talvo_core::StoreShotSize;
using talvo_core::testing::TempFolder;

const toolkit::PixbufImageCodec kCodec;

// The result is used unchecked, so the bytes must decode. The bound equals the 64 megapixels named
// in the refusal messages; the largest phone picture here, 1206 × 2622, has about 3.2 million
// pixels.
RgbaImage decoded(const std::string& png) { return *kCodec.decode(png, 64'000'000); }

// Pixels lie row by row, four bytes each, and alpha is left out of the result. Pixel (7, 5) of a
// picture 1206 wide starts at (5 × 1206 + 7) × 4 = 24148. The casts make the product a size_t
// before it can outgrow an int.
Rgb pixelAt(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

/// The PNG's colour type byte: 2 truecolour, 6 truecolour with alpha.
int colourType(const std::string& png) { return static_cast<unsigned char>(png[25]); }

/// Keeps a picture under build/store-art/ for a look.
void keep(const std::string& name, const std::string& png) {
    const fs::path folder = fs::path(base::testing::sourceDir()) / "build" / "store-art";
    fs::create_directories(folder);
    // A failed ASSERT leaves this function only; the calling test is marked as failed but goes on.
    ASSERT_TRUE(base::writeFileAtomic(folder / name, png).ok());
}

/// A capture: a blue screen with a red top bar.
std::string capture(int width, int height) {
    RgbaImage image = RgbaImage::filled(width, height, 0x2060E0, 255);
    // The top tenth gets a new red byte and keeps its green and blue, so the bar is (230, 0x60,
    // 0xE0). A capture 874 high has it in rows 0 to 86; one 4 high has none, as 4 / 10 is 0.
    for (int y = 0; y < height / 10; ++y)
        for (int x = 0; x < width; ++x) image.pixels[(std::size_t(y) * width + x) * 4] = 230;
    return kCodec.encodePng(image);
}

// Runs the call for its refusal and drops its result. Other exception types are not caught, so
// they fail the test.
std::string formatFailure(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const talvo_core::StoreFileFormatError& error) {
        return error.what();
    }
    return "no failure";
}

TEST(StoreShotSize, TheSevenSizes) {
    const auto& sizes = StoreShotSize::all();
    ASSERT_EQ(sizes.size(), 7u);
    for (const StoreShotSize& size : sizes) {
        // The two ways of giving a size must agree after rounding: 402 × 874 at a ratio of 3 gives
        // 1206 × 2622. Rounding leaves room for ratios that are not whole numbers.
        EXPECT_EQ(std::lround(size.logicalWidth * size.pixelRatio), size.width) << size.id;
        EXPECT_EQ(std::lround(size.logicalHeight * size.pixelRatio), size.height) << size.id;
        // A size carries the upload type of its own store and none for the other one, so each
        // store's code can rely on its field being there.
        EXPECT_EQ(size.screenshotDisplayType.has_value(), size.store == "app_store") << size.id;
        EXPECT_EQ(size.playImageType.has_value(), size.store == "google_play") << size.id;
    }
    EXPECT_EQ(StoreShotSize::byId("ios-6.3")->screenshotDisplayType, "APP_IPHONE_61");
    EXPECT_EQ(StoreShotSize::byId("ios-6.9")->screenshotDisplayType, "APP_IPHONE_67");
    EXPECT_FALSE(StoreShotSize::byId("ios-6.5")->preselected);
    EXPECT_EQ(StoreShotSize::byId("play-tablet-7")->width, 1080);
    // An unknown id gives null and does not throw; the other lookups in these tests dereference at
    // once because their ids are known to exist.
    EXPECT_EQ(StoreShotSize::byId("nope"), nullptr);
}

TEST(StoreShotFolder, NamesAndNumbers) {
    TempFolder kit;
    const StoreShotSize& size = *StoreShotSize::byId("ios-6.3");
    StoreShotFolder folder(kit / "store");
    EXPECT_EQ(folder.sizeDir(size), kit / "store/screenshots/ios-6.3");
    EXPECT_TRUE(folder.list(size).empty());
    EXPECT_EQ(folder.next(size, "Home Screen"), kit / "store/screenshots/ios-6.3/01-home-screen.png");
    EXPECT_FALSE(fs::exists(folder.sizeDir(size))); // next creates nothing

    kit.write("store/screenshots/ios-6.3/01-a.png", "x");
    kit.write("store/screenshots/ios-6.3/07-b.png", "x");
    kit.write("store/screenshots/ios-6.3/03-X.PNG", "x");
    kit.write("store/screenshots/ios-6.3/notes.txt", "x");
    kit.mkdir("store/screenshots/ios-6.3/09-folder.png");
    // The link leads to a device that never runs out of bytes, so listing it as a picture would
    // make a later read endless. Neither it nor the folder above counts, even for the numbering:
    // the next number below is 08, not 11.
    fs::create_symlink("/dev/zero", kit / "store/screenshots/ios-6.3/10-zero.png");
    std::vector<std::string> names;
    for (const std::string& path : folder.list(size)) names.push_back(fs::path(path).filename().string());
    // The names come back sorted whatever order the directory gives. The extension matches in
    // either case, and notes.txt is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"01-a.png", "03-X.PNG", "07-b.png"}));
    // The next number is the highest one in use plus one; the gap at 02 is not filled, so a new
    // picture goes to the end.
    EXPECT_EQ(folder.next(size, "c"), kit / "store/screenshots/ios-6.3/08-c.png");
    EXPECT_EQ(folder.next(size, "B"), kit / "store/screenshots/ios-6.3/07-b.png"); // taken again: replaced
    EXPECT_EQ(folder.next(size, "x"), kit / "store/screenshots/ios-6.3/08-x.png"); // 03-X.PNG never matches
    // Nothing of this name survives as a slug, so "screen" stands in for it.
    EXPECT_EQ(folder.next(size, "—!—"), kit / "store/screenshots/ios-6.3/08-screen.png");
    kit.write("store/screenshots/ios-6.3/08-screen.png", "x");
    EXPECT_EQ(folder.next(size, "???"), kit / "store/screenshots/ios-6.3/09-screen.png");
    // The number is far past what 64 bits hold. Only the ending is checked below, so the test asks
    // that such a file does no harm and leaves the number chosen open.
    kit.write("store/screenshots/ios-6.3/99999999999999999999999-huge.png", "x");
    EXPECT_TRUE(folder.next(size, "after").ends_with("-after.png"));
}

TEST(StoreShotFolder, Slugs) {
    // Letters become lower case, and a run of anything but ASCII letters and digits becomes one
    // hyphen, with none left at either end. The bytes of é count as such a run, so "café" ends as
    // "caf".
    const std::pair<const char*, const char*> cases[] = {
        {"Home Screen", "home-screen"},
        {"  --Settings__Page--  ", "settings-page"},
        {"café", "caf"},
        {"a", "a"},
        {"", ""},
        {"---", ""},
        {"Page2", "page2"},
    };
    for (const auto& [screen, slug] : cases) EXPECT_EQ(StoreShotFolder::slug(screen), slug) << screen;
}

TEST(StoreShots, FinishWithoutTheOutline) {
    const StoreShotSize& size = *StoreShotSize::byId("ios-6.3");
    const std::string png = StoreShots::finish(kCodec, capture(402, 874), size, Outline::none);
    EXPECT_EQ(colourType(png), 2);
    RgbaImage image = decoded(png);
    ASSERT_EQ(image.width, 1206);
    ASSERT_EQ(image.height, 2622);
    EXPECT_EQ(pixelAt(image, 600, 1500), (Rgb{0x20, 0x60, 0xE0}));
    // At three times the size, row 20 comes from about row 6 of the capture, well inside its red
    // bar; row 1500 above comes from about row 500, in the blue.
    EXPECT_EQ(pixelAt(image, 600, 20), (Rgb{230, 0x60, 0xE0}));

    // At the store size already: flattened onto white, not resampled.
    RgbaImage exact = RgbaImage::filled(1206, 2622, 0x000000, 0);
    // Just one pixel becomes opaque. Resampling could spread it into its neighbour, so pure black
    // next to pure white shows that the pixels were taken one to one.
    exact.pixels[(std::size_t(5) * 1206 + 7) * 4 + 3] = 255;
    RgbaImage flat = decoded(StoreShots::finish(kCodec, kCodec.encodePng(exact), size, Outline::none));
    EXPECT_EQ(pixelAt(flat, 7, 5), (Rgb{0, 0, 0}));
    EXPECT_EQ(pixelAt(flat, 8, 5), (Rgb{255, 255, 255}));
}

TEST(StoreShots, CapturedPixelsFinishAsTheirPngDoes) {
    // The shots tab hands the worker the captured pixels, not a PNG of them: the picture is the same
    // byte for byte, opaque screens at the store size (written as they are) included.
    const StoreShotSize& size = *StoreShotSize::byId("play-phone");
    RgbaImage opaque = decoded(capture(1080, 1920));
    RgbaImage seeThrough = opaque;
    // One pixel is fully clear and the next half clear, so both the plain replacement by white and
    // the rounding of a blend are compared between the two routes.
    seeThrough.pixels[(std::size_t(700) * 1080 + 300) * 4 + 3] = 0;
    seeThrough.pixels[(std::size_t(700) * 1080 + 301) * 4 + 3] = 128;
    struct Case {
        const char* name;
        RgbaImage screen;
        Outline outline;
    };
    const Case cases[] = {
        {"opaque at the size", opaque, Outline::none},
        {"see-through at the size", seeThrough, Outline::none},
        {"stretched", decoded(capture(360, 640)), Outline::none},
        {"in the outline", opaque, Outline::device},
    };
    for (const Case& c : cases) {
        const std::string png = StoreShots::finish(kCodec, c.screen, size, c.outline);
        // The two calls use different overloads, one for pixels and one for PNG bytes. Comparing
        // the encoded bytes also pins the encoder's settings, not just the picture.
        EXPECT_EQ(png, StoreShots::finish(kCodec, kCodec.encodePng(c.screen), size, c.outline)) << c.name;
        EXPECT_EQ(colourType(png), 2) << c.name;
    }
    RgbaImage flat = decoded(StoreShots::finish(kCodec, seeThrough, size, Outline::none));
    EXPECT_EQ(pixelAt(flat, 300, 700), (Rgb{255, 255, 255}));
    // The neighbour of the clear pixel keeps its exact colour, so flattening does not bleed
    // sideways.
    EXPECT_EQ(pixelAt(flat, 299, 700), (Rgb{0x20, 0x60, 0xE0}));
    RgbaImage same = decoded(StoreShots::finish(kCodec, opaque, size, Outline::none));
    EXPECT_EQ(same.pixels, opaque.pixels);
}

TEST(StoreShots, PixelsThatDoNotMakeAPictureAreRefused) {
    const StoreShotSize& size = *StoreShotSize::byId("play-phone");
    struct Case {
        RgbaImage screen;
        std::string failure;
    };
    // A picture of 4 × 4 needs exactly 4 × 4 × 4 = 64 bytes, so 63 and 65 miss by one on either
    // side. The sides are checked for being positive as well.
    const Case cases[] = {
        {RgbaImage{0, 4, {}}, "not a picture"},
        {RgbaImage{4, -1, {}}, "not a picture"},
        {RgbaImage{4, 4, std::vector<std::uint8_t>(63)}, "not a picture"},
        {RgbaImage{4, 4, std::vector<std::uint8_t>(65)}, "not a picture"},
        // Refused from its sides alone, before its pixels are looked at.
        {RgbaImage{30000, 30000, {}}, "The picture is 30000 × 30000 pixels; pictures over 64 megapixels are not read."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFailure([&] { StoreShots::finish(kCodec, c.screen, size, Outline::none); }), c.failure);
}

TEST(StoreShots, FinishInsideTheOutline) {
    const StoreShotSize& size = *StoreShotSize::byId("ios-6.3");
    const std::string png = StoreShots::finish(kCodec, capture(402, 874), size, Outline::device);
    keep("screenshot-ios-6.3-outlined.png", png);
    RgbaImage image = decoded(png);
    ASSERT_EQ(image.width, 1206);
    const Rgb frame{28, 28, 30}, white{255, 255, 255}, blue{0x20, 0x60, 0xE0};
    // The frame: 1037 × 2255 at (84, 262), corner radius 124.
    EXPECT_EQ(pixelAt(image, 83, 1400), white);
    // The frame's columns run from 84 to 84 + 1036 = 1120, so width − 1 is the last offset inside
    // and the full width the first one outside. The rows and the screen below are probed the same
    // way.
    EXPECT_EQ(pixelAt(image, 84, 1400), frame);
    EXPECT_EQ(pixelAt(image, 84 + 1036, 1400), frame);
    EXPECT_EQ(pixelAt(image, 84 + 1037, 1400), white);
    EXPECT_EQ(pixelAt(image, 600, 261), white);
    EXPECT_EQ(pixelAt(image, 600, 262), frame);
    EXPECT_EQ(pixelAt(image, 600, 262 + 2254), frame);
    EXPECT_EQ(pixelAt(image, 600, 262 + 2255), white);
    EXPECT_EQ(pixelAt(image, 84, 262), white);               // outside the rounded corner
    EXPECT_EQ(pixelAt(image, 84 + 36, 262 + 36), frame);     // inside it
    EXPECT_EQ(pixelAt(image, 84 + 1036, 262 + 2254), white); // the opposite corner
    // The screen: 965 × 2183 at (120, 298), its corners rounded by 88 in the frame's colour.
    EXPECT_EQ(pixelAt(image, 119, 1400), frame);
    EXPECT_EQ(pixelAt(image, 120, 1400), blue);
    EXPECT_EQ(pixelAt(image, 120 + 964, 1400), blue);
    EXPECT_EQ(pixelAt(image, 120 + 965, 1400), frame);
    // This is the pixel already probed as (84 + 36, 262 + 36): the screen's square corner falls
    // outside its own curve and takes the frame's colour.
    EXPECT_EQ(pixelAt(image, 120, 298), frame);
    EXPECT_EQ(pixelAt(image, 120 + 964, 298 + 2182), frame);
    // Thirty pixels in from both edges lies about 57.5 across and 57.5 down from the centre of the
    // curve, some 81 away and so within the radius of 88.
    EXPECT_EQ(pixelAt(image, 120 + 30, 298 + 2182 - 30), blue);
    EXPECT_EQ(pixelAt(image, 600, 298 + 2182), blue);
    EXPECT_EQ(pixelAt(image, 600, 298 + 2183), frame);
}

TEST(StoreShots, RoundCornersPaintsOutsideTheCircle) {
    RgbaImage image = RgbaImage::filled(10, 8, 0xFFFFFF, 255);
    // Distances run from pixel centres to the centre of the corner circle, here (3, 3). Pixel (0,
    // 0) is 2.5 away both ways, about 3.54, and is painted; pixel (1, 0) is 1.5 and 2.5 away,
    // about 2.92, and stays.
    StoreShots::roundCorners(image, 3, {1, 2, 3});
    std::string rows;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) rows += pixelAt(image, x, y) == Rgb{1, 2, 3} ? '#' : '.';
        rows += '\n';
    }
    EXPECT_EQ(rows, "#........#\n"
                    "..........\n"
                    "..........\n"
                    "..........\n"
                    "..........\n"
                    "..........\n"
                    "..........\n"
                    "#........#\n");
    RgbaImage untouched = RgbaImage::filled(4, 4, 0xFFFFFF, 255);
    // A radius of 0 must leave the picture alone, corner pixels included.
    StoreShots::roundCorners(untouched, 0, {1, 2, 3});
    EXPECT_EQ(untouched.pixels, RgbaImage::filled(4, 4, 0xFFFFFF, 255).pixels);
}

TEST(StoreShots, PicturesThatCannotBeReadWriteNothing) {
    const StoreShotSize& size = *StoreShotSize::byId("play-phone");
    // 30,000 × 30,000 declared in a header with no rows behind it.
    std::string huge = capture(4, 4);
    for (int i = 0; i < 2; ++i) {
        const std::uint32_t side = 30000;
        // A PNG holds its width at byte 16 and its height at byte 20, highest byte first, so 30000
        // is written as 00 00 75 30 in each.
        for (int b = 0; b < 4; ++b) huge[16 + i * 4 + b] = static_cast<char>(side >> (24 - 8 * b));
    }
    struct Case {
        std::string bytes;
        std::string failure;
    };
    // The first 40 bytes of a PNG cover its signature and its complete header, 33 bytes together,
    // but no picture data. The huge one gets the message about its sides, so these are judged
    // before any rows are missed.
    const Case cases[] = {
        {"GIF89a not a png", "not a PNG"},
        {"", "not a PNG"},
        {"\x89PNG\r\n\x1a\n", "not a PNG"},
        {capture(4, 4).substr(0, 40), "not a PNG"},
        {huge, "The picture is 30000 × 30000 pixels; pictures over 64 megapixels are not read."},
    };
    for (const Case& c : cases) {
        // All three ways in must refuse the same bytes with the same words, before anything is
        // drawn.
        EXPECT_EQ(formatFailure([&] { StoreShots::finish(kCodec, c.bytes, size, Outline::device); }), c.failure);
        EXPECT_EQ(formatFailure([&] { StoreArt::featureGraphic(kCodec, c.bytes, "T", 0, 0); }), c.failure);
        EXPECT_EQ(formatFailure([&] { StoreArt::icons(kCodec, c.bytes, 0); }), c.failure);
    }
}

TEST(StoreArt, TheBakedFontAndWidths) {
    const talvo_core::BitmapFont& font = talvo_core::BitmapFont::title();
    // Printable ASCII runs from 32 to 126, which makes 95 characters.
    EXPECT_EQ(font.count, 95);
    EXPECT_GT(font.lineHeight, 48);
    EXPECT_LT(font.lineHeight, 60);
    EXPECT_EQ(StoreArt::width(font, ""), 0);
    EXPECT_EQ(StoreArt::width(font, "é"), 0); // no glyph outside printable ASCII
    // A width is the plain sum of the advances, with no adjustment between neighbouring letters.
    EXPECT_EQ(StoreArt::width(font, "ii"), 2 * font.glyph('i')->advance);
    EXPECT_GT(StoreArt::width(font, "W"), StoreArt::width(font, "i"));
    EXPECT_EQ(StoreShots::rgb(0x123456), (Rgb{0x12, 0x34, 0x56}));
}

TEST(StoreArt, TitlesFitOrEndInDots) {
    const talvo_core::BitmapFont& font = talvo_core::BitmapFont::title();
    EXPECT_EQ(StoreArt::fittedTitle("  Weather  "), "Weather");
    // Characters without a glyph are dropped, not replaced, so both é vanish and the rest closes
    // up.
    EXPECT_EQ(StoreArt::fittedTitle("Météo"), "Mto");
    EXPECT_EQ(StoreArt::fittedTitle("日本語"), "");
    std::string emoji;
    for (int i = 0; i < 10000; ++i) emoji += "\xF0\x9F\x98\x80";
    EXPECT_EQ(StoreArt::fittedTitle(emoji), "");
    const std::string fitted = StoreArt::fittedTitle(std::string(200, 'W'));
    EXPECT_TRUE(fitted.ends_with("...")) << fitted;
    EXPECT_LE(StoreArt::width(font, fitted), StoreArt::kTitleWidth);
    // The lower bound: even with another W the title would pass the width less one advance, so
    // under two advances are left unused. Without it, a title cut down to bare dots would pass.
    EXPECT_GT(StoreArt::width(font, fitted + "W"), StoreArt::kTitleWidth - font.glyph('W')->advance);
    // When the cut falls after a word, the space before the dots has to go too.
    EXPECT_FALSE(StoreArt::fittedTitle("A very long title with words that runs past the space").ends_with(" ..."));
}

TEST(StoreArt, TheFeatureGraphic) {
    RgbaImage icon = RgbaImage::filled(100, 100, 0xFF8000, 255);
    const std::string png =
        StoreArt::featureGraphic(kCodec, kCodec.encodePng(icon), "Weather Station", 0x1E3A5F, 0xFFFFFF);
    keep("feature-graphic.png", png);
    EXPECT_EQ(colourType(png), 2);
    RgbaImage image = decoded(png);
    ASSERT_EQ(image.width, 1024);
    ASSERT_EQ(image.height, 500);
    EXPECT_EQ(pixelAt(image, 95, 250), (Rgb{0x1E, 0x3A, 0x5F}));
    EXPECT_EQ(pixelAt(image, 96, 120), (Rgb{0xFF, 0x80, 0x00}));
    // The icon is scaled to 260 × 260 at (96, 120), so its last pixel is (355, 379) and (356, 380)
    // is background again. The 120 centres it: (500 − 260) / 2.
    EXPECT_EQ(pixelAt(image, 355, 379), (Rgb{0xFF, 0x80, 0x00}));
    EXPECT_EQ(pixelAt(image, 356, 380), (Rgb{0x1E, 0x3A, 0x5F}));
    // The text is drawn from x = 420 within the line's rows, and nowhere else.
    const talvo_core::BitmapFont& font = talvo_core::BitmapFont::title();
    const int top = (500 - font.lineHeight) / 2;
    int inked = 0, strays = 0;
    // The scan starts at 380, past the icon. Any pixel that differs from the background counts,
    // soft edges of letters included, either as ink inside the text's box or as a stray outside
    // it.
    for (int y = 0; y < 500; ++y)
        for (int x = 380; x < 1024; ++x)
            if (pixelAt(image, x, y) != Rgb{0x1E, 0x3A, 0x5F})
                (x >= 420 && x < 976 && y >= top && y < top + font.lineHeight ? inked : strays)++;
    EXPECT_GT(inked, 500);
    EXPECT_EQ(strays, 0);

    // A title of only characters outside printable ASCII draws no text.
    RgbaImage blank = decoded(StoreArt::featureGraphic(kCodec, kCodec.encodePng(icon), "日本語", 0x1E3A5F, 0xFFFFFF));
    // Row 250 runs through the middle of where the text would be, so leftover ink would show
    // there.
    for (int x = 400; x < 1024; x += 3) ASSERT_EQ(pixelAt(blank, x, 250), (Rgb{0x1E, 0x3A, 0x5F})) << x;
}

TEST(StoreArt, IconsTakeTheBackgroundOrKeepTheirAlpha) {
    // The clear part has the same green as the square, with alpha 0. Only the middle 32 × 32
    // pixels are made opaque below.
    RgbaImage icon = RgbaImage::filled(64, 64, 0x00AA00, 0);
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x) {
            std::uint8_t* p = &icon.pixels[(std::size_t(y) * 64 + x) * 4];
            p[3] = 255;
        }
    talvo_core::StoreIcons icons = StoreArt::icons(kCodec, kCodec.encodePng(icon), 0x336699);
    keep("icon-app-store-1024.png", icons.appStore1024);
    keep("icon-play-512.png", icons.play512);
    // The App Store icon is flattened onto the background and has no alpha channel; the Play icon
    // keeps its own.
    EXPECT_EQ(colourType(icons.appStore1024), 2);
    EXPECT_EQ(colourType(icons.play512), 6);
    RgbaImage appStore = decoded(icons.appStore1024);
    ASSERT_EQ(appStore.width, 1024);
    EXPECT_EQ(pixelAt(appStore, 10, 10), (Rgb{0x33, 0x66, 0x99}));
    EXPECT_EQ(pixelAt(appStore, 512, 512), (Rgb{0x00, 0xAA, 0x00}));
    RgbaImage play = decoded(icons.play512);
    ASSERT_EQ(play.width, 512);
    EXPECT_EQ(play.pixels[(std::size_t(10) * 512 + 10) * 4 + 3], 0);
    EXPECT_EQ(play.pixels[(std::size_t(256) * 512 + 256) * 4 + 3], 255);
    EXPECT_EQ(pixelAt(play, 256, 256), (Rgb{0x00, 0xAA, 0x00}));
    // The edge's colour does not darken where it meets the clear part (only rounding moves it).
    const std::uint8_t* edge = &play.pixels[(std::size_t(256) * 512 + 127) * 4];
    // At alpha 0 the colour would mean nothing, so the test stops here before judging it. Green
    // may then lie 4 either side of 170.
    ASSERT_GT(edge[3], 0);
    EXPECT_LT(edge[3], 255);
    EXPECT_NEAR(edge[1], 0xAA, 4);
}

} // namespace
