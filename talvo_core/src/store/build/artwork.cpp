/*
 * Reads artwork, resizes it, lays it over a canvas and encodes it as PNG. Pixels are four bytes
 * each, colour then alpha, in rows without padding, and colour is not premultiplied between
 * functions. The functions that take a path go through readArtwork, which bounds the pixel count,
 * and hand its image on. Bicubic resizing goes through ResizeSource, which keeps premultiplied
 * floats so that one image can serve several sizes; bilinear resizing is a separate integer path.
 * Both work on premultiplied colour where there is transparency and divide the alpha out again at
 * the end.
 */
#include "talvo_core/src/store/build/artwork.h"

#include "base/files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvo_core {

// Gives width and height from a PNG or JPEG header without decoding; none for other formats or a
// header that breaks off.
std::optional<std::pair<std::uint32_t, std::uint32_t>> declaredImageSize(std::string_view bytes) {
    // The step through unsigned char matters where char is signed: 0xff would otherwise widen to
    // 0xffffffff. The index is not checked here, so callers test the length first.
    auto byteAt = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
    // Big-endian, as both formats store numbers: the bytes 0x01 0x2c give 300.
    auto big16 = [&](std::size_t at) { return byteAt(at) << 8 | byteAt(at + 1); };
    auto big32 = [&](std::size_t at) { return big16(at) << 16 | big16(at + 2); };
    // The 24 bytes are the signature (8), the chunk's length and type (4 + 4), then width and
    // height (4 + 4).
    if (bytes.size() >= 24 && bytes.starts_with("\x89PNG\r\n\x1a\n") && bytes.substr(12, 4) == "IHDR")
        return std::pair(big32(16), big32(20));
    if (bytes.size() < 4 || byteAt(0) != 0xff || byteAt(1) != 0xd8) return std::nullopt;
    // JPEG: walk the marker segments to the first start-of-frame.
    for (std::size_t at = 2; at + 9 < bytes.size();) {
        if (byteAt(at) != 0xff) return std::nullopt;
        const std::uint32_t marker = byteAt(at + 1);
        // A marker may be preceded by extra 0xff fill bytes, so this moves on by one byte and
        // looks again.
        if (marker == 0xff) {
            ++at;
            continue;
        }
        // 0xc4, 0xc8 and 0xcc lie within the range of the frame markers but do not start a frame.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        // After the marker come length (2), precision (1), height (2) and width (2), so height is
        // at 5 and width at 7. The loop's bound keeps these reads inside the data.
        if (frame) return std::pair(big16(at + 7), big16(at + 5));
        // The length counts its own two bytes but not the marker's two: a length of 16 moves on by
        // 18. Even a length of 0 advances, so the loop ends.
        at += 2 + big16(at + 2);
    }
    return std::nullopt;
}

// None stands for a file that cannot be read, is too large, does not decode or has an empty side.
// The declared sides are multiplied in 64 bits because 65536 × 65536 would wrap to 0 in 32.
std::optional<RgbaImage> readArtwork(const ImageCodec& codec, const std::string& path) {
    base::Result<std::string> bytes = base::readFile(path);
    if (!bytes) return std::nullopt;
    // A header that declares a huge image is refused before any decoder reserves its pixels.
    if (auto size = declaredImageSize(*bytes); size && std::uint64_t(size->first) * size->second > kMostArtworkPixels)
        return std::nullopt;
    // The limit goes to the decoder too, since declaredImageSize may know nothing about the
    // format.
    std::optional<RgbaImage> image = codec.decode(*bytes, kMostArtworkPixels);
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    return image;
}

