/*
 * Turns screen pictures into store screenshots of exact pixel sizes and manages the numbered PNG
 * files they are kept in. `StoreShotSize` is the fixed table of sizes, `StoreShotFolder` lists one
 * size's folder and picks the path for a screen, and `StoreShots` does the pixel work. `finish`
 * takes PNG bytes or decoded pixels; bytes pass through `decode` first, then both take the same
 * path. The result is either the screen scaled to the full size or the screen inside a drawn
 * frame, encoded without alpha. Nothing here writes a file.
 */
#include "talvo_core/src/store/kit/store_shots.h"

#include "base/ascii.h"
#include "talvo_core/src/store/build/artwork.h"
#include "talvo_core/src/store/kit/store_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

/// Rounded to the nearest whole number, halves away from zero.
int rounded(double value) { return static_cast<int>(std::lround(value)); }

/// Fills the rectangle at (left, top) of `width` × `height` with `colour`, leaving out the pixels
/// whose centres lie outside a circle of radius `radius` at each corner.
void fillRounded(base::RgbaImage& canvas, int left, int top, int width, int height, int radius, Rgb colour) {
    const double r2 = double(radius) * radius;
    for (int i = 0; i < height; ++i) {
        const int y = top + i;
        if (y < 0 || y >= canvas.height) continue;
        // Distance to the nearer of the top and bottom edges, so one calculation serves both pairs
        // of corners: in 10 rows, rows 0 and 9 both give 0.
        const int fromEdge = std::min(i, height - 1 - i);
        int inset = 0;
        // With radius 4, row 0 has dy = 3.5 and the limit is 16: insets 0 and 1 give 24.5 and
        // 18.5, inset 2 gives 14.5, so the row starts two pixels in.
        if (fromEdge < radius) {
            // The first column of this row whose centre lies inside the corner circle.
            const double dy = radius - fromEdge - 0.5;
            while (inset < radius && std::pow(radius - inset - 0.5, 2) + dy * dy > r2) ++inset;
        }
        std::uint8_t* row = canvas.pixels.data() + std::size_t(y) * std::size_t(canvas.width) * 4;
        // The inset applies at both ends, and the bounds are cut to the canvas so that a rectangle
        // reaching past its sides writes nothing outside the row.
        for (int x = std::max(left + inset, 0); x < std::min(left + width - inset, canvas.width); ++x) {
            row[std::size_t(x) * 4] = colour.red;
            row[std::size_t(x) * 4 + 1] = colour.green;
            row[std::size_t(x) * 4 + 2] = colour.blue;
            row[std::size_t(x) * 4 + 3] = 255;
        }
    }
}

/// Throws the sentence for a picture past 64 megapixels.
void tooLarge(std::uint64_t width, std::uint64_t height) {
    // The product is taken in 64 bits, so two sides of up to 32 bits each cannot overflow and slip
    // under the limit.
    if (width * height > kMostStorePicturePixels)
        throw StoreFileFormatError("The picture is " + std::to_string(width) + " × " + std::to_string(height) +
                                   " pixels; pictures over 64 megapixels are not read.");
}

/// Whether every pixel of `image` is opaque.
bool opaque(const base::RgbaImage& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] != 255) return false;
    return true;
}

// Ignores case, so ".PNG" is accepted too. The length test keeps the subtraction from wrapping on
// short names.
bool endsWithPng(std::string_view name) {
    return name.size() >= 4 && base::toLowerAscii(name.substr(name.size() - 4)) == ".png";
}

} // namespace

// In each row the pixel size equals the following pair times the factor after it, as in 402 × 874
// at 3 = 1206 × 2622. App Store rows fill the first of the two optional names and Google Play rows
// the second. Keep both rules when adding a row.
const std::vector<StoreShotSize>& StoreShotSize::all() {
    static const std::vector<StoreShotSize> sizes{
        {"ios-6.3", "app_store", "iPhone with Dynamic Island (medium display)", 1206, 2622, 402, 874, 3, 62, 34, "ios",
         "APP_IPHONE_61", std::nullopt, true, true},
        {"ios-6.9", "app_store", "iPhone with Dynamic Island (large display)", 1320, 2868, 440, 956, 3, 62, 34, "ios",
         "APP_IPHONE_67", std::nullopt, false, true},
        {"ios-6.5", "app_store", "iPhone with Face ID (large display)", 1284, 2778, 428, 926, 3, 47, 34, "ios",
         "APP_IPHONE_65", std::nullopt, false, false},
        {"ipad-13", "app_store", "iPad 13-inch display", 2064, 2752, 1032, 1376, 2, 24, 20, "ios",
         "APP_IPAD_PRO_3GEN_129", std::nullopt, false, true},
        {"play-phone", "google_play", "Phone", 1080, 1920, 360, 640, 3, 24, 0, "android", std::nullopt,
         "phoneScreenshots", true, true},
        {"play-tablet-7", "google_play", "7-inch tablet", 1080, 1920, 540, 960, 2, 24, 0, "android", std::nullopt,
         "sevenInchScreenshots", false, true},
        {"play-tablet-10", "google_play", "10-inch tablet", 1440, 2560, 720, 1280, 2, 24, 0, "android", std::nullopt,
         "tenInchScreenshots", false, true},
    };
    return sizes;
}

