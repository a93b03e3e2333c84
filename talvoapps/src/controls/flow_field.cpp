/*
 * Estimates dense motion between two RGBA images by block matching and packs it into images.
 * compute copies both inputs into pyramids of halved sizes, and estimateFlow matches them from the
 * coarsest level up, enlarging each result to serve as the starting guess of the next finer level.
 * This is done in both directions, and both fields are smoothed before encode turns them into
 * bytes. The two pyramids are cut to the same size, so a level index means the same dimensions in
 * either.
 */
#include "talvoapps/src/controls/flow_field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvoapps {

namespace {

struct Level {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    /// The pixels with alpha set to 0, so a patch row is 20 bytes whose squared differences
    /// sum to the RGB cost.
    std::vector<std::uint8_t> rgb0;
};

// Displacements are in pixels of the field's own size, so moving a field to another level means
// rescaling dx and dy as well as resampling the cells.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<float> cells; // dx, dy, confidence per cell

    Field(int w, int h) : width(w), height(h), cells(static_cast<std::size_t>(w) * h * 3, 0.0f) {}
    float* at(int x, int y) { return &cells[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const float* at(int x, int y) const { return &cells[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Averages each 2×2 block per channel with truncating division: 10, 11, 11, 11 gives 43 / 4 = 10.
// With w2 = w / 2 an odd last column is left out, so a width of 25 becomes 12 and reads columns 0
// to 23.
std::vector<std::uint8_t> downsample(const std::vector<std::uint8_t>& pixels, int w, int h, int w2, int h2) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w2) * h2 * 4);
    for (int y = 0; y < h2; ++y) {
        for (int x = 0; x < w2; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                int count = 0;
                for (int k = 0; k < 2; ++k) {
                    for (int m = 0; m < 2; ++m) {
                        const int sx = 2 * x + m;
                        const int sy = 2 * y + k;
                        if (sx >= w || sy >= h) continue;
                        sum += pixels[(static_cast<std::size_t>(sy) * w + sx) * 4 + c];
                        ++count;
                    }
                }
                out[(static_cast<std::size_t>(y) * w2 + x) * 4 + c] = static_cast<std::uint8_t>(sum / count);
            }
        }
    }
    return out;
}

void prepareMatching(Level& level) {
    level.rgb0 = level.pixels;
    for (std::size_t i = 3; i < level.rgb0.size(); i += 4) level.rgb0[i] = 0;
}

std::vector<Level> buildPyramid(std::vector<std::uint8_t> pixels, int w, int h) {
    std::vector<Level> levels;
    levels.push_back({std::move(pixels), w, h});
    // Stops as soon as one side is 16 or less: 100×60 is followed by 50×30 and 25×15. An image
    // already that small keeps a single level.
    while (w > 16 && h > 16) {
        const int w2 = w / 2;
        const int h2 = h / 2;
        levels.push_back({downsample(levels.back().pixels, w, h, w2, h2), w2, h2});
        w = w2;
        h = h2;
    }
    for (Level& level : levels) prepareMatching(level);
    return levels;
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();

inline int squaredDifference(const std::uint8_t* p, const std::uint8_t* q) {
    const int r = p[0] - q[0];
    const int g = p[1] - q[1];
    const int b = p[2] - q[2];
    return r * r + g * g + b * b;
}

/// The sum of squared byte differences of five rows of 20 bytes (five pixels with alpha 0).
int patchRowsSsd(const std::uint8_t* p, std::size_t pStride, const std::uint8_t* q, std::size_t qStride) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    auto add = [&](__m128i a, __m128i b) {
        // Bytes are widened to 16 bits before subtracting because differences run from -255 to
        // 255; madd then squares them and adds neighbours into 32-bit lanes.
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high)));
    };
    for (int row = 0; row < 5; ++row, p += pStride, q += qStride) {
        add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
        // The last 4 of the 20 bytes are copied on their own: a second 16-byte load would read
        // past the patch row, and past the buffer when the patch ends at the last pixel.
        std::int32_t tailP = 0;
        std::int32_t tailQ = 0;
        std::memcpy(&tailP, p + 16, 4);
        std::memcpy(&tailQ, q + 16, 4);
        add(_mm_cvtsi32_si128(tailP), _mm_cvtsi32_si128(tailQ));
    }
    // Two folds add the four lanes into the lowest. The largest total, 75 × 255² = 4876875, fits
    // an int.
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sums);
#else
    int sum = 0;
    for (int row = 0; row < 5; ++row, p += pStride, q += qStride) {
        for (int i = 0; i < 20; ++i) {
            const int d = p[i] - q[i];
            sum += d * d;
        }
    }
    return sum;
#endif
}