namespace {

// The bicubic (Keys, a = −0.5) kernel.
double cubic(double x) {
    // The weight is 1 at distance 0, 0.5625 at 0.5, 0 at 1 and −0.0625 at 1.5. The negative part
    // keeps edges sharp but lets results overshoot, which is why resize() clamps.
    constexpr double a = -0.5;
    x = std::fabs(x);
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
    return 0;
}

// The taps of one output position: the first input index and the normalised weights. When
// shrinking, the kernel widens with the scale so that every input pixel contributes.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

// Going from 4 pixels to 2, the scale is 2 and the support 4; output 0 has its centre at 1 and
// reads inputs 0 to 3. Going from 2 to 4, the support stays 2 and output 0 has its centre at 0.25.
std::vector<Taps> tapsFor(int in, int out) {
    const double scale = double(in) / out;
    // Held at 1 or more, so that enlarging still reads two inputs on either side of the centre.
    const double filterScale = std::max(scale, 1.0);
    const double support = 2 * filterScale;
    std::vector<Taps> all(static_cast<std::size_t>(out));
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        // The range runs from `first` up to but not including `last`, and is cut at the image's
        // edges so no tap reads outside it.
        int first = std::max(0, int(std::floor(centre - support + 0.5)));
        int last = std::min(in, int(std::floor(centre + support + 0.5)));
        Taps& taps = all[static_cast<std::size_t>(i)];
        taps.first = first;
        double sum = 0;
        for (int x = first; x < last; ++x) {
            double weight = cubic((x - centre + 0.5) / filterScale);
            taps.weights.push_back(float(weight));
            sum += weight;
        }
        // Makes the weights sum to 1. Near an edge part of the kernel is cut off, and without this
        // the border would change in brightness.
        if (sum != 0)
            for (float& weight : taps.weights) weight = float(weight / sum);
    }
    return all;
}

// out[i] += weight × in[i] over `count` floats (a multiple of 4), four lanes at a time: the rows pass
// of a resize spends nearly all its time here.
void accumulate(float* __restrict out, const float* __restrict in, float weight, std::size_t count) {
    using Lanes = float __attribute__((vector_size(16)));
    const Lanes weights = {weight, weight, weight, weight};
    for (std::size_t i = 0; i < count; i += 4) {
        Lanes a;
        Lanes b;
        // Copied with memcpy because the float buffers need not be aligned to 16 bytes. The two
        // ranges must not overlap, as __restrict promises.
        std::memcpy(&a, out + i, sizeof a);
        std::memcpy(&b, in + i, sizeof b);
        a += weights * b;
        std::memcpy(out + i, &a, sizeof a);
    }
}

// Rounds first and clamps after, so 254.6 becomes 255 and −3.2 becomes 0.
std::uint8_t toByte(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

} // namespace

// Converts the whole image into its own buffer, so `image` may go away afterwards. Its pixel
// vector must hold width × height × 4 bytes.
ResizeSource::ResizeSource(const RgbaImage& image)
    : width_(image.width), height_(image.height), pixels_(std::size_t(image.width) * std::size_t(image.height) * 4) {
    // Premultiplied floats, so that a transparent pixel's colour does not bleed into its neighbours.
    for (std::size_t i = 0; i < pixels_.size(); i += 4) {
        // A colour of 200 at alpha 128 is stored as 200 × 128 / 255, about 100.4; alpha itself
        // stays on the 0 to 255 scale.
        const float alpha = image.pixels[i + 3];
        pixels_[i] = image.pixels[i] * alpha / 255.0f;
        pixels_[i + 1] = image.pixels[i + 1] * alpha / 255.0f;
        pixels_[i + 2] = image.pixels[i + 2] * alpha / 255.0f;
        pixels_[i + 3] = alpha;
    }
}