// Returns a pointer into the static table, valid for the life of the program, or null for an
// unknown id.
const StoreShotSize* StoreShotSize::byId(std::string_view id) {
    for (const StoreShotSize& size : all())
        if (size.id == id) return &size;
    return nullptr;
}

std::string StoreShotFolder::sizeDir(const StoreShotSize& size) const {
    return (fs::path(storeFolder_) / "screenshots" / std::string(size.id)).string();
}

std::vector<std::string> StoreShotFolder::list(const StoreShotSize& size) const {
    const fs::path folder = sizeDir(size);
    std::error_code missing;
    // A folder that does not exist yet is an empty list, not an error; the error code keeps this
    // test from throwing.
    if (!fs::is_directory(folder, missing)) return {};
    std::vector<std::string> pictures;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code error;
        if (!entry.is_regular_file(error)) continue;
        if (endsWithPng(entry.path().filename().string())) pictures.push_back(entry.path().string());
    }
    // Directory order is unspecified, so the names are sorted as plain text. Numbers padded to two
    // digits therefore come out in numeric order up to 99.
    std::sort(pictures.begin(), pictures.end(), [](const std::string& a, const std::string& b) {
        return fs::path(a).filename().string() < fs::path(b).filename().string();
    });
    return pictures;
}

// Each run of other characters becomes one hyphen: "Home & Settings!" gives "home-settings-" and
// then "home-settings". Non-ASCII bytes count as such characters, and a name without ASCII letters
// or digits gives an empty string.
std::string StoreShotFolder::slug(std::string_view screen) {
    std::string out;
    bool inRun = false;
    for (char c : screen) {
        const char lower = base::toLowerAscii(c);
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            out += lower;
            inRun = false;
        } else if (!inRun) {
            out += '-';
            inRun = true;
        }
    }
    // Runs are already collapsed, so at most one hyphen stands at each end. The second test checks
    // for empty again because a lone "-" has just been erased.
    if (!out.empty() && out.front() == '-') out.erase(0, 1);
    if (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// A screen that already has a picture gets the same path back, so a retake can replace it. With
// 01-home.png and 03-cart.png, "Home" gives 01-home.png and "Profile" gives 04-profile.png: gaps
// are not filled.
std::string StoreShotFolder::next(const StoreShotSize& size, std::string_view screen) const {
    const std::string wanted = slug(screen);
    std::uint64_t largest = 0;
    for (const std::string& picture : list(size)) {
        const std::string name = fs::path(picture).filename().string();
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
        // Only names of the form digits, hyphen, text, ".png" take part. The length test makes
        // sure the hyphen and the extension do not overlap, so the subtraction below cannot wrap.
        if (digits == 0 || digits >= name.size() || name[digits] != '-' || !name.ends_with(".png") ||
            name.size() < digits + 1 + 4)
            continue;
        if (name.substr(digits + 1, name.size() - digits - 1 - 4) == wanted) return picture;
        // Numbers too long to count stand at the largest count.
        std::uint64_t number = 0;
        // Growth stops once the number is past the threshold, so it stays near 10^18 at most and
        // adding 1 later still fits in 64 bits.
        for (std::size_t i = 0; i < digits; ++i)
            number = number > 100'000'000'000'000'000ull ? number : number * 10 + std::uint64_t(name[i] - '0');
        largest = std::max(largest, number);
    }
    std::string number = std::to_string(largest + 1);
    // Pads to two digits, so 4 becomes "04"; 100 and above stay as they are.
    if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
    return (fs::path(sizeDir(size)) / (number + "-" + (wanted.empty() ? "screen" : wanted) + ".png")).string();
}

// Splits 0xRRGGBB: 0x336699 gives 0x33, 0x66 and 0x99. The casts drop any bits above the colour.
Rgb StoreShots::rgb(std::uint32_t colour) {
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}

// Paints over the corners instead of clearing them, so the picture stays opaque and the colour has
// to match what will surround it.
void StoreShots::roundCorners(base::RgbaImage& image, int radius, Rgb colour) {
    if (radius <= 0) return;
    const double r2 = double(radius) * radius;
    const int w = image.width, h = image.height;
    auto paint = [&](int x, int y) {
        // Needed when the radius is larger than a side, where the mirrored coordinates can fall
        // outside the picture.
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        std::uint8_t* p = &image.pixels[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        p[0] = colour.red;
        p[1] = colour.green;
        p[2] = colour.blue;
        p[3] = 255;
    };
    for (int i = 0; i < radius; ++i) {
        for (int j = 0; j < radius; ++j) {
            // Measured from the pixel's centre: with radius 4, pixel (0, 0) gives 24.5, over 16,
            // and is painted; (1, 1) gives 12.5 and is kept. One test serves all four corners by
            // mirroring.
            const double d = std::pow(radius - j - 0.5, 2) + std::pow(radius - i - 0.5, 2);
            if (d <= r2) continue;
            paint(j, i);
            paint(w - 1 - j, i);
            paint(j, h - 1 - i);
            paint(w - 1 - j, h - 1 - i);
        }
    }
}

base::RgbaImage StoreShots::decode(const base::ImageCodec& codec, std::string_view png) {
    if (!png.starts_with("\x89PNG\r\n\x1a\n")) throw StoreFileFormatError("not a PNG");
    const auto declared = declaredImageSize(png);
    if (!declared) throw StoreFileFormatError("not a PNG");
    // The size declared in the header is checked before the codec runs, so an oversized picture is
    // refused before its pixels are unpacked.
    tooLarge(declared->first, declared->second);
    std::optional<base::RgbaImage> image = codec.decode(png, kMostStorePicturePixels);
    if (!image || image->width <= 0 || image->height <= 0) throw StoreFileFormatError("not a PNG");
    // The move hands over the pixel buffer; returning `*image` plainly would copy it.
    return std::move(*image);
}

std::string StoreShots::finish(const base::ImageCodec& codec, std::string_view png, const StoreShotSize& size,
                               Outline outline) {
    return finish(codec, decode(codec, png), size, outline);
}

std::string StoreShots::finish(const base::ImageCodec& codec, base::RgbaImage screen, const StoreShotSize& size,
                               Outline outline) {
    if (screen.width <= 0 || screen.height <= 0) throw StoreFileFormatError("not a picture");
    tooLarge(std::uint64_t(screen.width), std::uint64_t(screen.height));
    // The pixel loops rely on four bytes per pixel, so a buffer that does not match the stated
    // size is refused before they index into it.
    if (screen.pixels.size() != std::size_t(screen.width) * std::size_t(screen.height) * 4)
        throw StoreFileFormatError("not a picture");
    const int W = size.width, H = size.height;
    if (outline == Outline::none) {
        // An opaque screen at the store size is its own picture: flattening it onto white changes nothing.
        if (screen.width == W && screen.height == H && opaque(screen))
            return codec.encodePng(screen, base::PngChannels::rgb);
        base::RgbaImage canvas = base::RgbaImage::filled(W, H, 0xFFFFFF, 255);
        // Resizing is skipped when the size already matches. Otherwise both sides are scaled to
        // the target independently, so a screen of another shape is stretched, not cropped.
        if (screen.width == W && screen.height == H) composite(canvas, screen, 0, 0);
        else composite(canvas, resizeBilinear(screen, W, H), 0, 0);
        return codec.encodePng(canvas, base::PngChannels::rgb);
    }
    base::RgbaImage canvas = base::RgbaImage::filled(W, H, 0xFFFFFF, 255);
    // For 1320 × 2868 the frame is 1135 × 2466, the margin 115, the bezel 40 and the radius 136.
    // The width follows from the rounded height, so the frame keeps the proportions of the store
    // size.
    const int frameHeight = rounded(H * 0.86);
    const int frameWidth = rounded(double(W) * frameHeight / H);
    const int margin = rounded(H * 0.04);
    const int bezel = rounded(frameWidth * 0.035);
    const int radius = rounded(frameWidth * 0.12);
    const int left = (W - frameWidth) / 2;
    // The frame sits near the bottom: in that example 2868 - 2466 - 115 = 287 rows stay white
    // above it and 115 below.
    const int top = H - frameHeight - margin;
    fillRounded(canvas, left, top, frameWidth, frameHeight, radius, kFrame);
    // The screen fills the frame less the bezel on each side, 1055 × 2386 in the example, and must
    // be laid over the frame after it is drawn.
    base::RgbaImage inner = resizeBilinear(screen, frameWidth - 2 * bezel, frameHeight - 2 * bezel);
    // The corners take the frame's colour so that they merge with the bezel. Subtracting the
    // bezel, 136 - 40 = 96, keeps inner and outer curves concentric; the clamp limits the radius
    // to between zero and half the inner width.
    roundCorners(inner, std::clamp(radius - bezel, 0, (frameWidth - 2 * bezel) / 2), kFrame);
    composite(canvas, inner, left + bezel, top + bezel);
    return codec.encodePng(canvas, base::PngChannels::rgb);
}

} // namespace talvo_core