/// The mean RGB squared difference over the 5×5 patches at (x, y) in a and (tx, ty) in b. A
/// patch wholly inside both images takes the vector path.
float patchSsd(const Level& a, int x, int y, const Level& b, int tx, int ty) {
    const bool inside = x >= 2 && y >= 2 && x + 2 < a.width && y + 2 < a.height && tx >= 2 && ty >= 2 &&
                        tx + 2 < b.width && ty + 2 < b.height;
    if (inside) {
        const std::uint8_t* p = &a.rgb0[(static_cast<std::size_t>(y - 2) * a.width + x - 2) * 4];
        const std::uint8_t* q = &b.rgb0[(static_cast<std::size_t>(ty - 2) * b.width + tx - 2) * 4];
        const int sum =
            patchRowsSsd(p, static_cast<std::size_t>(a.width) * 4, q, static_cast<std::size_t>(b.width) * 4);
        return static_cast<float>(sum) / 25.0f;
    }
    long sum = 0;
    int count = 0;
    for (int v = -2; v <= 2; ++v) {
        for (int u = -2; u <= 2; ++u) {
            const int ax = x + u;
            const int ay = y + v;
            const int bx = tx + u;
            const int by = ty + v;
            // A pixel counts only if it lies in both images; with (0, 0) as both centres, 9 of the
            // 25 offsets remain.
            if (ax < 0 || ay < 0 || ax >= a.width || ay >= a.height) continue;
            if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) continue;
            sum += squaredDifference(&a.pixels[(static_cast<std::size_t>(ay) * a.width + ax) * 4],
                                     &b.pixels[(static_cast<std::size_t>(by) * b.width + bx) * 4]);
            ++count;
        }
    }
    // Dividing by count keeps clipped patches comparable with full ones, and infinity marks a pair
    // without a shared pixel.
    return count == 0 ? kInfinity : static_cast<float>(sum) / static_cast<float>(count);
}

/// Half away from zero.
inline int roundHalfAway(double value) { return static_cast<int>(std::round(value)); }

// Tries the 81 whole-pixel offsets within 4 of the prior for each pixel and keeps the cheapest.
// The prior is read from the same cell that receives the result, so field must already have the
// size of a.
void matchLevel(const Level& a, const Level& b, Field& field, bool withPrior) {
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            float* cell = field.at(x, y);
            const float px = withPrior ? cell[0] : 0.0f;
            const float py = withPrior ? cell[1] : 0.0f;
            float best = kInfinity;
            float cx = 0;
            float cy = 0;
            for (int oy = -4; oy <= 4; ++oy) {
                const float candidateY = py + static_cast<float>(oy);
                const int ty = roundHalfAway(static_cast<double>(y) + candidateY);
                for (int ox = -4; ox <= 4; ++ox) {
                    const float candidateX = px + static_cast<float>(ox);
                    // Only the lookup position is rounded; the stored candidate keeps the prior's
                    // fraction. With x = 10, a prior of 2.5 and ox = 1, pixel 14 is compared and
                    // 3.5 is stored.
                    const int tx = roundHalfAway(static_cast<double>(x) + candidateX);
                    const float cost = patchSsd(a, x, y, b, tx, ty);
                    // The strict comparison keeps the first of equal costs, in order of oy and
                    // then ox.
                    if (cost < best) {
                        best = cost;
                        cx = candidateX;
                        cy = candidateY;
                    }
                }
            }
            // A prior can point so far out that no candidate overlaps b; the guess is then dropped
            // and the confidence is zero.
            if (best == kInfinity) {
                cell[0] = 0;
                cell[1] = 0;
                cell[2] = 0;
                continue;
            }
            cell[0] = cx;
            cell[1] = cy;
            // A cost of 0 gives confidence 1, and a cost of 3000 gives about 0.37.
            cell[2] = std::clamp(std::exp(-best / 3000.0f), 0.0f, 1.0f);
        }
    }
}

Field upsample(const Field& field, int w2, int h2) {
    Field out(w2, h2);
    const double scaleX = static_cast<double>(field.width) / w2;
    const double scaleY = static_cast<double>(field.height) / h2;
    for (int y = 0; y < h2; ++y) {
        const double sy = scaleY * y;
        const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, field.height - 1);
        const int y1 = std::clamp(y0 + 1, 0, field.height - 1);
        const double fy = sy - y0;
        for (int x = 0; x < w2; ++x) {
            const double sx = scaleX * x;
            const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, field.width - 1);
            const int x1 = std::clamp(x0 + 1, 0, field.width - 1);
            const double fx = sx - x0;
            float* cell = out.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const double value = field.at(x0, y0)[c] * (1 - fx) * (1 - fy) + field.at(x1, y0)[c] * fx * (1 - fy) +
                                     field.at(x0, y1)[c] * (1 - fx) * fy + field.at(x1, y1)[c] * fx * fy;
                // dx and dy are doubled because one pixel of a level covers two of the next finer
                // one; confidence is no distance and keeps its scale.
                cell[c] = static_cast<float>(c < 2 ? value * 2 : value);
            }
        }
    }
    return out;
}