// Two one-dimensional passes replace one over a square of pixels. It changes nothing in the
// source, so it can be called again for the next size.
RgbaImage ResizeSource::resize(int width, int height) const {
    using Lanes = float __attribute__((vector_size(16))); // one pixel's four channels
    // Columns first: each source row is read once, front to back, into a row of the new width.
    const std::vector<Taps> columnTaps = tapsFor(width_, width);
    const std::size_t narrowFloats = std::size_t(width) * 4;
    // New width but still the source's height: from 1024×1024 to 48×48 this holds 48×1024 pixels.
    std::vector<float> narrow(narrowFloats * std::size_t(height_));
    for (int y = 0; y < height_; ++y) {
        const float* in = &pixels_[std::size_t(y) * std::size_t(width_) * 4];
        float* out = &narrow[std::size_t(y) * narrowFloats];
        for (int x = 0; x < width; ++x) {
            const Taps& taps = columnTaps[static_cast<std::size_t>(x)];
            Lanes sum = {0, 0, 0, 0};
            const float* pixel = in + std::size_t(taps.first) * 4;
            for (std::size_t k = 0; k < taps.weights.size(); ++k, pixel += 4) {
                Lanes value;
                std::memcpy(&value, pixel, sizeof value);
                sum += taps.weights[k] * value;
            }
            std::memcpy(out + std::size_t(x) * 4, &sum, sizeof sum);
        }
    }
    // Then rows, over the narrow rows.
    const std::vector<Taps> rowTaps = tapsFor(height_, height);
    std::vector<float> row(narrowFloats);
    RgbaImage result{width, height, std::vector<std::uint8_t>(narrowFloats * std::size_t(height))};
    for (int y = 0; y < height; ++y) {
        const Taps& taps = rowTaps[static_cast<std::size_t>(y)];
        // The row buffer is shared by all output rows and must start at zero, because accumulate
        // adds to it.
        std::fill(row.begin(), row.end(), 0.0f);
        for (std::size_t k = 0; k < taps.weights.size(); ++k)
            accumulate(row.data(), &narrow[std::size_t(taps.first + int(k)) * narrowFloats], taps.weights[k],
                       narrowFloats);
        std::uint8_t* out = &result.pixels[std::size_t(y) * narrowFloats];
        for (std::size_t i = 0; i < narrowFloats; i += 4) {
            // The kernel's negative weights can push alpha below 0 or above 255.
            const float alpha = std::clamp(row[i + 3], 0.0f, 255.0f);
            out[i + 3] = toByte(alpha);
            // Premultiplied colour cannot exceed its alpha, so overshoot is cut there before the
            // alpha is divided out: 100.4 at alpha 128 returns to 200. Zero alpha gives black
            // instead of a division by zero.
            for (std::size_t c = 0; c < 3; ++c)
                out[i + c] = alpha <= 0 ? 0 : toByte(std::clamp(row[i + c], 0.0f, alpha) * 255.0f / alpha);
        }
    }
    return result;
}

// Converts the image on each call; for several sizes of one image, keep a ResizeSource instead.
RgbaImage resizeBicubic(const RgbaImage& image, int width, int height) {
    return ResizeSource(image).resize(width, height);
}

// Draws `image` over the canvas with its top left corner at (x, y). The position may be negative
// or reach past the canvas; what falls outside is cut off.
void composite(RgbaImage& canvas, const RgbaImage& image, int x, int y) {
    // The columns of `image` that land on the canvas, the same for every row.
    const int first = std::max(0, -x);
    // For an image 144 wide on a canvas 320 wide, x = −10 gives the columns 10 to 143.
    const int last = std::min(image.width, canvas.width - x);
    if (first >= last) return;
    for (int row = 0; row < image.height; ++row) {
        const int cy = y + row;
        if (cy < 0 || cy >= canvas.height) continue;
        // Both pointers start at the first visible column, so the loop below needs no bounds test
        // other than `end`.
        const std::uint8_t* s = &image.pixels[(std::size_t(row) * std::size_t(image.width) + std::size_t(first)) * 4];
        std::uint8_t* d = &canvas.pixels[(std::size_t(cy) * std::size_t(canvas.width) + std::size_t(x + first)) * 4];
        const std::uint8_t* end = s + std::size_t(last - first) * 4;
        while (s < end) {
            // Opaque and clear pixels, most of a screenshot or an icon, need no blending: a run of
            // opaque ones is copied whole.
            if (s[3] == 255) {
                const std::uint8_t* run = s;
                while (run < end && run[3] == 255) run += 4;
                std::memcpy(d, s, std::size_t(run - s));
                d += run - s;
                s = run;
                continue;
            }
            // A clear pixel leaves the canvas as it is and falls through to the advance below.
            if (s[3] != 0) {
                const float sa = s[3] / 255.0f;
                const float da = d[3] / 255.0f;
                // With 200 at alpha 128 over an opaque 100, sa is about 0.502 and outA is 1, which
                // gives 200 × 0.502 + 100 × 0.498, about 150.
                const float outA = sa + da * (1 - sa);
                for (int c = 0; c < 3; ++c) {
                    const float premultiplied = s[c] * sa + d[c] * da * (1 - sa);
                    // The sum above is premultiplied, and the canvas stores plain colour, so outA
                    // is divided out again.
                    d[c] = outA <= 0 ? 0 : toByte(premultiplied / outA);
                }
                d[3] = toByte(outA * 255.0f);
            }
            s += 4;
            d += 4;
        }
    }
}

namespace {

/// `target` = `top` and `bottom` blended with `weight` of 256 for `bottom`, each value out of 65536.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("tree-vectorize")))
#endif
void blendRows(const std::uint16_t* __restrict top, const std::uint16_t* __restrict bottom,
               std::uint8_t* __restrict target, std::size_t count, std::uint32_t weight) {
    // `weight` must lie in 0 to 256, or this subtraction wraps. The largest input, 255 × 256 =
    // 65280, comes out as 255; the 32768 added below is half a unit, for rounding.
    const std::uint32_t keep = 256 - weight;
    for (std::size_t i = 0; i < count; ++i)
        target[i] = static_cast<std::uint8_t>((top[i] * keep + bottom[i] * weight + 32768) >> 16);
}

} // namespace

// Each output pixel mixes two neighbours per axis whatever the scale, so a strong reduction skips
// source pixels, unlike the bicubic path. Negative sizes count as 0, and an empty source gives a
// clear image of the asked size.
RgbaImage resizeBilinear(const RgbaImage& image, int width, int height) {
    RgbaImage out{std::max(width, 0), std::max(height, 0), {}};
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
    if (out.pixels.empty() || image.width <= 0 || image.height <= 0) return out;
    const std::size_t sourcePixels = std::size_t(image.width) * std::size_t(image.height);
    bool opaque = true;
    // Stops at the first pixel that is not opaque. An opaque image skips both the premultiplying
    // and the division at the end.
    for (std::size_t i = 0; i < sourcePixels && opaque; ++i) opaque = image.pixels[i * 4 + 3] == 255;

    // Sample positions of pixel centres, as two neighbours and a weight out of 256.
    struct Tap {
        int first;
        int second;
        unsigned weight;
    };
    auto taps = [](int from, int to) {
        std::vector<Tap> result(static_cast<std::size_t>(to));
        const double scale = double(from) / double(to);
        for (int i = 0; i < to; ++i) {
            // From 2 pixels to 4, position 0 falls at −0.25 and is held at 0, position 1 at 0.25
            // gives neighbours 0 and 1 with weight 64, and position 3 at 1.25 is held at 1.
            const double at = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(from - 1));
            const int first = static_cast<int>(at);
            // At the last pixel both neighbours are the same one, so nothing past the edge is
            // read. Rounding can bring the weight to a full 256, which the blends accept.
            result[std::size_t(i)] = {first, std::min(first + 1, from - 1),
                                      static_cast<unsigned>(std::lround((at - first) * 256))};
        }
        return result;
    };
    const std::vector<Tap> columns = taps(image.width, out.width);
    const std::vector<Tap> rows = taps(image.height, out.height);

    // First across: each source row that a target row reads, resized to the target width, in
    // 16-bit values (weights out of 256) and premultiplied when the image has any transparency, so
    // that the colour of clear pixels does not bleed into their neighbours.
    const std::size_t rowValues = std::size_t(out.width) * 4;
    std::vector<int> across(std::size_t(image.height), -1); // source row to its place in `wide`
    int needed = 0;
    // Gives a place to each source row that is read, once, even when several target rows share it.
    // Rows left at −1 take no memory and are skipped.
    for (const Tap& row : rows)
        for (int source : {row.first, row.second})
            if (across[std::size_t(source)] < 0) across[std::size_t(source)] = needed++;
    std::vector<std::uint16_t> wide(std::size_t(needed) * rowValues);
    for (int source = 0; source < image.height; ++source) {
        if (across[std::size_t(source)] < 0) continue;
        const std::uint8_t* from = image.pixels.data() + std::size_t(source) * std::size_t(image.width) * 4;
        std::uint16_t* to = wide.data() + std::size_t(across[std::size_t(source)]) * rowValues;
        for (int x = 0; x < out.width; ++x) {
            const Tap& column = columns[std::size_t(x)];
            const std::uint8_t* left = from + std::size_t(column.first) * 4;
            const std::uint8_t* right = from + std::size_t(column.second) * 4;
            const unsigned wx = column.weight, ux = 256 - wx;
            std::uint16_t* target = to + std::size_t(x) * 4;
            if (opaque) {
                // The two weights sum to 256, so the result is at most 255 × 256 = 65280 and fits
                // 16 bits.
                for (int c = 0; c < 4; ++c) target[c] = static_cast<std::uint16_t>(left[c] * ux + right[c] * wx);
                continue;
            }
            const unsigned la = left[3], ra = right[3];
            // x / 255 rounded, exact for x up to 65535.
            auto by255 = [](unsigned x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
            for (int c = 0; c < 3; ++c)
                target[c] = static_cast<std::uint16_t>(by255(left[c] * la) * ux + by255(right[c] * ra) * wx);
            // Alpha is the factor itself and is blended without being multiplied.
            target[3] = static_cast<std::uint16_t>(la * ux + ra * wx);
        }
    }
    // Then down: each target row blends its two resized source rows (a loop the compiler vectorizes).
    for (int y = 0; y < out.height; ++y) {
        const Tap& row = rows[std::size_t(y)];
        blendRows(wide.data() + std::size_t(across[std::size_t(row.first)]) * rowValues,
                  wide.data() + std::size_t(across[std::size_t(row.second)]) * rowValues,
                  out.pixels.data() + std::size_t(y) * rowValues, rowValues, row.weight);
    }
    if (!opaque) {
        // Divides the alpha out again, with a / 2 added for rounding. Whole numbers lose a little:
        // 200 at alpha 128 is held as 100 and returns as 199. The limit of 255 catches a colour
        // that rounding left above its alpha.
        for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
            const unsigned a = out.pixels[i + 3];
            for (int c = 0; c < 3; ++c)
                out.pixels[i + c] =
                    a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (out.pixels[i + c] * 255u + a / 2) / a));
        }
    }
    return out;
}