// Level 0 is matched only when it is the sole level; otherwise matching ends at level 1 and the
// full size comes from upsampling.
Field estimateFlow(const std::vector<Level>& p, const std::vector<Level>& q) {
    const std::size_t n = std::min(p.size(), q.size());
    Field field(p[n - 1].width, p[n - 1].height);
    matchLevel(p[n - 1], q[n - 1], field, false);
    // The test runs before the decrement: with n = 4 the body sees i = 2 and then 1. With n = 1 or
    // 2 it does not run.
    for (std::size_t i = n - 1; i-- > 1;) {
        field = upsample(field, p[i].width, p[i].height);
        matchLevel(p[i], q[i], field, true);
    }
    if (field.width == p[0].width && field.height == p[0].height) return field;
    return upsample(field, p[0].width, p[0].height);
}

// The centre weighs 4 and its eight neighbours 1 each, so a lone dx of 12 amid zeros becomes 4.
// Results go to a separate field, as later cells would otherwise mix in values already smoothed.
void smoothFlow(Field& field) {
    Field out(field.width, field.height);
    for (int y = 0; y < field.height; ++y) {
        for (int x = 0; x < field.width; ++x) {
            float sums[3] = {0, 0, 0};
            for (int v = -1; v <= 1; ++v) {
                for (int u = -1; u <= 1; ++u) {
                    // Clamping repeats border cells instead of skipping them, which keeps the
                    // total weight at 12 there too.
                    const int nx = std::clamp(x + u, 0, field.width - 1);
                    const int ny = std::clamp(y + v, 0, field.height - 1);
                    const float weight = (u == 0 && v == 0) ? 4.0f : 1.0f;
                    const float* cell = field.at(nx, ny);
                    for (int c = 0; c < 3; ++c) sums[c] += weight * cell[c];
                }
            }
            float* cell = out.at(x, y);
            for (int c = 0; c < 3; ++c) cell[c] = sums[c] / 12.0f;
        }
    }
    field.cells = std::move(out.cells);
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(roundHalfAway(value), 0, 255)); }

// Red and green hold dx / w and dy / h, with -0.5 to 0.5 mapped to 0 to 255, so larger motions
// saturate. No motion gives 127.5, rounded to 128; dx = w / 4 gives 191.25, stored as 191. The
// field must cover w by h cells.
FlowImage encode(const Field& field, int w, int h) {
    FlowImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float* cell = field.at(x, y);
            std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            out[0] = channel((std::clamp(static_cast<double>(cell[0]) / w, -0.5, 0.5) + 0.5) * 255);
            out[1] = channel((std::clamp(static_cast<double>(cell[1]) / h, -0.5, 0.5) + 0.5) * 255);
            out[2] = channel(static_cast<double>(cell[2]) * 255);
            out[3] = 255;
        }
    }
    return image;
}

} // namespace

base::Result<FlowFieldResult> FlowFieldComputer::compute(const FlowImage& before, const FlowImage& after) {
    const int w = before.width;
    const int h = before.height;
    // Negative sizes count as zero here, since a cast to size_t would make them huge before the
    // check below rejects them.
    const std::size_t needed = static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0) * 4;
    if (w <= 0 || h <= 0 || before.rgba.size() < needed || after.rgba.empty())
        return base::Error("Failed to get image byte data");
    // The after image is read at the before image's size: one with fewer pixels fails here
    // instead of being read past its end.
    if (after.rgba.size() < needed) {
        return base::Error("The after image (" + std::to_string(after.width) + "\u00d7" + std::to_string(after.height) +
                           ") is smaller than the before image (" + std::to_string(w) + "\u00d7" + std::to_string(h) +
                           ").");
    }
    const std::vector<Level> a = buildPyramid({before.rgba.begin(), before.rgba.begin() + needed}, w, h);
    const std::vector<Level> b = buildPyramid({after.rgba.begin(), after.rgba.begin() + needed}, w, h);
    Field forward = estimateFlow(a, b);
    // Matched anew with the roles swapped, not derived by negating forward, so the two fields need
    // not mirror each other.
    Field backward = estimateFlow(b, a);
    smoothFlow(forward);
    smoothFlow(backward);
    return FlowFieldResult{encode(forward, w, h), encode(backward, w, h)};
}

// Fills in the bytes encode writes for a cell without motion or confidence: 128 for both
// displacements and 0 in blue.
FlowFieldResult FlowFieldComputer::createZeroFlow(int width, int height) {
    FlowImage image{width, height, {}};
    image.rgba.reserve(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {128, 128, 0, 255});
    return {image, image};
}

} // namespace talvoapps