// `width` and `height` are the size of the picture, not of the result when a canvas is given.
std::string pngBytesOf(const ImageCodec& codec, const ResizeSource& image, int width, int height,
                       const std::optional<ArtworkCanvas>& canvas) {
    RgbaImage resized = image.resize(width, height);
    if (!canvas) return codec.encodePng(resized);
    RgbaImage banner = RgbaImage::filled(canvas->width, canvas->height, canvas->fill, 255);
    // A picture larger than the canvas gets a negative offset and is cropped evenly on both sides.
    composite(banner, resized, (canvas->width - width) / 2, (canvas->height - height) / 2);
    return codec.encodePng(banner);
}

// The proportions are the caller's concern: the image is stretched to the given sides.
std::optional<std::string> pngBytes(const ImageCodec& codec, const std::string& path, int width, int height,
                                    const std::optional<ArtworkCanvas>& canvas) {
    std::optional<RgbaImage> image = readArtwork(codec, path);
    if (!image) return std::nullopt;
    return pngBytesOf(codec, ResizeSource(*image), width, height, canvas);
}

// Keeps the proportions and fills the rest of the square with clear pixels. An image of 200×100
// for size 48 becomes 48×24 and is placed 12 pixels down.
std::optional<std::string> pngFitted(const ImageCodec& codec, const std::string& path, int size) {
    std::optional<RgbaImage> image = readArtwork(codec, path);
    if (!image) return std::nullopt;
    // A double, so that the division in `fitted` keeps its fraction.
    const double largest = std::max(image->width, image->height);
    // The lower bound keeps a very thin image visible: 1000×1 at size 48 would round to a height
    // of 0.
    auto fitted = [&](int side) { return std::clamp(int(std::round(size / largest * side)), 1, size); };
    const int width = fitted(image->width);
    const int height = fitted(image->height);
    RgbaImage square = RgbaImage::filled(size, size, 0, 0);
    composite(square, resizeBicubic(*image, width, height), (size - width) / 2, (size - height) / 2);
    return codec.encodePng(square);
}

// Scales `size` by the share of the image its visible part takes up. When a 100×100 image has
// visible pixels in an area of 50×40, a size of 24 gives 12.
std::optional<double> fittedArtworkSize(const ImageCodec& codec, const std::string& path, double size) {
    std::optional<RgbaImage> image = readArtwork(codec, path);
    if (!image) return std::nullopt;
    // The box starts inside out, so the first visible pixel sets all four sides, and `right` stays
    // at −1 when there is none.
    int left = image->width, top = image->height, right = -1, bottom = -1;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            if (image->pixels[(std::size_t(y) * std::size_t(image->width) + std::size_t(x)) * 4 + 3] <= 8) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0) return std::nullopt;
    // Both ends of the box count, hence the + 1.
    const double extent = std::max(right - left + 1, bottom - top + 1);
    const double fraction = extent / std::max(image->width, image->height);
    // Artwork that practically fills its image gives none, so the caller cannot tell this from an
    // unreadable file or one with nothing visible.
    if (fraction > 0.98) return std::nullopt;
    char text[64];
    // Rounds to one decimal by printing and reading back, so 7.26 becomes 7.3.
    std::snprintf(text, sizeof text, "%.1f", size * fraction);
    return std::strtod(text, nullptr);
}

} // namespace talvo_core
