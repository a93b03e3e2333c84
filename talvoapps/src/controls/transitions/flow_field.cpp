#include "talvoapps/src/controls/transitions/flow_field.h"

#include "base/processors.h"
#include "toolkit/painting/display_list.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define FLOW_FIELD_AVX2 1 // kernels for AVX2 are built beside the others, and chosen at run time
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvoapps {

namespace {

/// Whether the searches written for AVX2 may run (tests turn them off).
std::atomic<bool> avx2Allowed{true};

/// What the processor answers, asked once when the program starts.
const bool processorHasAvx2 = base::hasAvx2();

/// Whether the searches written for AVX2 run: the processor has it, and tests have not turned
/// them off.
inline bool hasAvx2() { return processorHasAvx2 && avx2Allowed.load(std::memory_order_relaxed); }

/// Whether the window products written for AVX-512 VNNI (byte products summed four at a time,
/// on 256-bit registers) may run (tests turn them off), and whether the processor has them.
std::atomic<bool> vnniAllowed{true};
#if defined(__x86_64__) && defined(__GNUC__)
const bool processorHasVnni = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512vnni") != 0 && __builtin_cpu_supports("avx512vl") != 0;
}();
#else
const bool processorHasVnni = false;
#endif

/// Whether they run: with the AVX2 searches, on a processor that has them, unless turned off.
inline bool hasVnni() { return processorHasVnni && hasAvx2() && vnniAllowed.load(std::memory_order_relaxed); }

/// An array whose maker writes every element it reads (and zeroes only what it must), where a
/// vector would first zero all of them. Sized again, it keeps its storage when that holds the new
/// count, so that a workspace used again touches no fresh pages.
template <typename T>
class Scratch {
public:
    Scratch() = default;
    explicit Scratch(std::size_t count) { resize(count); }
    /// `count` elements, of undefined values.
    void resize(std::size_t count) {
        if (count > capacity_) {
            items_ = std::make_unique_for_overwrite<T[]>(count);
            capacity_ = count;
        }
        count_ = count;
    }
    T& operator[](std::size_t i) { return items_[i]; }
    const T& operator[](std::size_t i) const { return items_[i]; }
    T* data() { return items_.get(); }
    const T* data() const { return items_.get(); }
    std::size_t size() const { return count_; }

private:
    std::unique_ptr<T[]> items_;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

/// One pyramid level for matching: its pixels with alpha set to 0 (alpha is carried through the
/// pyramid but never compared), so that the squared differences of whole pixels are the RGB
/// ones. A level that is never matched keeps only its size.
struct Level {
    int width = 0;
    int height = 0;
    Scratch<std::uint8_t> rgb0;
    /// The pixels of `rgb0` widened to 16 bits a channel, with `kWidePad` pixels more before and
    /// after, so that a run of pixels starting up to that many before a row or ending as many
    /// after it can be loaded (and its outside pixels ignored). Only for the windows searched
    /// without AVX2; the packed pixels below are for those searched with it.
    static constexpr int kWidePad = 12;
    Scratch<std::int16_t> wide;

    const std::int16_t* wideAt(int x, int y) const {
        return &wide[(static_cast<std::ptrdiff_t>(y) * width + x + kWidePad) * 4];
    }

    /// The red, green and blue of every pixel as 16-bit values, three a pixel without a gap, in
    /// rows of `kPackedPad` zero pixels more on either side, with `kPackedPad` zero rows above and
    /// below and 16 values more at the end: a patch row of 5 pixels (15 values) loads as 16 for a
    /// target up to 2 pixels outside the level, where the zeros add nothing to a product.
    static constexpr int kPackedPad = 8;
    Scratch<std::int16_t> packed;
    /// Per patch centre up to 2 pixels outside every edge: red² + green² + blue² summed over the
    /// pixels of its 5 × 5 patch that lie inside the level.
    Scratch<std::int32_t> energies;
    /// Per row, w + 1 running sums of red² + green² + blue² from its left end.
    Scratch<std::int32_t> rowEnergies;
    /// (w + 1) × (h + 1) running sums of red² + green² + blue² over the pixels above and left of
    /// each corner, modulo 2³²: a rectangle's sum (below 2³²) is exact from its four corners.
    /// `kCornerSlack` entries more at the end, so that eight from any corner load.
    static constexpr int kCornerSlack = 8;
    Scratch<std::uint32_t> energyCorners;
    const std::uint32_t* cornerRow(int y) const {
        return &energyCorners[static_cast<std::size_t>(y) * (static_cast<std::size_t>(width) + 1)];
    }
    /// red² + green² + blue² summed over the pixels x0 ≤ x ≤ x1, y0 ≤ y ≤ y1.
    std::int32_t rectEnergy(int x0, int x1, int y0, int y1) const {
        const std::size_t stride = static_cast<std::size_t>(width) + 1;
        const std::uint32_t* top = &energyCorners[static_cast<std::size_t>(y0) * stride];
        const std::uint32_t* bottom = &energyCorners[static_cast<std::size_t>(y1 + 1) * stride];
        return static_cast<std::int32_t>(bottom[x1 + 1] - bottom[x0] - top[x1 + 1] + top[x0]);
    }

    /// The same pixels as bytes less 128 (value ^ 0x80), padded alike with the bytes of 0
    /// (−128), and 32 bytes more at the end; for the window products with VNNI, which multiply
    /// unsigned bytes by signed ones.
    Scratch<std::uint8_t> bytes;
    const std::uint8_t* bytesRow(int y) const {
        return &bytes[static_cast<std::size_t>(y + kPackedPad) * packedStride()];
    }

    int packedStride() const { return (width + 2 * kPackedPad) * 3; }
    /// Row y (−kPackedPad ≤ y < height + kPackedPad) from its first padding pixel.
    const std::int16_t* packedRow(int y) const {
        return &packed[static_cast<std::size_t>(y + kPackedPad) * packedStride()];
    }
    const std::int16_t* packedAt(int x, int y) const { return packedRow(y) + (x + kPackedPad) * 3; }
    std::int16_t* packedAt(int x, int y) {
        return &packed[static_cast<std::size_t>(y + kPackedPad) * packedStride() + (x + kPackedPad) * 3];
    }
    /// `energies` holds this many entries more before and after, so that eight entries from up
    /// to seven before a row's first or after its last load.
    static constexpr int kEnergySlack = 8;
    const std::int32_t* energyRow(int y) const {
        return &energies[kEnergySlack + static_cast<std::size_t>(y + 2) * (width + 4) + 2];
    }
    std::int32_t energyAt(int x, int y) const { return energyRow(y)[x]; }
    /// red² + green² + blue² summed over the pixels x0 ≤ x ≤ x1 of row y.
    std::int32_t rowEnergy(int y, int x0, int x1) const {
        const std::int32_t* row = &rowEnergies[static_cast<std::size_t>(y) * (width + 1)];
        return row[x1 + 1] - row[x0];
    }
};

#if defined(FLOW_FIELD_AVX2)
/// Of `preparePacked`, a row's packed pixels and running energies (after `sums[0]`) four pixels
/// at a time; each store of twelve values writes four more, which the next pixels (or the row's
/// padding, zeroed after it) take. Answers the pixels done.
__attribute__((target("avx2"))) int packRowAvx2(const std::uint8_t* in, int w, std::int16_t* out, std::int32_t* sums) {
    const __m128i rgb = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    std::int32_t sum = sums[0];
    for (; x + 4 <= w; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x),
                            _mm256_cvtepu8_epi16(_mm_shuffle_epi8(pixels, rgb)));
        // Per pixel red² + green² and blue² + alpha² (0), added.
        const __m256i wide = _mm256_cvtepu8_epi16(pixels);
        const __m256i squares = _mm256_madd_epi16(wide, wide);
        const __m128i pairs = _mm_hadd_epi32(_mm256_castsi256_si128(squares), _mm256_extracti128_si256(squares, 1));
        alignas(16) std::int32_t energies[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(energies), pairs);
        for (int k = 0; k < 4; ++k) sums[x + k + 1] = sum += energies[k];
    }
    return x;
}
#endif

#if defined(FLOW_FIELD_AVX2)
/// The `n` values 0..255 from `values` as bytes less 128 (value ^ 0x80), 32 at a time; answers
/// how many were done.
__attribute__((target("avx2"))) std::size_t bytesLessHalfAvx2(const std::int16_t* values, std::size_t n,
                                                              std::uint8_t* out) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i + 16));
        // packus interleaves the halves of its two sources: put them back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), _MM_SHUFFLE(3, 1, 2, 0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(bytes, flip));
    }
    return i;
}
#endif

/// Works out a level's packed pixels, its rows' running energies and its patch energies.
void preparePacked(Level& level) {
    const int w = level.width;
    const int h = level.height;
    // Only the padding is zeroed: every pixel is written.
    const std::size_t stride = static_cast<std::size_t>(level.packedStride());
    const std::size_t padRows = stride * Level::kPackedPad;
    level.packed.resize(stride * (h + 2 * Level::kPackedPad) + 16);
    std::fill_n(level.packed.data(), padRows, 0);
    std::fill_n(level.packed.data() + padRows + stride * h, padRows + 16, 0);
    level.rowEnergies.resize(static_cast<std::size_t>(w + 1) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = &level.rgb0[static_cast<std::size_t>(y) * w * 4];
        std::int16_t* out = level.packedAt(0, y);
        std::fill_n(out - 3 * Level::kPackedPad, 3 * Level::kPackedPad, 0);
        std::int32_t* sums = &level.rowEnergies[static_cast<std::size_t>(y) * (w + 1)];
        sums[0] = 0;
        int x = 0;
#if defined(FLOW_FIELD_AVX2)
        if (hasAvx2()) x = packRowAvx2(in, w, out, sums);
#endif
        for (; x < w; ++x) {
            for (int c = 0; c < 3; ++c) out[3 * x + c] = in[4 * x + c];
            sums[x + 1] =
                sums[x] + in[4 * x] * in[4 * x] + in[4 * x + 1] * in[4 * x + 1] + in[4 * x + 2] * in[4 * x + 2];
        }
        // After the row: its last loads of four pixels may have written into it.
        std::fill_n(out + 3 * w, 3 * Level::kPackedPad, 0);
    }
    const std::size_t corners = static_cast<std::size_t>(w + 1) * (h + 1);
    level.energyCorners.resize(corners + Level::kCornerSlack);
    std::fill_n(level.energyCorners.data(), w + 1, 0u);
    std::fill_n(level.energyCorners.data() + corners, Level::kCornerSlack, 0u);
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* above = &level.energyCorners[static_cast<std::size_t>(y) * (w + 1)];
        std::uint32_t* below = &level.energyCorners[static_cast<std::size_t>(y + 1) * (w + 1)];
        const std::int32_t* sums = &level.rowEnergies[static_cast<std::size_t>(y) * (w + 1)];
        for (int x = 0; x <= w; ++x) below[x] = above[x] + static_cast<std::uint32_t>(sums[x]);
    }
    const std::size_t patches = static_cast<std::size_t>(w + 4) * (h + 4);
    level.energies.resize(patches + 2 * Level::kEnergySlack);
    std::fill_n(level.energies.data(), Level::kEnergySlack, 0);
    std::fill_n(level.energies.data() + Level::kEnergySlack + patches, Level::kEnergySlack, 0);
#if defined(FLOW_FIELD_AVX2)
    if (hasVnni()) {
        level.bytes.resize(level.packed.size() + 16);
        const std::size_t n = level.packed.size();
        std::size_t i = bytesLessHalfAvx2(level.packed.data(), n, level.bytes.data());
        for (; i < n; ++i) level.bytes[i] = static_cast<std::uint8_t>(level.packed[i] ^ 0x80);
        std::fill_n(level.bytes.data() + n, 16, std::uint8_t{0x80});
    }
#endif
    for (int y = -2; y < h + 2; ++y) {
        std::int32_t* out = &level.energies[Level::kEnergySlack + static_cast<std::size_t>(y + 2) * (w + 4)];
        const int y0 = std::max(0, y - 2);
        const int y1 = std::min(h - 1, y + 2);
        // Within 2 pixels of the sides the patch is clipped; between, it is 5 columns from x − 2.
        const int inLow = std::min(2, w + 2);
        const int inHigh = std::max(inLow, w - 2);
        for (int x = -2; x < inLow; ++x)
            out[x + 2] = level.rectEnergy(std::max(0, x - 2), std::min(w - 1, x + 2), y0, y1);
        const std::uint32_t* top = level.cornerRow(y0);
        const std::uint32_t* bottom = level.cornerRow(y1 + 1);
        for (int x = inLow; x < inHigh; ++x)
            out[x + 2] = static_cast<std::int32_t>(bottom[x + 3] - bottom[x - 2] - top[x + 3] + top[x - 2]);
        for (int x = inHigh; x < w + 2; ++x)
            out[x + 2] = level.rectEnergy(std::max(0, x - 2), std::min(w - 1, x + 2), y0, y1);
    }
}

/// dx, dy and confidence per cell, row after row, and one float more, so that a cell loads as
/// four. Shaped without clearing: every maker writes every cell, or asks for zeros.
struct Field {
    enum class Fill { zeros, none };
    int width = 0;
    int height = 0;
    Scratch<float> cells;
    /// Whether the searches write each cell's confidence: only the field the images are made
    /// from needs it (a finer level's search writes every cell's own), the others get 0.
    bool keepsConfidence = true;

    void reshape(int w, int h, Fill fill) {
        width = w;
        height = h;
        cells.resize(static_cast<std::size_t>(w) * h * 3 + 1);
        if (fill == Fill::zeros) std::fill_n(cells.data(), cells.size(), 0.0f);
    }
    float* at(int x, int y) { return &cells[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const float* at(int x, int y) const { return &cells[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

/// Level pixels from RGBA pixels (`stride` bytes a row): alpha dropped.
void withoutAlpha(const std::uint8_t* pixels, std::size_t stride, int w, int h, Scratch<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* to = &out[static_cast<std::size_t>(y) * w * 4];
        for (int x = 0; x < w * 4; x += 4) {
            to[x] = in[x];
            to[x + 1] = in[x + 1];
            to[x + 2] = in[x + 2];
            to[x + 3] = 0;
        }
    }
}

/// Rows `top` ≤ y < `bottom` of a result w2 pixels wide (`out`, from its first row) whose pixels
/// are, channel by channel, the whole-number mean of the 2 × 2 source pixels that lie inside the
/// w × h source (`stride` bytes a row). Alpha stays 0.
void downsampleRows(const std::uint8_t* pixels, std::size_t stride, int w, int h, int w2, int top, int bottom,
                    std::uint8_t* out) {
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* top = pixels + static_cast<std::size_t>(2 * y) * stride;
        const bool hasBottom = 2 * y + 1 < h;
        const std::uint8_t* bottom = hasBottom ? top + stride : top;
        std::uint8_t* to = out + static_cast<std::size_t>(y) * w2 * 4;
        int x = 0;
#if defined(__SSE2__)
        // Two result pixels at a time while all four sources of each lie inside: the sum of the
        // four, a quarter of it rounded down.
        if (hasBottom) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i noAlpha = _mm_set_epi32(0, 0, 0x00ffffff, 0x00ffffff);
            for (; x + 1 < w2 && 2 * x + 3 < w; x += 2, to += 8) {
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 8 * x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 8 * x));
                const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
                const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
                const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(low, high), _mm_unpackhi_epi64(low, high));
                const __m128i means = _mm_packus_epi16(_mm_srli_epi16(sums, 2), zero);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_and_si128(means, noAlpha));
            }
        }
#endif
        for (; x < w2; ++x, to += 4) {
            const int left = 8 * x;
            const bool hasRight = 2 * x + 1 < w;
            const int count = (hasRight ? 2 : 1) * (hasBottom ? 2 : 1);
            for (int c = 0; c < 3; ++c) {
                int sum = top[left + c];
                if (hasRight) sum += top[left + 4 + c];
                if (hasBottom) {
                    sum += bottom[left + c];
                    if (hasRight) sum += bottom[left + 4 + c];
                }
                to[c] = static_cast<std::uint8_t>(sum / count);
            }
            to[3] = 0;
        }
    }
}

/// Shapes `levels` as the levels of a w × h image's pyramid, halved while both sides are above 16
/// pixels; their tables are made later, in the storage they already have where it is enough.
void shapePyramid(std::vector<Level>& levels, int w, int h) {
    std::size_t count = 1;
    for (int lw = w, lh = h; lw > 16 && lh > 16; lw /= 2, lh /= 2) ++count;
    levels.resize(count);
    for (Level& level : levels) {
        level.width = w;
        level.height = h;
        w /= 2;
        h /= 2;
    }
}

/// What a computation works in: both pyramids, and both directions' fields per matched level.
/// The last one used is kept for the next (about 4 MB at a phone's width), so that a computation
/// at the same size writes into pages already mapped: fresh ones cost a fault each, several
/// microseconds, and faults of threads side by side wait for each other.
struct Workspace {
    std::vector<Level> pyramids[2];
    std::vector<Field> fields[2];
};

/// Holds a workspace while a computation runs: the one kept from the last, or a new one when
/// another computation holds that; kept again afterwards unless one is kept already.
class WorkspaceLease {
public:
    WorkspaceLease() {
        std::lock_guard lock(mutex_);
        workspace_ = std::move(idle_);
        if (!workspace_) workspace_ = std::make_unique<Workspace>();
    }
    ~WorkspaceLease() {
        std::lock_guard lock(mutex_);
        if (!idle_) idle_ = std::move(workspace_);
    }
    WorkspaceLease(const WorkspaceLease&) = delete;
    WorkspaceLease& operator=(const WorkspaceLease&) = delete;
    Workspace& operator*() { return *workspace_; }

private:
    static inline std::mutex mutex_;
    static inline std::unique_ptr<Workspace> idle_;
    std::unique_ptr<Workspace> workspace_;
};

/// Rows `top` ≤ y < `bottom` of level 1's pixels (already sized) from the image's RGBA `pixels`.
/// Level 0 is matched only when it is the only level, and keeps its pixels only then.
void downsampleFirstRows(const std::uint8_t* pixels, std::vector<Level>& levels, int top, int bottom) {
    const Level& from = levels[0];
    downsampleRows(pixels, static_cast<std::size_t>(from.width) * 4, from.width, from.height, levels[1].width, top,
                   bottom, levels[1].rgb0.data());
}

/// The pixels of levels 2 and coarser, each from the one before.
void downsampleCoarserLevels(std::vector<Level>& levels) {
    for (std::size_t i = 2; i < levels.size(); ++i) {
        const Level& from = levels[i - 1];
        Level& to = levels[i];
        to.rgb0.resize(static_cast<std::size_t>(to.width) * to.height * 4);
        downsampleRows(from.rgb0.data(), static_cast<std::size_t>(from.width) * 4, from.width, from.height, to.width, 0,
                       to.height, to.rgb0.data());
    }
}

/// The tables a matched level is searched with.
void prepareLevel(Level& level) {
    if (!hasAvx2()) {
        const std::size_t pad = 4 * Level::kWidePad;
        level.wide.resize(level.rgb0.size() + 2 * pad);
        std::fill_n(level.wide.data(), pad, 0);
        std::copy_n(level.rgb0.data(), level.rgb0.size(), level.wide.data() + pad);
        std::fill_n(level.wide.data() + pad + level.rgb0.size(), pad, 0);
    }
    preparePacked(level);
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();

inline int squaredDifference(const std::uint8_t* p, const std::uint8_t* q) {
    const int r = p[0] - q[0];
    const int g = p[1] - q[1];
    const int b = p[2] - q[2];
    return r * r + g * g + b * b;
}

/// Half away from zero, exactly as std::round, without a library call or a branch (|value| < 2^31).
inline int roundHalfAway(double value) {
    const auto whole = static_cast<long long>(value);
    const double fraction = value - static_cast<double>(whole);
    return static_cast<int>(whole + (fraction >= 0.5) - (fraction <= -0.5));
}

/// The cost of the patches around (x, y) in a and (tx, ty) in b: the mean of the squared RGB
/// differences over the offsets at which both pixels lie inside their levels, +∞ when none do.
float patchCost(const Level& a, int x, int y, const Level& b, int tx, int ty) {
    const int uLow = std::max({-2, -x, -tx});
    const int uHigh = std::min({2, a.width - 1 - x, b.width - 1 - tx});
    const int vLow = std::max({-2, -y, -ty});
    const int vHigh = std::min({2, a.height - 1 - y, b.height - 1 - ty});
    if (uLow > uHigh || vLow > vHigh) return kInfinity;
    int sum = 0;
    for (int v = vLow; v <= vHigh; ++v)
        for (int u = uLow; u <= uHigh; ++u)
            sum += squaredDifference(&a.rgb0[(static_cast<std::size_t>(y + v) * a.width + x + u) * 4],
                                     &b.rgb0[(static_cast<std::size_t>(ty + v) * b.width + tx + u) * 4]);
    return static_cast<float>(sum) / static_cast<float>((uHigh - uLow + 1) * (vHigh - vLow + 1));
}

/// Writes the search result of cell (x, y): candidate `index` of its window (oy · 9 + ox, the
/// offsets counted from −4) with its cost, or for −1 (no candidate counted anything) no motion and
/// no confidence. A field whose confidence is not kept gets 0 for it.
inline void keepChoice(Field& field, int x, int y, int index, float cost, bool withPrior) {
    float* cell = field.at(x, y);
    if (index < 0 || !field.keepsConfidence) cell[2] = 0;
    if (index < 0) {
        cell[0] = 0;
        cell[1] = 0;
        cell[2] = 0;
        return;
    }
    const float px = withPrior ? cell[0] : 0.0f;
    const float py = withPrior ? cell[1] : 0.0f;
    cell[0] = px + static_cast<float>(index % 9 - 4);
    cell[1] = py + static_cast<float>(index / 9 - 4);
    if (field.keepsConfidence) cell[2] = std::clamp(std::exp(-cost / 3000.0f), 0.0f, 1.0f);
}

/// One cell's best of the 9 × 9 candidates around its prior, tried one by one in search order:
/// the lowest patch cost (`cost(tx, ty)`, of the target (tx, ty)), the first on a tie. For the
/// rare cell whose rounded targets do not lie one pixel apart.
template <typename Cost>
void matchCellBy(Field& field, int x, int y, bool withPrior, const Cost& cost) {
    float* cell = field.at(x, y);
    const float px = withPrior ? cell[0] : 0.0f;
    const float py = withPrior ? cell[1] : 0.0f;
    float best = kInfinity;
    int bestIndex = -1;
    for (int oy = 0; oy < 9; ++oy) {
        const int ty = roundHalfAway(static_cast<double>(y) + (py + static_cast<float>(oy - 4)));
        for (int ox = 0; ox < 9; ++ox) {
            const int tx = roundHalfAway(static_cast<double>(x) + (px + static_cast<float>(ox - 4)));
            const float costed = cost(tx, ty);
            if (costed < best) {
                best = costed;
                bestIndex = oy * 9 + ox;
            }
        }
    }
    keepChoice(field, x, y, bestIndex, best, withPrior);
}

void matchCell(const Level& a, const Level& b, Field& field, int x, int y, bool withPrior) {
    matchCellBy(field, x, y, withPrior, [&](int tx, int ty) { return patchCost(a, x, y, b, tx, ty); });
}

/// Which offsets count in a cell's window of 9 × 9 targets: along x, per offset u (−2..2), the
/// first and last candidate ox whose pixel lies inside b (none when the cell's own pixel lies
/// outside a); along y, per candidate row oy, the offsets v from `vLow` to `vHigh`.
struct WindowShape {
    int firstX[5], lastX[5];
    int vLow[9], vHigh[9];
};

#if defined(__SSE2__)
/// The patch sums of a window, nine candidates side by side, over the pixels `shape` counts
/// (Inside: all of them). (tx, ty) is the target of candidate (−4, −4).
template <bool Inside>
void windowSumsSse2(const Level& a, const Level& b, int x, int y, int tx, int ty, const WindowShape& shape,
                    std::int32_t* sums) {
    // Per offset and pair of candidates 2k, 2k + 1: the lanes of the pixels that lie inside b.
    __m128i keep[5][5];
    if constexpr (!Inside) {
        for (int u = 0; u < 5; ++u) {
            for (int k = 0; k < 5; ++k) {
                const auto even = static_cast<short>(2 * k);
                const auto odd = static_cast<short>(2 * k + 1);
                const __m128i ox = _mm_set_epi16(odd, odd, odd, odd, even, even, even, even);
                keep[u][k] = _mm_and_si128(_mm_cmpgt_epi16(ox, _mm_set1_epi16(static_cast<short>(shape.firstX[u] - 1))),
                                           _mm_cmplt_epi16(ox, _mm_set1_epi16(static_cast<short>(shape.lastX[u] + 1))));
            }
        }
    }
    for (int oy = 0; oy < 9; ++oy) {
        // Per pair of candidates side by side, per pixel: red² + green² and blue².
        __m128i acc0 = _mm_setzero_si128(), acc1 = acc0, acc2 = acc0, acc3 = acc0, acc4 = acc0;
        for (int v = shape.vLow[oy]; v <= shape.vHigh[oy]; ++v) {
            const std::int16_t* rowA = a.wideAt(x, y + v);
            const std::int16_t* rowB = b.wideAt(tx, ty + oy + v);
            for (int u = 0; u < 5; ++u) {
                if constexpr (!Inside) {
                    if (shape.firstX[u] > shape.lastX[u]) continue;
                }
                const __m128i pa = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rowA + 4 * (u - 2)));
                const __m128i pixelA = _mm_unpacklo_epi64(pa, pa);
                const std::int16_t* q = rowB + 4 * (u - 2);
                auto add = [&](__m128i& acc, int k) {
                    __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * k)), pixelA);
                    if constexpr (!Inside) d = _mm_and_si128(d, keep[u][k]);
                    acc = _mm_add_epi32(acc, _mm_madd_epi16(d, d));
                };
                add(acc0, 0);
                add(acc1, 1);
                add(acc2, 2);
                add(acc3, 3);
                add(acc4, 4);
            }
        }
        alignas(16) std::int32_t lanes[20];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc0);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), acc1);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), acc2);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 12), acc3);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16), acc4);
        for (int ox = 0; ox < 9; ++ox) sums[oy * 9 + ox] = lanes[2 * ox] + lanes[2 * ox + 1];
    }
}
#endif

#if defined(FLOW_FIELD_AVX2)
/// Four RGBA pixels widened to 16 bits a channel.
__attribute__((target("avx2"), always_inline)) inline __m256i widened(const std::uint8_t* at) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

/// Four floats from `at`, as doubles.
__attribute__((target("avx2"), always_inline)) inline __m256d fourDoubles(const float* at) {
    return _mm256_cvtps_pd(_mm_loadu_ps(at));
}

/// Eight 32-bit values from `at`.
__attribute__((target("avx2"), always_inline)) inline __m256i load8(const std::int32_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

/// The cell's five patch rows and the five target rows of a candidate row, 16 values from each.
struct PatchRows {
    __m256i a0, a1, a2, a3, a4;
    const std::int16_t *b0, *b1, *b2, *b3, *b4;
    /// The target rows: five packed rows from `top` down.
    void targetRowsFrom(const std::int16_t* top, std::ptrdiff_t stride) {
        b0 = top;
        b1 = b0 + stride;
        b2 = b1 + stride;
        b3 = b2 + stride;
        b4 = b3 + stride;
    }
};

/// The 5 pixels of row y centred on x: 15 values and a zero.
__attribute__((target("avx2"), always_inline)) inline __m256i patchRow(const Level& level, int x, int y) {
    const __m256i first15 = _mm256_set_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(level.packedAt(x - 2, y))), first15);
}

/// The patch costs of `matchCell`, from the packed rows for a target whose patch and the cell's
/// lie wholly inside their levels: the same sum of squared differences over the 25 pixels.
struct PackedPatchCost {
    const Level& a;
    const Level& b;
    int x, y;
    bool ownInside;
    __m256i rows[5]; // the cell's patch rows, 15 values and a zero

    __attribute__((target("avx2"))) float operator()(int tx, int ty) const {
        if (!ownInside || tx < 2 || ty < 2 || tx + 2 >= b.width || ty + 2 >= b.height)
            return patchCost(a, x, y, b, tx, ty);
        const __m256i first15 = _mm256_set_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        __m256i sum = _mm256_setzero_si256();
        for (int v = 0; v < 5; ++v) {
            const __m256i target = _mm256_and_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.packedAt(tx - 2, ty - 2 + v))), first15);
            const __m256i d = _mm256_sub_epi16(rows[v], target);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(d, d));
        }
        const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        const int total =
            _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, _MM_SHUFFLE(2, 3, 0, 1))));
        return static_cast<float>(total) / 25.0f;
    }
};

__attribute__((target("avx2"))) void matchCellAvx2(const Level& a, const Level& b, Field& field, int x, int y,
                                                   bool withPrior) {
    // The rows load inside a's padding wherever the cell lies; they count only when its patch
    // lies inside.
    const PackedPatchCost cost{a,
                               b,
                               x,
                               y,
                               x >= 2 && y >= 2 && x + 2 < a.width && y + 2 < a.height,
                               {patchRow(a, x, y - 2), patchRow(a, x, y - 1), patchRow(a, x, y), patchRow(a, x, y + 1),
                                patchRow(a, x, y + 2)}};
    matchCellBy(field, x, y, withPrior, cost);
}

/// Σ a·b of one candidate: the cell's patch rows against the target rows `column` values in.
__attribute__((target("avx2"), always_inline)) inline __m256i candidateProducts(const PatchRows& rows, int column) {
    auto at = [column](const std::int16_t* row) { return reinterpret_cast<const __m256i*>(row + column); };
    const __m256i upper = _mm256_add_epi32(_mm256_madd_epi16(rows.a0, _mm256_loadu_si256(at(rows.b0))),
                                           _mm256_madd_epi16(rows.a1, _mm256_loadu_si256(at(rows.b1))));
    const __m256i lower = _mm256_add_epi32(_mm256_madd_epi16(rows.a2, _mm256_loadu_si256(at(rows.b2))),
                                           _mm256_madd_epi16(rows.a3, _mm256_loadu_si256(at(rows.b3))));
    return _mm256_add_epi32(_mm256_add_epi32(upper, lower),
                            _mm256_madd_epi16(rows.a4, _mm256_loadu_si256(at(rows.b4))));
}

/// The rows and columns of candidates (0..8) of a window from (tx, ty) whose targets lie within
/// 2 pixels of b: oyLow, oyHigh, oxLow, oxHigh (none when a low exceeds its high).
inline std::array<int, 4> countedCandidates(const Level& b, int tx, int ty) {
    return {std::max(0, -2 - ty), std::min(8, b.height + 1 - ty), std::max(0, -2 - tx), std::min(8, b.width + 1 - tx)};
}

/// Per candidate of a window (the first (−4, −4) at (tx, ty)), Σ a·b over the RGB of its patch
/// and the cell's, at the offsets where both pixels lie inside their levels: the padding's zeros
/// add nothing. A candidate whose target lies more than 2 pixels outside b counts nothing and
/// gets 0, and its products are not worked out. A row of candidates at a time, eight columns
/// side by side and the ninth, each patch row of a candidate one 16-value load.
__attribute__((target("avx2"))) void windowProductsAvx2(const Level& a, const Level& b, int x, int y, int tx, int ty,
                                                        std::int32_t* products) {
    PatchRows rows;
    rows.a0 = patchRow(a, x, y - 2);
    rows.a1 = patchRow(a, x, y - 1);
    rows.a2 = patchRow(a, x, y);
    rows.a3 = patchRow(a, x, y + 1);
    rows.a4 = patchRow(a, x, y + 2);
    // The candidates whose targets lie within 2 pixels of b: their patch rows and columns lie
    // inside b's padding. The others' columns load from the nearest of them and count nothing.
    const auto [oyLow, oyHigh, oxLow, oxHigh] = countedCandidates(b, tx, ty);
    if (oyLow > oyHigh || oxLow > oxHigh) {
        std::fill(products, products + 81, 0);
        return;
    }
    // Per candidate column, where its patch rows start in b's packed rows.
    const __m256i ox8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i first = _mm256_set1_epi32(tx - 2 + Level::kPackedPad);
    const __m256i lowest = _mm256_set1_epi32(oxLow);
    const __m256i highest = _mm256_set1_epi32(oxHigh);
    const __m256i targets = _mm256_add_epi32(first, _mm256_min_epi32(_mm256_max_epi32(ox8, lowest), highest));
    alignas(32) int columns[9];
    _mm256_store_si256(reinterpret_cast<__m256i*>(columns), _mm256_add_epi32(targets, _mm256_slli_epi32(targets, 1)));
    columns[8] = (tx + oxHigh - 2 + Level::kPackedPad) * 3;
    const __m256i counted =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(lowest, ox8), _mm256_cmpgt_epi32(_mm256_set1_epi32(oxHigh + 1), ox8));
    const bool lastCounted = oxHigh == 8;
    std::fill(products, products + oyLow * 9, 0);
    std::fill(products + (oyHigh + 1) * 9, products + 81, 0);
    const std::ptrdiff_t stride = b.packedStride();
    const std::int16_t* top = b.packedRow(ty + oyLow - 2);
    if (oxHigh - oxLow < 4) {
        // At most four columns counted (a window mostly past a side of b): four candidates a row,
        // from `start`, the others 0.
        const int start = std::min(oxLow, 5);
        const __m128i ox4 = _mm_add_epi32(_mm_set1_epi32(start), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i counted4 = _mm_andnot_si128(_mm_cmpgt_epi32(_mm_set1_epi32(oxLow), ox4),
                                                  _mm_cmpgt_epi32(_mm_set1_epi32(oxHigh + 1), ox4));
        const int* at = columns + start;
        for (int oy = oyLow; oy <= oyHigh; ++oy, top += stride) {
            std::int32_t* out = products + oy * 9;
            rows.targetRowsFrom(top, stride);
            const __m256i pair01 = _mm256_hadd_epi32(candidateProducts(rows, at[0]), candidateProducts(rows, at[1]));
            const __m256i pair23 = _mm256_hadd_epi32(candidateProducts(rows, at[2]), candidateProducts(rows, at[3]));
            const __m256i four = _mm256_hadd_epi32(pair01, pair23);
            const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_setzero_si256());
            out[8] = 0;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + start), _mm_and_si128(sums, counted4));
        }
        return;
    }
    for (int oy = oyLow; oy <= oyHigh; ++oy, top += stride) {
        std::int32_t* out = products + oy * 9;
        rows.targetRowsFrom(top, stride);
        // Each pair's lanes added as soon as both are done, so that few sums wait in registers.
        const __m256i pair01 =
            _mm256_hadd_epi32(candidateProducts(rows, columns[0]), candidateProducts(rows, columns[1]));
        const __m256i pair23 =
            _mm256_hadd_epi32(candidateProducts(rows, columns[2]), candidateProducts(rows, columns[3]));
        const __m256i low = _mm256_hadd_epi32(pair01, pair23);
        const __m256i pair45 =
            _mm256_hadd_epi32(candidateProducts(rows, columns[4]), candidateProducts(rows, columns[5]));
        const __m256i pair67 =
            _mm256_hadd_epi32(candidateProducts(rows, columns[6]), candidateProducts(rows, columns[7]));
        const __m256i high = _mm256_hadd_epi32(pair45, pair67);
        const __m256i sums =
            _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20), _mm256_permute2x128_si256(low, high, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_and_si256(sums, counted));
        if (!lastCounted) {
            out[8] = 0;
            continue;
        }
        const __m256i last = candidateProducts(rows, columns[8]);
        const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(last), _mm256_extracti128_si256(last, 1));
        const __m128i quarter = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
        out[8] = _mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, _MM_SHUFFLE(2, 3, 0, 1))));
    }
}

/// rows[k] = lane k of columns[0..7], an 8 × 8 transpose.
__attribute__((target("avx2"), always_inline)) inline void transpose8(const __m256i* columns, __m256i* rows) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(columns[2 * i], columns[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(columns[2 * i], columns[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
        u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
        u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
        u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        rows[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        rows[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

/// `windowProductsAvx2` with VNNI: each product of a pixel's channel in a and in b as an unsigned
/// byte times b less 128 as a signed byte, four summed into a lane at a time, and 128 · Σ a over
/// the cell's patch added back (b's padding is −128, so that its pixels add nothing). Two
/// candidate columns side by side (one a 128-bit half), each of the 13 target rows loaded once
/// for the five patch rows that meet it. The rows and columns not counted load from the nearest
/// counted ones, and their products are 0.
__attribute__((target("avx2,avx512f,avx512vl,avx512vnni"))) void
windowProductsVnni(const Level& a, const Level& b, int x, int y, int tx, int ty, std::int32_t* products) {
    const auto [oyLow, oyHigh, oxLow, oxHigh] = countedCandidates(b, tx, ty);
    if (oyLow > oyHigh || oxLow > oxHigh) {
        std::fill(products, products + 81, 0);
        return;
    }
    // The cell's patch rows as unsigned bytes, the 16th (the next pixel's red) cleared, in both
    // halves; and the sum of their bytes.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i first15 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
    __m256i rowsA[5];
    __m128i sumA = _mm_setzero_si128();
    for (int v = 0; v < 5; ++v) {
        const __m128i row = _mm_and_si128(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                            a.bytesRow(y - 2 + v) + (x - 2 + Level::kPackedPad) * 3)),
                                                        flip),
                                          first15);
        sumA = _mm_add_epi64(sumA, _mm_sad_epu8(row, _mm_setzero_si128()));
        rowsA[v] = _mm256_broadcastsi128_si256(row);
    }
    const std::int32_t correction =
        128 * static_cast<std::int32_t>(_mm_cvtsi128_si64(_mm_add_epi64(sumA, _mm_unpackhi_epi64(sumA, sumA))));
    // The 13 target rows from ty − 2 a stride apart, where they all lie in b's padded rows (the
    // rows not counted are dropped), or else each moved to the nearest counted row.
    const std::ptrdiff_t stride = b.packedStride();
    const bool rowsLoad = ty - 2 >= -Level::kPackedPad && ty + 10 < b.height + Level::kPackedPad;
    const std::uint8_t* rowsB[13];
    if (!rowsLoad)
        for (int r = 0; r < 13; ++r) rowsB[r] = b.bytesRow(std::clamp(ty - 2 + r, ty + oyLow - 2, ty + oyHigh + 2));
    const std::uint8_t* top = rowsLoad ? b.bytesRow(ty - 2) : nullptr;
    // Per candidate column, its rows 0..7 as a vector; per pair of columns, the lanes of row 8.
    __m256i columns8[10];
    __m256i lastRows[5];
    for (int ox = 0; ox < 9; ox += 2) {
        if (ox > oxHigh || ox + 1 < oxLow) {
            columns8[ox] = columns8[ox + 1] = lastRows[ox / 2] = _mm256_setzero_si256();
            continue;
        }
        const std::ptrdiff_t left = (tx + std::clamp(ox, oxLow, oxHigh) - 2 + Level::kPackedPad) * 3;
        const std::ptrdiff_t right = (tx + std::clamp(ox + 1, oxLow, oxHigh) - 2 + Level::kPackedPad) * 3;
        __m256i sums[9];
#pragma GCC unroll 9
        for (int oy = 0; oy < 9; ++oy) sums[oy] = _mm256_setzero_si256();
#pragma GCC unroll 13
        for (int r = 0; r < 13; ++r) {
            const std::uint8_t* row = rowsLoad ? top + r * stride : rowsB[r];
            const __m256i target = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + right),
                                                       reinterpret_cast<const __m128i*>(row + left));
#pragma GCC unroll 5
            for (int v = 0; v < 5; ++v) {
                const int oy = r - v;
                if (oy >= 0 && oy < 9) sums[oy] = _mm256_dpbusd_epi32(sums[oy], rowsA[v], target);
            }
        }
        // Per half, its four lanes added: rows 0..3 and 4..7 of both columns, then row 8.
        const __m256i low = _mm256_hadd_epi32(_mm256_hadd_epi32(sums[0], sums[1]), _mm256_hadd_epi32(sums[2], sums[3]));
        const __m256i high =
            _mm256_hadd_epi32(_mm256_hadd_epi32(sums[4], sums[5]), _mm256_hadd_epi32(sums[6], sums[7]));
        columns8[ox] = _mm256_permute2x128_si256(low, high, 0x20);
        columns8[ox + 1] = _mm256_permute2x128_si256(low, high, 0x31);
        lastRows[ox / 2] = sums[8];
    }
    // Row 8 of the first eight columns as one vector, its lanes added as the other rows' are (the
    // halves give columns 0, 2, 4, 6 and 1, 3, 5, 7, put back in order), so that it is stored at
    // once: a row loaded from several smaller stores waits for them to reach the cache. Then row 8
    // of the ninth column.
    const __m256i lastHalves =
        _mm256_hadd_epi32(_mm256_hadd_epi32(lastRows[0], lastRows[1]), _mm256_hadd_epi32(lastRows[2], lastRows[3]));
    const __m256i lastRow = _mm256_permutevar8x32_epi32(lastHalves, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i ninthHalf = _mm256_castsi256_si128(lastRows[4]);
    const __m128i ninthPairs = _mm_hadd_epi32(ninthHalf, ninthHalf);
    const std::int32_t lastOfNinth = _mm_cvtsi128_si32(_mm_hadd_epi32(ninthPairs, ninthPairs));
    // Rows of candidates from the columns, the products not counted 0.
    __m256i rows8[8];
    transpose8(columns8, rows8);
    alignas(32) std::int32_t ninthColumn[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(ninthColumn), columns8[8]);
    const __m256i ox8 = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i counted = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(oxLow), ox8),
                                                _mm256_cmpgt_epi32(_mm256_set1_epi32(oxHigh + 1), ox8));
    const __m256i added = _mm256_set1_epi32(correction);
    const bool lastCounted = oxHigh == 8;
    for (int oy = 0; oy < 8; ++oy) {
        std::int32_t* out = products + oy * 9;
        if (oy < oyLow || oy > oyHigh) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_setzero_si256());
            out[8] = 0;
            continue;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_and_si256(_mm256_add_epi32(rows8[oy], added), counted));
        out[8] = lastCounted ? ninthColumn[oy] + correction : 0;
    }
    const bool lastRowCounted = oyHigh == 8;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(products + 72),
                        lastRowCounted ? _mm256_and_si256(_mm256_add_epi32(lastRow, added), counted)
                                       : _mm256_setzero_si256());
    products[80] = lastRowCounted && lastCounted ? lastOfNinth + correction : 0;
}

/// The lowest of a window's costs, gathered a row of candidates at a time: per lane of the first
/// eight columns the first strictly lowest of its column and its index, and the same for the
/// ninth column.
struct LowestOfRows {
    __m256 best;
    __m256i index;
    float lastBest;
    int lastIndex;
};

__attribute__((target("avx2"), always_inline)) inline void startLowest(LowestOfRows& lowest) {
    lowest.best = _mm256_set1_ps(kInfinity);
    lowest.index = _mm256_set1_epi32(-1);
    lowest.lastBest = kInfinity;
    lowest.lastIndex = -1;
}

/// Keeps the costs of candidate row oy where they are strictly lower; NaN (nothing counted)
/// never is.
__attribute__((target("avx2"), always_inline)) inline void keepLower(LowestOfRows& lowest, int oy, __m256 costs,
                                                                     float last) {
    const __m256 wins = _mm256_cmp_ps(costs, lowest.best, _CMP_LT_OQ);
    lowest.best = _mm256_blendv_ps(lowest.best, costs, wins);
    const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(oy * 9), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    lowest.index = _mm256_blendv_epi8(lowest.index, index, _mm256_castps_si256(wins));
    const bool lower = last < lowest.lastBest;
    lowest.lastIndex = lower ? oy * 9 + 8 : lowest.lastIndex;
    lowest.lastBest = lower ? last : lowest.lastBest;
}

/// The first strictly lowest cost in search order, or −1 when none is below +∞: the lowest of
/// the columns' lowest, the first index on a tie. `best` receives its cost.
__attribute__((target("avx2"), always_inline)) inline int lowestIndex(const LowestOfRows& lowest, float& best) {
    __m256 least = _mm256_min_ps(lowest.best, _mm256_permute2f128_ps(lowest.best, lowest.best, 1));
    least = _mm256_min_ps(least, _mm256_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm256_min_ps(least, _mm256_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    least = _mm256_min_ps(least, _mm256_set1_ps(lowest.lastBest));
    best = _mm256_cvtss_f32(least);
    if (!(best < kInfinity)) return -1;
    // The lowest index among the lanes that hold the lowest cost.
    const __m256i none = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    __m256i first =
        _mm256_blendv_epi8(none, lowest.index, _mm256_castps_si256(_mm256_cmp_ps(lowest.best, least, _CMP_EQ_OQ)));
    first = _mm256_min_epi32(first, _mm256_permute2x128_si256(first, first, 1));
    first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, _MM_SHUFFLE(1, 0, 3, 2)));
    first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, _MM_SHUFFLE(2, 3, 0, 1)));
    const int index = _mm256_cvtsi256_si32(first);
    return lowest.lastBest == best ? std::min(index, lowest.lastIndex) : index;
}

/// The lowest patch sum of a window wholly inside both levels, Σ a² + Σ b² − 2 Σ a·b (exact as a
/// float: below 2^24, and every one over 25 pixels, so that the lowest sum is the lowest cost),
/// eight candidates of a row at a time.
__attribute__((target("avx2"))) int lowestInsideAvx2(std::int32_t energyA, const Level& b, int tx, int ty,
                                                     const std::int32_t* products, float& best) {
    const __m256i a = _mm256_set1_epi32(energyA);
    LowestOfRows lowest;
    startLowest(lowest);
    for (int oy = 0; oy < 9; ++oy) {
        const std::int32_t* energiesB = b.energyRow(ty + oy) + tx;
        const std::int32_t* row = products + oy * 9;
        const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(a, load8(energiesB)), _mm256_slli_epi32(load8(row), 1));
        keepLower(lowest, oy, _mm256_cvtepi32_ps(sum), static_cast<float>(energyA + energiesB[8] - 2 * row[8]));
    }
    return lowestIndex(lowest, best);
}

/// The columns of a cell's patch counted per candidate column of a window that reaches past b's
/// edges: the offsets u from uLow to uHigh as indices 0..5 of running sums from the patch's left
/// (`lefts`, `rights`) and their number; the same for the ninth column.
struct ColumnsOfA {
    __m256i lefts, rights, across;
    int lastLow, lastHigh, lastAcross;
};

/// a's side of such a window's costs over the counted rows vLow ≤ v ≤ vHigh of the cell's patch:
/// a's energies per candidate column and for the ninth, and the numbers of pixels counted.
struct RowsOfA {
    __m256i energyA;
    __m256 count;
    std::int32_t lastEnergyA;
    float lastCount;
};

__attribute__((target("avx2"), always_inline)) inline RowsOfA rowsOfA(const Level& a, int x, int y,
                                                                      const ColumnsOfA& columns, int vLow, int vHigh) {
    const int down = vHigh - vLow + 1;
    // Per number of columns from the patch's left: the corner sums of the rows below and above
    // them, less those of the patch's left edge.
    const __m256i strip =
        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.cornerRow(y + vHigh + 1) + x - 2)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.cornerRow(y + vLow) + x - 2)));
    const __m256i table = _mm256_sub_epi32(strip, _mm256_broadcastd_epi32(_mm256_castsi256_si128(strip)));
    RowsOfA rows;
    rows.energyA = _mm256_sub_epi32(_mm256_permutevar8x32_epi32(table, columns.rights),
                                    _mm256_permutevar8x32_epi32(table, columns.lefts));
    rows.count = _mm256_cvtepi32_ps(_mm256_mullo_epi32(columns.across, _mm256_set1_epi32(down)));
    rows.lastEnergyA = 0;
    rows.lastCount = static_cast<float>(columns.lastAcross * down);
    if (columns.lastAcross > 0) {
        alignas(32) std::int32_t columnsA[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(columnsA), table);
        rows.lastEnergyA = columnsA[columns.lastHigh + 3] - columnsA[columns.lastLow + 2];
    }
    return rows;
}

/// The lowest cost of a window that reaches past b's edges, for a cell whose whole patch lies
/// inside a: per candidate the squared differences summed over the offsets whose pixel lies
/// inside b (a rectangle, whose energies in b its table holds), divided by their number, eight
/// candidates of a row at a time.
__attribute__((target("avx2"))) int lowestEdgeAvx2(const Level& a, const Level& b, int x, int y, int tx, int ty,
                                                   const std::int32_t* products, float& best) {
    const int w = a.width;
    const int h = a.height;
    // Per candidate column, the counted offsets u from uLow to uHigh (as indices 0..5 of the
    // running sums from the patch's left) and their number.
    const __m256i t = _mm256_add_epi32(_mm256_set1_epi32(tx), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i uLow = _mm256_max_epi32(_mm256_set1_epi32(-2), _mm256_sub_epi32(_mm256_setzero_si256(), t));
    const __m256i uHigh = _mm256_min_epi32(_mm256_set1_epi32(2), _mm256_sub_epi32(_mm256_set1_epi32(w - 1), t));
    const __m256i across =
        _mm256_max_epi32(_mm256_setzero_si256(), _mm256_add_epi32(_mm256_sub_epi32(uHigh, uLow), _mm256_set1_epi32(1)));
    const __m256i counted = _mm256_cmpgt_epi32(across, _mm256_setzero_si256());
    const __m256i lefts = _mm256_and_si256(_mm256_add_epi32(uLow, _mm256_set1_epi32(2)), counted);
    const __m256i rights = _mm256_and_si256(_mm256_add_epi32(uHigh, _mm256_set1_epi32(3)), counted);
    const int lastLow = std::max(-2, -(tx + 8));
    const int lastHigh = std::min(2, w - 1 - (tx + 8));
    const int lastAcross = std::max(0, lastHigh - lastLow + 1);
    // Whether any of the first eight columns lies within 2 pixels of b, so that their energies load.
    const bool anyColumn = tx + 7 >= -2 && tx <= b.width + 1;
    const ColumnsOfA columns{lefts, rights, across, lastLow, lastHigh, lastAcross};
    // Most candidate rows count all five rows of the patch: theirs are worked out once.
    const RowsOfA whole = rowsOfA(a, x, y, columns, -2, 2);
    LowestOfRows lowest;
    startLowest(lowest);
    for (int oy = 0; oy < 9; ++oy) {
        const int s = ty + oy;
        const int vLow = std::max(-2, -s);
        const int vHigh = std::min(2, h - 1 - s);
        if (vLow > vHigh) continue; // nothing counted
        const RowsOfA rows = vLow == -2 && vHigh == 2 ? whole : rowsOfA(a, x, y, columns, vLow, vHigh);
        const std::int32_t* energiesB = b.energyRow(s);
        const __m256i energyB = anyColumn ? load8(energiesB + tx) : _mm256_setzero_si256();
        const __m256i twice = _mm256_slli_epi32(load8(products + oy * 9), 1);
        const __m256i sum = _mm256_and_si256(_mm256_sub_epi32(_mm256_add_epi32(rows.energyA, energyB), twice), counted);
        // A candidate that counts nothing has 0 / 0, which never wins.
        float last = kInfinity;
        if (lastAcross > 0) {
            const std::int32_t sum8 = rows.lastEnergyA + energiesB[tx + 8] - 2 * products[oy * 9 + 8];
            last = static_cast<float>(sum8) / rows.lastCount;
        }
        keepLower(lowest, oy, _mm256_div_ps(_mm256_cvtepi32_ps(sum), rows.count), last);
    }
    return lowestIndex(lowest, best);
}

/// Running energies over the 5 × 5 pixels of `level` from (x0, y0) (0 outside it): entry
/// [j][i] sums the pixels of the first j rows and i columns (i ≤ 5; the rest of a row is
/// padding, so that a row loads as eight). Each row is worked out in registers and stored as one:
/// a load of eight entries written one by one would wait for all of them to reach the cache.
__attribute__((target("avx2"))) void regionEnergies(const Level& level, int x0, int y0, std::int32_t (&region)[6][8]) {
    constexpr int N = 5;
    const int w = level.width;
    _mm256_store_si256(reinterpret_cast<__m256i*>(region[0]), _mm256_setzero_si256());
    const int first = std::clamp(x0, 0, w);
    std::int32_t row[N + 1] = {}; // entries 0..5 of the row last worked out
    for (int j = 0; j < N; ++j) {
        const int y = y0 + j;
        if (y >= 0 && y < level.height) {
            const std::int32_t* sums = &level.rowEnergies[static_cast<std::size_t>(y) * (w + 1)];
            const std::int32_t start = sums[first];
            for (int i = 1; i <= N; ++i) row[i] += sums[std::clamp(x0 + i, 0, w)] - start;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(region[j + 1]),
                           _mm256_setr_epi32(0, row[1], row[2], row[3], row[4], row[5], 0, 0));
    }
}

/// Per lane k, entry from + lanes[k] of `row` (0 ≤ lanes[k] < 8): eight entries loaded and moved
/// into their lanes, where a gather would load each.
__attribute__((target("avx2"), always_inline)) inline __m256i entriesAt(const std::int32_t* row, int from,
                                                                        __m256i lanes) {
    return _mm256_permutevar8x32_epi32(load8(row + from), lanes);
}

/// The lowest cost of a window for a cell whose own patch reaches past a's edge: per candidate
/// the squared differences summed over the offsets at which both pixels lie inside their levels,
/// Σ a² + Σ b² − 2 Σ a·b over that rectangle of offsets (a's energies from running sums around
/// the cell, b's from its corner sums), divided by their number; eight candidates of a row at a
/// time and the ninth.
__attribute__((target("avx2"))) int lowestClippedAvx2(const Level& a, const Level& b, int x, int y, int tx, int ty,
                                                      const std::int32_t* products, float& best) {
    const int w = a.width;
    const int h = a.height;
    // Per candidate column, the counted offsets u from uLow to uHigh (as indices 0..5 of the
    // running sums from the patch's left), their number, and b's columns of the counted
    // rectangle as indices of its corner rows: the first and one past the last.
    const __m256i t = _mm256_add_epi32(_mm256_set1_epi32(tx), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i uLow =
        _mm256_max_epi32(_mm256_set1_epi32(std::max(-2, -x)), _mm256_sub_epi32(_mm256_setzero_si256(), t));
    const __m256i uHigh =
        _mm256_min_epi32(_mm256_set1_epi32(std::min(2, w - 1 - x)), _mm256_sub_epi32(_mm256_set1_epi32(w - 1), t));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i across =
        _mm256_max_epi32(_mm256_setzero_si256(), _mm256_add_epi32(_mm256_sub_epi32(uHigh, uLow), one));
    const __m256i counted = _mm256_cmpgt_epi32(across, _mm256_setzero_si256());
    const __m256i lefts = _mm256_and_si256(_mm256_add_epi32(uLow, _mm256_set1_epi32(2)), counted);
    const __m256i rights = _mm256_and_si256(_mm256_add_epi32(uHigh, _mm256_set1_epi32(3)), counted);
    // Those columns are max(t + uLow of the cell, 0) and min(t + uHigh of the cell + 1, w): from
    // one candidate to the next the same or one more, so that the counted ones lie within eight
    // entries from the first candidate's (clamped to the row), and a corner row's entries load as
    // eight from there and move into their lanes (the others' lanes are not counted).
    const __m256i firstB = _mm256_add_epi32(t, uLow);
    const __m256i endB = _mm256_add_epi32(_mm256_add_epi32(t, uHigh), one);
    const int firstFrom = std::min(_mm256_cvtsi256_si32(firstB), w);
    const int endFrom = std::max(_mm256_cvtsi256_si32(endB), 0);
    const __m256i firstLanes = _mm256_sub_epi32(firstB, _mm256_set1_epi32(firstFrom));
    const __m256i endLanes = _mm256_sub_epi32(endB, _mm256_set1_epi32(endFrom));
    const int lastLow = std::max({-2, -x, -(tx + 8)});
    const int lastHigh = std::min({2, w - 1 - x, w - 1 - (tx + 8)});
    const int lastAcross = std::max(0, lastHigh - lastLow + 1);
    alignas(32) std::int32_t patch[6][8];
    regionEnergies(a, x - 2, y - 2, patch);
    LowestOfRows lowest;
    startLowest(lowest);
    for (int oy = 0; oy < 9; ++oy) {
        const int s = ty + oy;
        const int vLow = std::max({-2, -y, -s});
        const int vHigh = std::min({2, h - 1 - y, h - 1 - s});
        if (vLow > vHigh) continue; // nothing counted
        const int down = vHigh - vLow + 1;
        // a's energies over the counted rows, per number of columns from the patch's left.
        const __m256i table = _mm256_sub_epi32(load8(patch[vHigh + 3]), load8(patch[vLow + 2]));
        const __m256i energyA =
            _mm256_sub_epi32(_mm256_permutevar8x32_epi32(table, rights), _mm256_permutevar8x32_epi32(table, lefts));
        const auto* top = reinterpret_cast<const std::int32_t*>(b.cornerRow(s + vLow));
        const auto* bottom = reinterpret_cast<const std::int32_t*>(b.cornerRow(s + vHigh + 1));
        const __m256i energyB = _mm256_add_epi32(
            _mm256_sub_epi32(entriesAt(bottom, endFrom, endLanes), entriesAt(bottom, firstFrom, firstLanes)),
            _mm256_sub_epi32(entriesAt(top, firstFrom, firstLanes), entriesAt(top, endFrom, endLanes)));
        const __m256i twice = _mm256_slli_epi32(load8(products + oy * 9), 1);
        const __m256i sum = _mm256_and_si256(_mm256_sub_epi32(_mm256_add_epi32(energyA, energyB), twice), counted);
        const __m256 count = _mm256_cvtepi32_ps(_mm256_mullo_epi32(across, _mm256_set1_epi32(down)));
        // A candidate that counts nothing has 0 / 0, which never wins.
        float last = kInfinity;
        if (lastAcross > 0) {
            const int first = tx + 8 + lastLow;
            const std::int32_t sum8 = patch[vHigh + 3][lastHigh + 3] - patch[vLow + 2][lastHigh + 3] -
                                      (patch[vHigh + 3][lastLow + 2] - patch[vLow + 2][lastLow + 2]) +
                                      b.rectEnergy(first, first + lastAcross - 1, s + vLow, s + vHigh) -
                                      2 * products[oy * 9 + 8];
            last = static_cast<float>(sum8) / static_cast<float>(lastAcross * down);
        }
        keepLower(lowest, oy, _mm256_div_ps(_mm256_cvtepi32_ps(sum), count), last);
    }
    return lowestIndex(lowest, best);
}

#endif

/// The same sums one pixel at a time.
template <bool Inside>
void windowSumsPlain(const Level& a, const Level& b, int x, int y, int tx, int ty, const WindowShape& shape,
                     std::int32_t* sums) {
    const int w = a.width;
    for (int oy = 0; oy < 9; ++oy) {
        for (int ox = 0; ox < 9; ++ox) {
            int sum = 0;
            for (int v = shape.vLow[oy]; v <= shape.vHigh[oy]; ++v)
                for (int u = -2; u <= 2; ++u)
                    if (ox >= shape.firstX[u + 2] && ox <= shape.lastX[u + 2])
                        sum +=
                            squaredDifference(&a.rgb0[(static_cast<std::size_t>(y + v) * w + x + u) * 4],
                                              &b.rgb0[(static_cast<std::size_t>(ty + oy + v) * w + tx + ox + u) * 4]);
            sums[oy * 9 + ox] = sum;
        }
    }
}

/// The first of `n` costs (n a multiple of 4) that is strictly lowest, or −1 when none is below
/// +∞; NaN (nothing counted) never is. `best` receives its cost.
inline int firstLowest(const float* costs, int n, float& best) {
    best = kInfinity;
#if defined(__SSE2__)
    const __m128 infinity = _mm_set1_ps(kInfinity);
    __m128 lowest = infinity;
    for (int i = 0; i < n; i += 4) lowest = _mm_min_ps(_mm_loadu_ps(costs + i), lowest); // NaN gives `lowest`
    lowest = _mm_min_ps(lowest, _mm_shuffle_ps(lowest, lowest, _MM_SHUFFLE(1, 0, 3, 2)));
    lowest = _mm_min_ps(lowest, _mm_shuffle_ps(lowest, lowest, _MM_SHUFFLE(2, 3, 0, 1)));
    const float value = _mm_cvtss_f32(lowest);
    if (!(value < kInfinity)) return -1;
    for (int i = 0; i < n; i += 4) {
        const int equal = _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(costs + i), lowest));
        if (equal != 0) {
            best = value;
            return i + __builtin_ctz(static_cast<unsigned>(equal));
        }
    }
    return -1;
#else
    int index = -1;
    for (int i = 0; i < n; ++i) {
        if (costs[i] < best) {
            best = costs[i];
            index = i;
        }
    }
    return index;
#endif
}

/// One cell's search over its window of 9 × 9 targets one pixel apart, the first (−4, −4) at
/// (tx, ty): every candidate's patch sum is worked out over the offsets at which both pixels lie
/// inside their levels (Inside: all of them, for every candidate), and the lowest cost wins, the
/// first in search order on a tie.
template <bool Inside>
void searchWindow(const Level& a, const Level& b, Field& field, int x, int y, int tx, int ty, bool withPrior) {
#if defined(FLOW_FIELD_AVX2)
    if (hasAvx2()) {
        std::int32_t products[81];
        if (hasVnni()) windowProductsVnni(a, b, x, y, tx, ty, products);
        else windowProductsAvx2(a, b, x, y, tx, ty, products);
        float best = kInfinity;
        int bestIndex;
        if constexpr (Inside) {
            bestIndex = lowestInsideAvx2(a.energyAt(x, y), b, tx, ty, products, best);
            best /= 25.0f;
        } else if (x >= 2 && y >= 2 && x + 2 < a.width && y + 2 < a.height) {
            bestIndex = lowestEdgeAvx2(a, b, x, y, tx, ty, products, best);
        } else {
            bestIndex = lowestClippedAvx2(a, b, x, y, tx, ty, products, best);
        }
        keepChoice(field, x, y, bestIndex, best, withPrior);
        return;
    }
#endif
    const int w = a.width;
    const int h = a.height;
    WindowShape shape;
    int countsX[9] = {};
    for (int u = -2; u <= 2; ++u) {
        const bool own = x + u >= 0 && x + u < w;
        shape.firstX[u + 2] = own ? std::max(0, -(tx + u)) : 9;
        shape.lastX[u + 2] = own ? std::min(8, w - 1 - (tx + u)) : -1;
        for (int ox = shape.firstX[u + 2]; ox <= shape.lastX[u + 2]; ++ox) ++countsX[ox];
    }
    int countsY[9];
    for (int oy = 0; oy < 9; ++oy) {
        shape.vLow[oy] = std::max({-2, -y, -(ty + oy)});
        shape.vHigh[oy] = std::min({2, h - 1 - y, h - 1 - (ty + oy)});
        countsY[oy] = std::max(0, shape.vHigh[oy] - shape.vLow[oy] + 1);
    }
    std::int32_t sums[81];
#if defined(__SSE2__)
    windowSumsSse2<Inside>(a, b, x, y, tx, ty, shape, sums);
#else
    windowSumsPlain<Inside>(a, b, x, y, tx, ty, shape, sums);
#endif
    // The costs of the 81 candidates, and three more that never win.
    alignas(16) float costs[84];
    costs[81] = costs[82] = costs[83] = kInfinity;
    if constexpr (Inside) {
        // Every sum is over 25 pixels (and below 2^24, so exact as a float): the lowest sum is
        // the lowest cost.
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= 81; i += 4)
            _mm_store_ps(costs + i, _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i))));
#endif
        for (; i < 81; ++i) costs[i] = static_cast<float>(sums[i]);
    } else {
        float countedX[9];
        for (int ox = 0; ox < 9; ++ox) countedX[ox] = static_cast<float>(countsX[ox]);
        for (int oy = 0; oy < 9; ++oy) {
            const float countY = static_cast<float>(countsY[oy]);
            float* row = costs + oy * 9;
            const std::int32_t* rowSums = sums + oy * 9;
            int ox = 0;
#if defined(__SSE2__)
            // Nothing counted gives 0 / 0, which never wins.
            for (; ox < 8; ox += 4)
                _mm_storeu_ps(row + ox, _mm_div_ps(_mm_cvtepi32_ps(
                                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(rowSums + ox))),
                                                   _mm_mul_ps(_mm_loadu_ps(countedX + ox), _mm_set1_ps(countY))));
#endif
            for (; ox < 9; ++ox) {
                const float counted = countedX[ox] * countY;
                row[ox] = counted == 0 ? kInfinity : static_cast<float>(rowSums[ox]) / counted;
            }
        }
    }
    float best = kInfinity;
    const int bestIndex = firstLowest(costs, 84, best);
    if constexpr (Inside) best /= 25.0f;
    keepChoice(field, x, y, bestIndex, best, withPrior);
}

/// Where each cell's search starts: the displacement (from the cell to its target point) of its
/// first candidate, (ox, oy) = (−4, −4); the other candidates follow one pixel apart. A cell
/// whose rounded targets do not lie one pixel apart (adding an offset to a large prior in floats
/// can move its fraction) has `kOwnSearch` and is searched on its own.
constexpr std::int32_t kOwnSearch = std::numeric_limits<std::int32_t>::min() / 2;

/// The starts of the cells of a rectangle: `width` columns from `left`, rows from `top`.
struct SearchStarts {
    int left = 0;
    int width = 0;
    int top = 0;
    Scratch<std::int32_t> x, y; // every cell's is written
    std::size_t index(int cx, int cy) const { return static_cast<std::size_t>(cy - top) * width + (cx - left); }
    std::int32_t startX(int cx, int cy) const { return x[index(cx, cy)]; }
    std::int32_t startY(int cx, int cy) const { return y[index(cx, cy)]; }
};

/// The displacement of offset −4 along one axis, as the search rounds the target; `kOwnSearch`
/// when the nine targets are not one pixel apart.
int searchStart(int at, float prior) {
    // A prior below 1000 in size and not within 1e-4 of a half: adding an offset in floats
    // moves it by at most 3.1e-5 (half a float step below 1024), across no rounding boundary,
    // so every target is the cell's position, the offset and the prior rounded.
    const double nearest = std::floor(static_cast<double>(prior) + 0.5);
    const double off = static_cast<double>(prior) - nearest;
    if (std::abs(static_cast<double>(prior)) < 1000 && off > -0.4999 && off < 0.4999)
        return static_cast<int>(nearest) - 4;
    const int first = roundHalfAway(static_cast<double>(at) + (prior + static_cast<float>(-4)));
    for (int o = 1; o < 9; ++o)
        if (roundHalfAway(static_cast<double>(at) + (prior + static_cast<float>(o - 4))) != first + o)
            return kOwnSearch;
    return first - at;
}

/// The starts of cell (x, y), the i-th of `starts`, from its prior.
inline void keepStart(SearchStarts& starts, std::size_t i, int x, int y, float dx, float dy) {
    starts.x[i] = searchStart(x, dx);
    starts.y[i] = searchStart(y, dy);
    if (starts.x[i] == kOwnSearch || starts.y[i] == kOwnSearch) starts.x[i] = starts.y[i] = kOwnSearch;
}

#if defined(FLOW_FIELD_AVX2)
/// `searchStarts` from the priors, both axes of a cell side by side: `searchStart`'s short way
/// in two doubles, its long way for a cell where either axis needs it.
__attribute__((target("avx2"))) void priorStartsAvx2(const Field& field, int left, int right, int top, int bottom,
                                                     SearchStarts& starts) {
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)); // all but the sign
    const __m128d most = _mm_set1_pd(1000);
    const __m128d low = _mm_set1_pd(-0.4999);
    const __m128d high = _mm_set1_pd(0.4999);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const float* cell = field.at(x, y);
            const std::size_t i = starts.index(x, y);
            const __m128d prior =
                _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell))));
            const __m128d nearest = _mm_floor_pd(_mm_add_pd(prior, half));
            const __m128d off = _mm_sub_pd(prior, nearest);
            const __m128d near =
                _mm_and_pd(_mm_and_pd(_mm_cmplt_pd(_mm_and_pd(prior, magnitude), most), _mm_cmpgt_pd(off, low)),
                           _mm_cmplt_pd(off, high));
            if (_mm_movemask_pd(near) != 3) {
                keepStart(starts, i, x, y, cell[0], cell[1]);
                continue;
            }
            const __m128i whole = _mm_sub_epi32(_mm_cvttpd_epi32(nearest), _mm_set1_epi32(4));
            starts.x[i] = _mm_cvtsi128_si32(whole);
            starts.y[i] = _mm_extract_epi32(whole, 1);
        }
    }
}
#endif

/// The starts of the cells of columns `left` ≤ x < `right` of rows `top` ≤ y < `bottom`.
SearchStarts searchStarts(const Field& field, bool withPrior, int left, int right, int top, int bottom) {
    const std::size_t cells = static_cast<std::size_t>(right - left) * (bottom - top);
    SearchStarts starts{left, right - left, top, Scratch<std::int32_t>(cells), Scratch<std::int32_t>(cells)};
#if defined(FLOW_FIELD_AVX2)
    if (withPrior && hasAvx2()) {
        priorStartsAvx2(field, left, right, top, bottom, starts);
        return starts;
    }
#endif
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const float* cell = field.at(x, y);
            keepStart(starts, starts.index(x, y), x, y, withPrior ? cell[0] : 0.0f, withPrior ? cell[1] : 0.0f);
        }
    }
    return starts;
}

/// The squared RGB differences of `n` pixels side by side (alpha is 0 in both).
inline void pixelDifferences(const std::uint8_t* p, const std::uint8_t* q, int n, std::int32_t* out) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * i));
        const __m128i low = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i high = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
        // Per pixel two lanes: red² + green², and blue² + alpha² (0).
        const __m128 lowSums = _mm_castsi128_ps(_mm_madd_epi16(low, low));
        const __m128 highSums = _mm_castsi128_ps(_mm_madd_epi16(high, high));
        const __m128i even = _mm_castps_si128(_mm_shuffle_ps(lowSums, highSums, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(lowSums, highSums, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi32(even, odd));
    }
#endif
    for (; i < n; ++i) out[i] = squaredDifference(p + 4 * i, q + 4 * i);
}

#if defined(FLOW_FIELD_AVX2)
/// `pixelDifferences` eight pixels at a time.
__attribute__((target("avx2"))) void pixelDifferencesAvx2(const std::uint8_t* p, const std::uint8_t* q, int n,
                                                          std::int32_t* out) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i low = _mm256_sub_epi16(widened(p + 4 * i), widened(q + 4 * i));
        const __m256i high = _mm256_sub_epi16(widened(p + 4 * i + 16), widened(q + 4 * i + 16));
        // Per pixel two lanes, red² + green² and blue² + alpha² (0), added: pixels 0 1 4 5 | 2 3 6 7.
        const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute4x64_epi64(sums, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    pixelDifferences(p + 4 * i, q + 4 * i, n - i, out + i);
}
#endif

/// How many of the offsets −2..2 keep both `at + offset` and `at + offset + shift` inside 0..size − 1.
inline int offsetsInside(int at, int shift, int size) {
    const int low = std::max({-2, -at, -at - shift});
    const int high = std::min({2, size - 1 - at, size - 1 - at - shift});
    return std::max(0, high - low + 1);
}

/// The starts a block's cells are searched together over: x from `left` to `right`, y from
/// `top` to `bottom`; empty when left > right.
struct StartBox {
    int left = 0, right = -1, top = 0, bottom = -1;
    bool holds(std::int32_t sx, std::int32_t sy) const {
        return sx != kOwnSearch && sx >= left && sx <= right && sy >= top && sy <= bottom;
    }
    long long displacements() const {
        return left > right ? 0 : static_cast<long long>(right - left + 9) * (bottom - top + 9);
    }
};

/// The search of a T × T block of cells whose candidates are shared: every displacement that any
/// of its cells tries is costed once for the whole block, the pixels' squared differences summed
/// over the patches as 5-pixel sums along the rows and five of those down, and each cell keeps
/// the lowest of its own 81. Displacements are taken row by row, so each cell meets its candidates in
/// search order and keeps the first on a tie, as the plain search does; costs are the same
/// whole-number sums over the counted offsets, divided in floats.
template <int T>
class BlockSearch {
public:
    static constexpr int kSpan = T + 4; // the block's cells and the patches' reach beyond them

    /// Searches the block's cells whose start lies in `box`; the others are left to the caller.
    void run(const Level& a, const Level& b, Field& field, const SearchStarts& starts, const StartBox& box, int x0,
             int y0, bool withPrior) {
        const int w = a.width;
        const int h = a.height;
        int minX = std::numeric_limits<int>::max(), maxX = std::numeric_limits<int>::min();
        int minY = minX, maxY = maxX;
        for (int j = 0; j < T; ++j) {
            for (int i = 0; i < T; ++i) {
                const int x = x0 + i;
                const int y = y0 + j;
                const int c = j * T + i;
                const bool held = x < w && y < h && box.holds(starts.startX(x, y), starts.startY(x, y));
                startX_[c] = held ? starts.startX(x, y) : kOwnSearch;
                startY_[c] = held ? starts.startY(x, y) : kOwnSearch;
                best_[c] = kInfinity;
                bestIndex_[c] = -1;
                if (startX_[c] == kOwnSearch) continue;
                minX = std::min(minX, startX_[c]);
                maxX = std::max(maxX, startX_[c]);
                minY = std::min(minY, startY_[c]);
                maxY = std::max(maxY, startY_[c]);
            }
        }
        if (minX > maxX) return;
        // Whether every patch of every displacement lies wholly inside both levels: then every
        // sum is over 25 pixels, and the sums compare as the costs do.
        const bool inside = x0 >= 2 && y0 >= 2 && x0 + T + 2 <= w && y0 + T + 2 <= h && x0 + minX >= 2 &&
                            y0 + minY >= 2 && x0 + T + maxX + 10 <= w && y0 + T + maxY + 10 <= h;

#if defined(FLOW_FIELD_AVX2)
        if (inside && hasAvx2()) {
            // a's pixels around the block, widened once for every displacement.
            for (int r = 0; r < kSpan; ++r)
                for (int c = 0; c < kSpan * 4; ++c)
                    pixelsA_[r][c] = a.rgb0[(static_cast<std::size_t>(y0 - 2 + r) * w + x0 - 2) * 4 + c];
            for (int dy = minY; dy <= maxY + 8; ++dy) {
                windowRowAvx2(dy);
                for (int dx = minX; dx <= maxX + 8; ++dx) {
                    differencesInsideAvx2(b, x0, y0, dx, dy);
                    sumAndKeepAvx2<true>(dx, dy, nullptr, nullptr);
                }
            }
        } else
#endif
            for (int dy = minY; dy <= maxY + 8; ++dy) {
                // The offsets counted, needed only where some patch reaches past an edge.
                alignas(32) float countsY[T];
                if (!inside)
                    for (int j = 0; j < T; ++j) countsY[j] = static_cast<float>(offsetsInside(y0 + j, dy, h));
#if defined(FLOW_FIELD_AVX2)
                if (hasAvx2()) windowRowAvx2(dy);
#endif
                for (int dx = minX; dx <= maxX + 8; ++dx) {
                    alignas(32) float countsX[T];
                    if (!inside)
                        for (int i = 0; i < T; ++i) countsX[i] = static_cast<float>(offsetsInside(x0 + i, dx, w));
                    differences(a, b, x0, y0, dx, dy);
#if defined(FLOW_FIELD_AVX2)
                    if (hasAvx2()) {
                        if (inside) sumAndKeepAvx2<true>(dx, dy, countsX, countsY);
                        else sumAndKeepAvx2<false>(dx, dy, countsX, countsY);
                        continue;
                    }
#endif
                    for (int r = 0; r < kSpan; ++r)
                        for (int i = 0; i < T; ++i)
                            rowSums_[r][i] =
                                diff_[r][i] + diff_[r][i + 1] + diff_[r][i + 2] + diff_[r][i + 3] + diff_[r][i + 4];
                    if (inside) keepBest<true>(dx, dy, countsX, countsY);
                    else keepBest<false>(dx, dy, countsX, countsY);
                }
            }

        for (int j = 0; j < T && y0 + j < h; ++j) {
            for (int i = 0; i < T && x0 + i < w; ++i) {
                const int c = j * T + i;
                if (startX_[c] == kOwnSearch) continue;
                keepChoice(field, x0 + i, y0 + j, bestIndex_[c], inside ? best_[c] / 25.0f : best_[c], withPrior);
            }
        }
    }

private:
    /// The squared differences of the pixels around the block and those displaced by (dx, dy),
    /// 0 where either lies outside its level.
    void differences(const Level& a, const Level& b, int x0, int y0, int dx, int dy) {
        const int w = a.width;
        const int h = a.height;
        const int left = x0 - 2;
        const int from = std::max({0, -dx, left}) - left;
        const int to = std::max(from, std::min({w, w - dx, left + kSpan}) - left);
        for (int r = 0; r < kSpan; ++r) {
            std::int32_t* out = diff_[r];
            const int y = y0 - 2 + r;
            if (y < 0 || y >= h || y + dy < 0 || y + dy >= h || from == to) {
                std::fill(out, out + kSpan, 0);
                continue;
            }
            std::fill(out, out + from, 0);
            std::fill(out + to, out + kSpan, 0);
            const std::uint8_t* p = &a.rgb0[(static_cast<std::size_t>(y) * w + left + from) * 4];
            const std::uint8_t* q = &b.rgb0[(static_cast<std::size_t>(y + dy) * w + left + from + dx) * 4];
#if defined(FLOW_FIELD_AVX2)
            if (hasAvx2()) {
                pixelDifferencesAvx2(p, q, to - from, out + from);
                continue;
            }
#endif
            pixelDifferences(p, q, to - from, out + from);
        }
    }

#if defined(FLOW_FIELD_AVX2)
    /// `keepBest` after the rows' 5-pixel sums, eight cells at a time.
    template <bool Inside>
    __attribute__((target("avx2"))) void sumAndKeepAvx2(int dx, int dy, const float* countsX, const float* countsY) {
        for (int r = 0; r < kSpan; ++r) {
            for (int i = 0; i < T; i += 8) {
                // The eight differences from i and the next four, loaded as they were stored (eight
                // and eight, or the last four): a load that spans two stores waits for both to
                // reach the cache. Those from i + 1 .. i + 4 are put together from the two.
                const std::int32_t* at = &diff_[r][i];
                const __m256i first = load8(at);
                const __m256i next =
                    i + 8 < T ? load8(at + 8)
                              : _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(at + 8)));
                const __m256i fromFour = _mm256_permute2x128_si256(first, next, 0x21);
                const __m256i sum =
                    _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(first, _mm256_alignr_epi8(fromFour, first, 4)),
                                                      _mm256_add_epi32(_mm256_alignr_epi8(fromFour, first, 8),
                                                                       _mm256_alignr_epi8(fromFour, first, 12))),
                                     fromFour);
                _mm256_store_si256(reinterpret_cast<__m256i*>(&rowSums_[r][i]), sum);
            }
        }
        const __m256i vdx = _mm256_set1_epi32(dx);
        const __m256i eight = _mm256_set1_epi32(8);
        for (int i = 0; i < T; i += 8) {
            // The patches' sums down the block as a running sum of five rows: one row in and one
            // out a cell (whole numbers, so exactly the sums of five).
            __m256i sum = _mm256_add_epi32(_mm256_add_epi32(load8(&rowSums_[0][i]), load8(&rowSums_[1][i])),
                                           _mm256_add_epi32(load8(&rowSums_[2][i]), load8(&rowSums_[3][i])));
            for (int j = 0; j < T; ++j) {
                const int c = j * T + i;
                sum = _mm256_add_epi32(sum, load8(&rowSums_[j + 4][i]));
                const __m256 countY = Inside ? _mm256_setzero_ps() : _mm256_set1_ps(countsY[j]); // unused inside
                // Nothing counted gives 0 / 0, which is never below the best.
                const __m256 cost = Inside ? _mm256_cvtepi32_ps(sum)
                                           : _mm256_div_ps(_mm256_cvtepi32_ps(sum),
                                                           _mm256_mul_ps(_mm256_loadu_ps(countsX + i), countY));
                const __m256i ox =
                    _mm256_sub_epi32(vdx, _mm256_load_si256(reinterpret_cast<const __m256i*>(&startX_[c])));
                // 0 ≤ ox ≤ 8: as an unsigned number, at most 8.
                const __m256i inWindow =
                    _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(ox, eight), ox),
                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(&rowHeld_[c])));
                const __m256 best = _mm256_load_ps(&best_[c]);
                const __m256 wins = _mm256_and_ps(_mm256_castsi256_ps(inWindow), _mm256_cmp_ps(cost, best, _CMP_LT_OQ));
                _mm256_store_ps(&best_[c], _mm256_blendv_ps(best, cost, wins));
                const __m256i index =
                    _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(&rowIndex_[c])), vdx);
                const __m256i oldIndex = _mm256_load_si256(reinterpret_cast<const __m256i*>(&bestIndex_[c]));
                _mm256_store_si256(reinterpret_cast<__m256i*>(&bestIndex_[c]),
                                   _mm256_blendv_epi8(oldIndex, index, _mm256_castps_si256(wins)));
                sum = _mm256_sub_epi32(sum, load8(&rowSums_[j][i]));
            }
        }
    }
#endif

#if defined(FLOW_FIELD_AVX2)
    /// Per cell, for the displacements of row dy: whether dy lies in its window (oy = dy − its
    /// start, 0 ≤ oy ≤ 8, as an unsigned number at most 8), and its candidates' index oy · 9 + ox
    /// less dx. Wrapping arithmetic: a cell searched on its own is far outside every window.
    __attribute__((target("avx2"))) void windowRowAvx2(int dy) {
        const __m256i vdy = _mm256_set1_epi32(dy);
        const __m256i eight = _mm256_set1_epi32(8);
        for (int c = 0; c < T * T; c += 8) {
            const __m256i oy = _mm256_sub_epi32(vdy, _mm256_load_si256(reinterpret_cast<const __m256i*>(&startY_[c])));
            _mm256_store_si256(reinterpret_cast<__m256i*>(&rowHeld_[c]),
                               _mm256_cmpeq_epi32(_mm256_min_epu32(oy, eight), oy));
            const __m256i nine = _mm256_add_epi32(_mm256_slli_epi32(oy, 3), oy);
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(&rowIndex_[c]),
                _mm256_sub_epi32(nine, _mm256_load_si256(reinterpret_cast<const __m256i*>(&startX_[c]))));
        }
    }
#endif

#if defined(FLOW_FIELD_AVX2)
    /// `differences` for a displacement whose pixels all lie inside b, from a's widened pixels:
    /// eight pixels at a time and the last four.
    __attribute__((target("avx2"))) void differencesInsideAvx2(const Level& b, int x0, int y0, int dx, int dy) {
        const int w = b.width;
        for (int r = 0; r < kSpan; ++r) {
            const std::uint8_t* q = &b.rgb0[(static_cast<std::size_t>(y0 - 2 + r + dy) * w + x0 - 2 + dx) * 4];
            const std::int16_t* p = pixelsA_[r];
            std::int32_t* out = diff_[r];
            for (int i = 0; i < T; i += 8) {
                const __m256i low = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i)),
                                                     widened(q + 4 * i));
                const __m256i high = _mm256_sub_epi16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * i + 16)), widened(q + 4 * i + 16));
                const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(low, low), _mm256_madd_epi16(high, high));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                    _mm256_permute4x64_epi64(sums, _MM_SHUFFLE(3, 1, 2, 0)));
            }
            // Pixels T .. T + 3: 0 1 | 2 3 paired, then put side by side.
            const __m256i last =
                _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * T)), widened(q + 4 * T));
            const __m256i pairs = _mm256_hadd_epi32(_mm256_madd_epi16(last, last), _mm256_setzero_si256());
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + T),
                             _mm256_castsi256_si128(_mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0))));
        }
    }
#endif

    /// Each cell whose window holds (dx, dy) keeps it when it costs strictly less than its best.
    /// Inside: all sums are over 25 pixels, and the sums (exact as floats) are kept instead.
    template <bool Inside>
    void keepBest(int dx, int dy, const float* countsX, const float* countsY) {
        for (int j = 0; j < T; ++j) {
            int i = 0;
#if defined(__SSE2__)
            const __m128 countY = Inside ? _mm_setzero_ps() : _mm_set1_ps(countsY[j]); // unused inside
            const __m128i vdx = _mm_set1_epi32(dx);
            const __m128i vdy = _mm_set1_epi32(dy);
            const __m128i minusOne = _mm_set1_epi32(-1);
            const __m128i nine = _mm_set1_epi32(9);
            for (; i + 4 <= T; i += 4) {
                const int c = j * T + i;
                __m128i sum = _mm_load_si128(reinterpret_cast<const __m128i*>(&rowSums_[j][i]));
                for (int v = 1; v < 5; ++v)
                    sum = _mm_add_epi32(sum, _mm_load_si128(reinterpret_cast<const __m128i*>(&rowSums_[j + v][i])));
                // Nothing counted gives 0 / 0, which is never below the best.
                const __m128 cost =
                    Inside ? _mm_cvtepi32_ps(sum)
                           : _mm_div_ps(_mm_cvtepi32_ps(sum), _mm_mul_ps(_mm_loadu_ps(countsX + i), countY));
                const __m128i ox = _mm_sub_epi32(vdx, _mm_load_si128(reinterpret_cast<const __m128i*>(&startX_[c])));
                const __m128i oy = _mm_sub_epi32(vdy, _mm_load_si128(reinterpret_cast<const __m128i*>(&startY_[c])));
                const __m128i inside =
                    _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(ox, minusOne), _mm_cmplt_epi32(ox, nine)),
                                  _mm_and_si128(_mm_cmpgt_epi32(oy, minusOne), _mm_cmplt_epi32(oy, nine)));
                const __m128 best = _mm_load_ps(&best_[c]);
                const __m128i wins = _mm_and_si128(inside, _mm_castps_si128(_mm_cmplt_ps(cost, best)));
                const __m128 winsF = _mm_castsi128_ps(wins);
                _mm_store_ps(&best_[c], _mm_or_ps(_mm_and_ps(winsF, cost), _mm_andnot_ps(winsF, best)));
                const __m128i index = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(oy, 3), oy), ox);
                const __m128i oldIndex = _mm_load_si128(reinterpret_cast<const __m128i*>(&bestIndex_[c]));
                _mm_store_si128(reinterpret_cast<__m128i*>(&bestIndex_[c]),
                                _mm_or_si128(_mm_and_si128(wins, index), _mm_andnot_si128(wins, oldIndex)));
            }
#endif
            for (; i < T; ++i) {
                const int c = j * T + i;
                const int ox = dx - startX_[c];
                const int oy = dy - startY_[c];
                if (ox < 0 || ox > 8 || oy < 0 || oy > 8) continue;
                std::int32_t sum = 0;
                for (int v = 0; v < 5; ++v) sum += rowSums_[j + v][i];
                float cost = static_cast<float>(sum);
                if constexpr (!Inside) {
                    const float counted = countsX[i] * countsY[j];
                    if (counted == 0) continue;
                    cost /= counted;
                }
                if (cost < best_[c]) {
                    best_[c] = cost;
                    bestIndex_[c] = oy * 9 + ox;
                }
            }
        }
    }

    alignas(32) std::int32_t diff_[kSpan][kSpan];
    alignas(32) std::int16_t pixelsA_[kSpan][kSpan * 4];
    alignas(32) std::int32_t rowSums_[kSpan][T];
    alignas(32) float best_[T * T];
    alignas(32) std::int32_t bestIndex_[T * T];
    alignas(32) std::int32_t startX_[T * T];
    alignas(32) std::int32_t startY_[T * T];
    alignas(32) std::int32_t rowHeld_[T * T];  // per cell, of the displacements' row being searched
    alignas(32) std::int32_t rowIndex_[T * T]; // likewise
};

/// One cell's search, the start of its window known (or `kOwnSearch`).
inline void searchCell(const Level& a, const Level& b, Field& field, const SearchStarts& starts, int x, int y,
                       bool withPrior) {
    const std::int32_t sx = starts.startX(x, y);
    if (sx == kOwnSearch) {
#if defined(FLOW_FIELD_AVX2)
        if (hasAvx2()) {
            matchCellAvx2(a, b, field, x, y, withPrior);
            return;
        }
#endif
        matchCell(a, b, field, x, y, withPrior);
        return;
    }
    const int tx = x + sx;
    const int ty = y + starts.startY(x, y);
    const int w = a.width;
    const int h = a.height;
    // A window whose targets all lie more than 2 pixels outside b counts nothing anywhere.
    if (tx + 8 < -2 || tx > w + 1 || ty + 8 < -2 || ty > h + 1) {
        keepChoice(field, x, y, -1, kInfinity, withPrior);
        return;
    }
    if (x >= 2 && y >= 2 && x + 2 < w && y + 2 < h && tx >= 2 && ty >= 2 && tx + 10 < w && ty + 10 < h)
        searchWindow<true>(a, b, field, x, y, tx, ty, withPrior);
    else searchWindow<false>(a, b, field, x, y, tx, ty, withPrior);
}

/// How a T × T block of cells is searched: the cells whose starts lie in a box together and the
/// others cell by cell, or as four blocks of half the size; and the work that takes, counted in
/// rough instructions of the vectorised searches.
enum class BlockPlan { together, quarters };

/// A cell searched on its own: its window's products, costs and choice; measured, about two and
/// a half displacements of an 8 × 8 block.
constexpr long long kCellWork = 1300;

/// One displacement searched together over a T × T block: the squared differences of the
/// (T + 4)² pixels around it, the rows' 5-pixel sums, and every cell's sum and keep.
template <int T>
constexpr long long kDisplacementWork = (T + 4) * (T + 4) * 3 / 2 + (T + 4) * T / 8 * 10 + T* T / 8 * 25;

struct BlockChoice {
    BlockPlan plan = BlockPlan::together;
    StartBox box;
    long long work = 0;
};

#if defined(FLOW_FIELD_AVX2)
/// `middleValue`, counting eight values at a time.
__attribute__((target("avx2"))) std::int32_t middleValueAvx2(const std::int32_t* values, int m) {
    const int rank = m / 2;
    for (int i = 0; i < m; ++i) {
        const __m256i value = _mm256_set1_epi32(values[i]);
        __m256i belowLanes = _mm256_setzero_si256();
        __m256i equalLanes = _mm256_setzero_si256();
        int j = 0;
        for (; j + 8 <= m; j += 8) {
            const __m256i other = load8(values + j);
            belowLanes = _mm256_sub_epi32(belowLanes, _mm256_cmpgt_epi32(value, other));
            equalLanes = _mm256_sub_epi32(equalLanes, _mm256_cmpeq_epi32(other, value));
        }
        // Both counts side by side: below in the low half of each 128-bit half, equal in the high.
        const __m256i pairs = _mm256_add_epi32(_mm256_unpacklo_epi64(belowLanes, equalLanes),
                                               _mm256_unpackhi_epi64(belowLanes, equalLanes));
        const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const __m128i sums = _mm_add_epi32(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
        int below = _mm_cvtsi128_si32(sums);
        int equal = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
        for (; j < m; ++j) {
            below += values[j] < values[i];
            equal += values[j] == values[i];
        }
        if (below <= rank && rank < below + equal) return values[i];
    }
    return values[0]; // not reached: some value holds every rank
}
#endif

/// The value of rank m / 2 among values[0..m) (m > 0), as std::nth_element would place it there:
/// the first value with fewer below it than that rank and more at or below it. Counting is
/// cheaper than partitioning for the few dozen starts a block samples.
inline std::int32_t middleValue(const std::int32_t* values, int m) {
#if defined(FLOW_FIELD_AVX2)
    if (hasAvx2()) return middleValueAvx2(values, m);
#endif
    const int rank = m / 2;
    for (int i = 0; i < m; ++i) {
        int below = 0, equal = 0;
        int j = 0;
#if defined(__SSE2__)
        // Four values at a time: a comparison that holds is −1 in its lane.
        const __m128i value = _mm_set1_epi32(values[i]);
        __m128i belowLanes = _mm_setzero_si128();
        __m128i equalLanes = _mm_setzero_si128();
        for (; j + 4 <= m; j += 4) {
            const __m128i other = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + j));
            belowLanes = _mm_sub_epi32(belowLanes, _mm_cmplt_epi32(other, value));
            equalLanes = _mm_sub_epi32(equalLanes, _mm_cmpeq_epi32(other, value));
        }
        // Both counts side by side: below in the low half, equal in the high half.
        const __m128i pairs =
            _mm_add_epi32(_mm_unpacklo_epi64(belowLanes, equalLanes), _mm_unpackhi_epi64(belowLanes, equalLanes));
        const __m128i sums = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
        below = _mm_cvtsi128_si32(sums);
        equal = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#endif
        for (; j < m; ++j) {
            below += values[j] < values[i];
            equal += values[j] == values[i];
        }
        if (below <= rank && rank < below + equal) return values[i];
    }
    return values[0]; // not reached: some value holds every rank
}

/// How many of the `n` starts (xs[i], ys[i]) lie in the `side` × `side` square from (x0, y0):
/// xs[i] − x0 and ys[i] − y0, wrapping, both below `side` as unsigned numbers.
inline int nearCount(const std::int32_t* xs, const std::int32_t* ys, int n, std::int32_t x0, std::int32_t y0,
                     int side) {
    int near = 0;
    int i = 0;
#if defined(__SSE2__)
    // Four at a time, the unsigned comparison made signed by flipping the top bits; a lane that
    // holds is −1.
    const __m128i flip = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
    const __m128i limit = _mm_xor_si128(_mm_set1_epi32(side), flip);
    const __m128i left = _mm_set1_epi32(x0);
    const __m128i top = _mm_set1_epi32(y0);
    __m128i lanes = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i u = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i)), left);
        const __m128i v = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i)), top);
        const __m128i inside = _mm_and_si128(_mm_cmplt_epi32(_mm_xor_si128(u, flip), limit),
                                             _mm_cmplt_epi32(_mm_xor_si128(v, flip), limit));
        lanes = _mm_sub_epi32(lanes, inside);
    }
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    near = _mm_cvtsi128_si32(lanes);
#endif
    const auto across = static_cast<unsigned>(side);
    for (; i < n; ++i) near += static_cast<unsigned>(xs[i] - x0) < across && static_cast<unsigned>(ys[i] - y0) < across;
    return near;
}

/// The box of starts around the block's typical start (the medians of its starts) that costs
/// least: its displacements over the block, and every other cell on its own.
template <int T>
BlockChoice chooseBox(const SearchStarts& starts, int x0, int y0, int w, int h) {
    std::int32_t xs[T * T], ys[T * T];
    int n = 0;
    const int across = std::min(x0 + T, w) - x0;
    for (int y = y0; y < std::min(y0 + T, h); ++y) {
        const std::int32_t* rowX = &starts.x[starts.index(x0, y)];
        const std::int32_t* rowY = &starts.y[starts.index(x0, y)];
        for (int i = 0; i < across; ++i) {
            if (rowX[i] == kOwnSearch) continue;
            xs[n] = rowX[i];
            ys[n] = rowY[i];
            ++n;
        }
    }
    BlockChoice best{BlockPlan::together, {}, n * kCellWork};
    // A box costs at least the 81 displacements of one start and the cells outside it: when the
    // block's cells on their own cost no more, no box is chosen.
    constexpr long long kLeastBoxWork = 81 * kDisplacementWork<T>;
    if (kLeastBoxWork >= best.work) return best;
    // The medians of at most 32 of the starts, taken evenly.
    constexpr int kSample = 32;
    std::int32_t sampleX[kSample], sampleY[kSample];
    const int step = std::max(1, n / kSample);
    int m = 0;
    for (int i = 0; i < n && m < kSample; i += step, ++m) {
        sampleX[m] = xs[i];
        sampleY[m] = ys[i];
    }
    const std::int32_t mx = middleValue(sampleX, m);
    const std::int32_t my = middleValue(sampleY, m);
    constexpr int kReach = 2;
    constexpr int kSide = 2 * kReach + 1;
    // Nor when even a box that held every cell within `kReach` of the medians would cost more.
    if (kLeastBoxWork + (n - nearCount(xs, ys, n, mx - kReach, my - kReach, kSide)) * kCellWork >= best.work)
        return best;
    // Cells per start near the medians, as running sums from the corner. Alternate cells count
    // in four tallies, so that a run of cells of one start does not wait at each count for the
    // last one's store.
    int tallies[4][kSide * kSide] = {};
    for (int i = 0; i < n; ++i) {
        const auto u = static_cast<unsigned>(xs[i] - mx + kReach);
        const auto v = static_cast<unsigned>(ys[i] - my + kReach);
        if (u < kSide && v < kSide) ++tallies[i % 4][v * kSide + u];
    }
    int counts[kSide + 1][kSide + 1] = {};
    for (int v = 1; v <= kSide; ++v) {
        for (int u = 1; u <= kSide; ++u) {
            const int k = (v - 1) * kSide + u - 1;
            const int here = tallies[0][k] + tallies[1][k] + tallies[2][k] + tallies[3][k];
            counts[v][u] = here + counts[v - 1][u] + counts[v][u - 1] - counts[v - 1][u - 1];
        }
    }
    for (int top = 0; top <= kReach; ++top) {
        for (int bottom = kReach; bottom < kSide; ++bottom) {
            for (int left = 0; left <= kReach; ++left) {
                for (int right = kReach; right < kSide; ++right) {
                    const int held = counts[bottom + 1][right + 1] - counts[top][right + 1] - counts[bottom + 1][left] +
                                     counts[top][left];
                    const StartBox box{mx + left - kReach, mx + right - kReach, my + top - kReach,
                                       my + bottom - kReach};
                    const long long work = box.displacements() * kDisplacementWork<T> + (n - held) * kCellWork;
                    if (work < best.work) best = {BlockPlan::together, box, work};
                }
            }
        }
    }
    return best;
}

/// The plan of a T × T block and, when it is searched as quarters, theirs.
template <int T>
struct BlockPlanTree {
    BlockChoice choice;
};

template <int T>
requires(T > 8) struct BlockPlanTree<T> {
    BlockChoice choice;
    BlockPlanTree<T / 2> quarters[4];
};

template <int T>
BlockPlanTree<T> planBlock(const SearchStarts& starts, int x0, int y0, int w, int h) {
    BlockPlanTree<T> tree;
    tree.choice = chooseBox<T>(starts, x0, y0, w, h);
    if constexpr (T > 8) {
        long long quarters = 0;
        for (int q = 0; q < 4; ++q) {
            const int x = x0 + (q % 2) * (T / 2);
            const int y = y0 + (q / 2) * (T / 2);
            if (x >= w || y >= h) continue;
            tree.quarters[q] = planBlock<T / 2>(starts, x, y, w, h);
            quarters += tree.quarters[q].choice.work;
        }
        if (quarters < tree.choice.work) tree.choice = {BlockPlan::quarters, {}, quarters};
    }
    return tree;
}

/// Searches the T × T cells at (x0, y0) as `tree` plans.
template <int T>
void matchBlock(const Level& a, const Level& b, Field& field, const SearchStarts& starts, const BlockPlanTree<T>& tree,
                int x0, int y0, bool withPrior) {
    const int w = a.width;
    const int h = a.height;
    const BlockChoice& choice = tree.choice;
    if constexpr (T > 8) {
        if (choice.plan == BlockPlan::quarters) {
            for (int q = 0; q < 4; ++q) {
                const int x = x0 + (q % 2) * (T / 2);
                const int y = y0 + (q / 2) * (T / 2);
                if (x < w && y < h) matchBlock<T / 2>(a, b, field, starts, tree.quarters[q], x, y, withPrior);
            }
            return;
        }
    }
    if (choice.box.displacements() > 0) {
        BlockSearch<T> search;
        search.run(a, b, field, starts, choice.box, x0, y0, withPrior);
    }
    // The cells outside the box are searched on their own.
    for (int y = y0; y < std::min(y0 + T, h); ++y)
        for (int x = x0; x < std::min(x0 + T, w); ++x)
            if (!choice.box.holds(starts.startX(x, y), starts.startY(x, y)))
                searchCell(a, b, field, starts, x, y, withPrior);
}

/// For every cell, the best of the 9 × 9 candidates around its prior: the lowest patch cost (the
/// mean squared RGB difference of the 5 × 5 patches), the first in search order on a tie. Blocks
/// of cells with overlapping windows share their costs; the rest are searched one by one. Both
/// levels have the same size (both pyramids are built at the before image's size), and each
/// cell reads only its own prior, so the cells can be searched in any order, band by band.
/// The cells are searched in blocks of kMatchBlock × kMatchBlock, and in bands of block rows.
constexpr int kMatchBlock = 16;

/// The search of the cells of columns `left` ≤ x < `right` of rows `top` ≤ y < `bottom` (`left`
/// and `top` multiples of kMatchBlock, `right` one too or the level's width).
void matchCells(const Level& a, const Level& b, Field& field, bool withPrior, int left, int right, int top,
                int bottom) {
    constexpr int kBlock = kMatchBlock;
    const SearchStarts starts = searchStarts(field, withPrior, left, right, top, bottom);
    for (int y0 = top; y0 < bottom; y0 += kBlock)
        for (int x0 = left; x0 < right; x0 += kBlock)
            matchBlock<kBlock>(a, b, field, starts, planBlock<kBlock>(starts, x0, y0, a.width, a.height), x0, y0,
                               withPrior);
}

/// The bilinear blend of a field at another size, motion doubled into the finer level's
/// pixels, worked out a row at a time.
class Upsampler {
public:
    Upsampler(const Field& field, int w2, int h2) : field_(field), h2_(h2), x0_(w2), x1_(w2), fx_(w2) {
        const double scaleX = static_cast<double>(field.width) / w2;
        scaleY_ = static_cast<double>(field.height) / h2;
        for (int x = 0; x < w2; ++x) {
            const double sx = scaleX * x;
            x0_[x] = std::clamp(static_cast<int>(std::floor(sx)), 0, field.width - 1);
            x1_[x] = std::clamp(x0_[x] + 1, 0, field.width - 1);
            fx_[x] = sx - x0_[x];
        }
    }

    /// The rows of a field of `height` rows that rows `top` ≤ y < `bottom` of its upsampling to
    /// `height2` rows are blended from: the first and the last.
    static std::pair<int, int> sourceRows(int height, int height2, int top, int bottom) {
        const double scale = static_cast<double>(height) / height2;
        const int first = std::clamp(static_cast<int>(std::floor(scale * top)), 0, height - 1);
        const int last = std::clamp(static_cast<int>(std::floor(scale * (bottom - 1))), 0, height - 1);
        return {first, std::min(last + 1, height - 1)};
    }

    /// Row y of the result: three floats a cell.
    void row(int y, float* out) {
        const double sy = scaleY_ * y;
        const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, field_.height - 1);
        const int y1 = std::clamp(y0 + 1, 0, field_.height - 1);
        const double fy = sy - y0;
        std::size_t x = 0;
#if defined(FLOW_FIELD_AVX2)
        if (hasAvx2()) x = rowAvx2(y0, y1, fy, out);
#endif
        rowFrom(x, y0, y1, fy, out + 3 * x);
    }

private:
#if defined(FLOW_FIELD_AVX2)
    /// All cells of a row but its last, each as four doubles (dx, dy, confidence and the next
    /// float, whose result the next cell overwrites): the same products and sums in the same
    /// order, or where a row's weight is 0 or ½ (a level twice as tall), their exact equal with
    /// fewer steps. Answers the cells done.
    __attribute__((target("avx2"))) std::size_t rowAvx2(int y0, int y1, double fy, float* out) {
        const std::size_t w2 = x0_.size();
        if (w2 < 2) return 0;
        const double* above = weightedRow(y0);
        if (fy == 0) {
            // The lower row's terms are times 0: they add ±0, which leaves a sum as it is (bar a
            // zero's sign, which no later step can tell), and that row is not worked out.
            const __m256d scale = _mm256_setr_pd(2, 2, 1, 1);
            for (std::size_t x = 0; x + 1 < w2; ++x, out += 3, above += 8) {
                const __m256d value = _mm256_add_pd(_mm256_loadu_pd(above), _mm256_loadu_pd(above + 4));
                _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_mul_pd(value, scale)));
            }
            return w2 - 1;
        }
        const double* below = weightedRow(y1);
        if (fy == 0.5) {
            // Every term halved, exactly (no term is near the smallest doubles), so that each sum
            // is half the sum of the whole terms in the same order: the doubled motion is that
            // sum, the confidence its half.
            const __m256d scale = _mm256_setr_pd(1, 1, 0.5, 0.5);
            for (std::size_t x = 0; x + 1 < w2; ++x, out += 3, above += 8, below += 8) {
                __m256d value = _mm256_add_pd(_mm256_loadu_pd(above), _mm256_loadu_pd(above + 4));
                value = _mm256_add_pd(_mm256_add_pd(value, _mm256_loadu_pd(below)), _mm256_loadu_pd(below + 4));
                _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_mul_pd(value, scale)));
            }
            return w2 - 1;
        }
        const __m256d top = _mm256_set1_pd(1 - fy);
        const __m256d bottom = _mm256_set1_pd(fy);
        const __m256d scale = _mm256_setr_pd(2, 2, 1, 1);
        for (std::size_t x = 0; x + 1 < w2; ++x, out += 3, above += 8, below += 8) {
            __m256d value = _mm256_mul_pd(_mm256_loadu_pd(above), top);
            value = _mm256_add_pd(value, _mm256_mul_pd(_mm256_loadu_pd(above + 4), top));
            value = _mm256_add_pd(value, _mm256_mul_pd(_mm256_loadu_pd(below), bottom));
            value = _mm256_add_pd(value, _mm256_mul_pd(_mm256_loadu_pd(below + 4), bottom));
            _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_mul_pd(value, scale)));
        }
        return w2 - 1;
    }
#endif

#if defined(FLOW_FIELD_AVX2)
    /// Per cell of a result row but its last, the field's cells of row r at x0 and x1 times
    /// their weights 1 − fx and fx, four doubles each, worked out once for the result rows that
    /// share them: rows r and r + 1 are kept, in the slots r % 2.
    __attribute__((target("avx2"))) const double* weightedRow(int r) {
        const int slot = r % 2;
        const std::size_t w2 = x0_.size();
        Scratch<double>& weighted = weighted_[slot];
        if (weighted.size() == 0) weighted = Scratch<double>((w2 - 1) * 8);
        if (weightedRows_[slot] == r) return weighted.data();
        weightedRows_[slot] = r;
        // Locals, so that the stores are not taken to change what the loop reads.
        const float* row = field_.at(0, r);
        const int* x0 = x0_.data();
        const int* x1 = x1_.data();
        const double* fx = fx_.data();
        double* out = weighted.data();
        for (std::size_t x = 0; x + 1 < w2; ++x, out += 8) {
            const __m256d left = _mm256_set1_pd(1 - fx[x]);
            const __m256d right = _mm256_set1_pd(fx[x]);
            _mm256_storeu_pd(out, _mm256_mul_pd(fourDoubles(row + 3 * static_cast<std::ptrdiff_t>(x0[x])), left));
            _mm256_storeu_pd(out + 4, _mm256_mul_pd(fourDoubles(row + 3 * static_cast<std::ptrdiff_t>(x1[x])), right));
        }
        return weighted.data();
    }
#endif

    /// The cells of a row from `from` on.
    void rowFrom(std::size_t from, int y0, int y1, double fy, float* out) const {
        const std::size_t w2 = x0_.size();
#if defined(__SSE2__)
        // dx and dy side by side, confidence alone; the same products and sums in the same order.
        auto pair = [](const float* p) {
            return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        };
        const __m128d top = _mm_set1_pd(1 - fy);
        const __m128d bottom = _mm_set1_pd(fy);
        const __m128d two = _mm_set1_pd(2);
#endif
        for (std::size_t x = from; x < w2; ++x, out += 3) {
            const double fx = fx_[x];
            const float* a = field_.at(x0_[x], y0);
            const float* b = field_.at(x1_[x], y0);
            const float* c = field_.at(x0_[x], y1);
            const float* d = field_.at(x1_[x], y1);
            int k = 0;
#if defined(__SSE2__)
            const __m128d left = _mm_set1_pd(1 - fx);
            const __m128d right = _mm_set1_pd(fx);
            __m128d value = _mm_mul_pd(_mm_mul_pd(pair(a), left), top);
            value = _mm_add_pd(value, _mm_mul_pd(_mm_mul_pd(pair(b), right), top));
            value = _mm_add_pd(value, _mm_mul_pd(_mm_mul_pd(pair(c), left), bottom));
            value = _mm_add_pd(value, _mm_mul_pd(_mm_mul_pd(pair(d), right), bottom));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(_mm_mul_pd(value, two))));
            k = 2;
#endif
            for (; k < 3; ++k) {
                const double value =
                    a[k] * (1 - fx) * (1 - fy) + b[k] * fx * (1 - fy) + c[k] * (1 - fx) * fy + d[k] * fx * fy;
                out[k] = static_cast<float>(k < 2 ? value * 2 : value);
            }
        }
    }

    const Field& field_;
    int h2_;
    double scaleY_ = 0;
    std::vector<int> x0_, x1_;
    std::vector<double> fx_;
    Scratch<double> weighted_[2];
    int weightedRows_[2] = {-1, -1};
};

/// Rows `top` ≤ y < `bottom` of `fine`: `coarse` upsampled to its size.
void upsampleRows(const Field& coarse, Field& fine, int top, int bottom) {
    Upsampler upsampler(coarse, fine.width, fine.height);
    for (int y = top; y < bottom; ++y) upsampler.row(y, fine.at(0, y));
}

/// A value rounded half away from zero and clamped to a byte, without branches.
inline std::uint8_t channel(double value) {
    const auto whole = static_cast<long long>(value);
    const double fraction = value - static_cast<double>(whole);
    const long long rounded = whole + (fraction >= 0.5) - (fraction <= -0.5);
    return static_cast<std::uint8_t>(std::clamp(rounded, 0LL, 255LL));
}

#if defined(FLOW_FIELD_AVX2)
/// The smoothing of `smoothAndEncode` eight values at a time from value `i` while a whole right
/// neighbour follows; the same sums in the same order. Answers where it stopped.
__attribute__((target("avx2"))) std::size_t smoothRowAvx2(const float* const* rows, std::size_t i,
                                                          std::size_t rowFloats, float* smooth) {
    const __m256 four = _mm256_set1_ps(4.0f);
    const __m256 twelve = _mm256_set1_ps(12.0f);
    for (; i + 11 <= rowFloats; i += 8) {
        const float* top = rows[0] + i;
        const float* middle = rows[1] + i;
        const float* bottom = rows[2] + i;
        __m256 sum =
            _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(top - 3), _mm256_loadu_ps(top)), _mm256_loadu_ps(top + 3));
        sum = _mm256_add_ps(_mm256_add_ps(sum, _mm256_loadu_ps(middle - 3)),
                            _mm256_mul_ps(four, _mm256_loadu_ps(middle)));
        sum = _mm256_add_ps(_mm256_add_ps(sum, _mm256_loadu_ps(middle + 3)), _mm256_loadu_ps(bottom - 3));
        sum = _mm256_add_ps(_mm256_add_ps(sum, _mm256_loadu_ps(bottom)), _mm256_loadu_ps(bottom + 3));
        _mm256_storeu_ps(smooth + i, _mm256_div_ps(sum, twelve));
    }
    return i;
}
#endif

#if defined(FLOW_FIELD_AVX2)
/// The encoding of `smoothAndEncodeRows` for a row of w smoothed cells (three floats each, and
/// one float more to load), a cell at a time as four doubles: the same divisions, clamps,
/// products and roundings as `channel`'s.
/// Four smoothed values, dx and dy divided by `size`'s lanes and the confidence lanes (`Confidence`,
/// a blend mask) as they are, as channels 0 ≤ c ≤ 255: `channel`'s steps, lane by lane.
template <int Confidence>
__attribute__((target("avx2"), always_inline)) inline __m128i encodedChannels(__m256d values, __m256d size) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d minusHalf = _mm256_set1_pd(-0.5);
    const __m256d full = _mm256_set1_pd(255);
    const __m256d one = _mm256_set1_pd(1);
    const __m256d fraction = _mm256_min_pd(_mm256_max_pd(_mm256_div_pd(values, size), minusHalf), half);
    const __m256d value =
        _mm256_blend_pd(_mm256_mul_pd(_mm256_add_pd(fraction, half), full), _mm256_mul_pd(values, full), Confidence);
    const __m256d whole = _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d rest = _mm256_sub_pd(value, whole);
    __m256d rounded = _mm256_add_pd(whole, _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one));
    rounded = _mm256_sub_pd(rounded, _mm256_and_pd(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ), one));
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(rounded, _mm256_setzero_pd()), full));
}

__attribute__((target("avx2"))) void encodeRowAvx2(const float* smooth, int w, int h, std::uint8_t* out) {
    int x = 0;
    // Four cells at a time: their twelve values as three groups of four lanes, each lane divided
    // by its own size and taking its own rule, packed into four pixels with alpha 255.
    const __m256d sizes0 = _mm256_setr_pd(w, h, 1, w);
    const __m256d sizes1 = _mm256_setr_pd(h, 1, w, h);
    const __m256d sizes2 = _mm256_setr_pd(1, w, h, 1);
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque4 = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; x + 4 <= w; x += 4, out += 16) {
        const float* at = smooth + 3 * static_cast<std::size_t>(x);
        const __m256 first8 = _mm256_loadu_ps(at);
        const __m128i c0 = encodedChannels<0b0100>(_mm256_cvtps_pd(_mm256_castps256_ps128(first8)), sizes0);
        const __m128i c1 = encodedChannels<0b0010>(_mm256_cvtps_pd(_mm256_extractf128_ps(first8, 1)), sizes1);
        const __m128i c2 = encodedChannels<0b1001>(_mm256_cvtps_pd(_mm_loadu_ps(at + 8)), sizes2);
        const __m128i bytes =
            _mm_packus_epi16(_mm_packus_epi32(c0, c1), _mm_packus_epi32(c2, c2)); // 12 channels, then 4 again
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(bytes, spread), opaque4));
    }
    const __m256d size = _mm256_setr_pd(w, h, 1, 1);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d minusHalf = _mm256_set1_pd(-0.5);
    const __m256d full = _mm256_set1_pd(255);
    const __m256d one = _mm256_set1_pd(1);
    const __m256d zero = _mm256_setzero_pd();
    const __m128i opaque = _mm_set1_epi32(255);
    for (; x < w; ++x, out += 4) {
        const __m256d cell = _mm256_cvtps_pd(_mm_loadu_ps(smooth + 3 * static_cast<std::size_t>(x)));
        const __m256d fraction = _mm256_min_pd(_mm256_max_pd(_mm256_div_pd(cell, size), minusHalf), half);
        // dx and dy as fractions of the size, the confidence as it is.
        const __m256d value =
            _mm256_blend_pd(_mm256_mul_pd(_mm256_add_pd(fraction, half), full), _mm256_mul_pd(cell, full), 0b1100);
        const __m256d whole = _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256d rest = _mm256_sub_pd(value, whole);
        __m256d rounded = _mm256_add_pd(whole, _mm256_and_pd(_mm256_cmp_pd(rest, half, _CMP_GE_OQ), one));
        rounded = _mm256_sub_pd(rounded, _mm256_and_pd(_mm256_cmp_pd(rest, minusHalf, _CMP_LE_OQ), one));
        rounded = _mm256_min_pd(_mm256_max_pd(rounded, zero), full);
        const __m128i channels = _mm_blend_epi32(_mm256_cvttpd_epi32(rounded), opaque, 0b1000);
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(channels, channels), _mm_setzero_si128());
        const int pixel = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &pixel, 4);
    }
}
#endif

/// The field at the image's size (upsampled when it is coarser), smoothed once by the 3 × 3
/// weights 1 1 1 / 1 4 1 / 1 1 1 (edges repeated) and encoded as an RGBA image: red and green the
/// motion as a fraction of the size, 128 for none; blue the confidence: rows `top` ≤ y < `bottom`
/// of `image` (of w × h pixels). Three rows of the full-size field are held at a time.
void smoothAndEncodeRows(const Field& field, int w, int h, int top, int bottom, FlowImage& image) {
    const bool upsampled = field.width != w || field.height != h;
    std::optional<Upsampler> upsampler;
    if (upsampled) upsampler.emplace(field, w, h);
    const std::size_t rowFloats = static_cast<std::size_t>(w) * 3;
    Scratch<float> ring(upsampled ? rowFloats * 3 : 0); // each row is written before it is read
    int ringRows[3] = {-1, -1, -1};
    auto rowOf = [&](int y) -> const float* {
        if (!upsampled) return field.at(0, y);
        const int slot = y % 3;
        float* row = &ring[static_cast<std::size_t>(slot) * rowFloats];
        if (ringRows[slot] != y) {
            upsampler->row(y, row);
            ringRows[slot] = y;
        }
        return row;
    };

    // The weighted sum of one value at index i of the middle row, its left and right neighbours
    // `left` and `right` floats away (0 at an edge), added in the same order as the 3 × 3 loop
    // over rows and then columns would add them.
    auto smoothed = [](const float* const* rows, std::size_t i, std::ptrdiff_t left, std::ptrdiff_t right) {
        const float sum = rows[0][i + left] + rows[0][i] + rows[0][i + right] + rows[1][i + left] + 4.0f * rows[1][i] +
                          rows[1][i + right] + rows[2][i + left] + rows[2][i] + rows[2][i + right];
        return sum / 12.0f;
    };
    Scratch<float> smooth(rowFloats + 1); // one float more, for loads of four
    smooth[rowFloats] = 0;
    for (int y = top; y < bottom; ++y) {
        const float* rows[3] = {rowOf(std::max(y - 1, 0)), rowOf(y), rowOf(std::min(y + 1, h - 1))};
        const std::ptrdiff_t edgeRight = w > 1 ? 3 : 0;
        for (std::size_t i = 0; i < 3 && i < rowFloats; ++i) smooth[i] = smoothed(rows, i, 0, edgeRight);
        std::size_t i = 3;
#if defined(FLOW_FIELD_AVX2)
        if (hasAvx2()) i = smoothRowAvx2(rows, i, rowFloats, smooth.data());
#endif
#if defined(__SSE2__)
        const __m128 four = _mm_set1_ps(4.0f);
        const __m128 twelve = _mm_set1_ps(12.0f);
        for (; i + 7 <= rowFloats; i += 4) {
            auto at = [&](int row, std::ptrdiff_t offset) { return _mm_loadu_ps(rows[row] + i + offset); };
            __m128 sum = _mm_add_ps(_mm_add_ps(at(0, -3), at(0, 0)), at(0, 3));
            sum = _mm_add_ps(_mm_add_ps(sum, at(1, -3)), _mm_mul_ps(four, at(1, 0)));
            sum = _mm_add_ps(_mm_add_ps(sum, at(1, 3)), at(2, -3));
            sum = _mm_add_ps(_mm_add_ps(sum, at(2, 0)), at(2, 3));
            _mm_storeu_ps(&smooth[i], _mm_div_ps(sum, twelve));
        }
#endif
        for (; i + 3 < rowFloats; ++i) smooth[i] = smoothed(rows, i, -3, 3);
        for (; i < rowFloats && w > 1; ++i) smooth[i] = smoothed(rows, i, -3, 0);

        std::uint8_t* out = &image.rgba[static_cast<std::size_t>(y) * w * 4];
#if defined(FLOW_FIELD_AVX2)
        if (hasAvx2()) {
            encodeRowAvx2(smooth.data(), w, h, out);
            continue;
        }
#endif
#if defined(__SSE2__)
        const __m128d size = _mm_set_pd(h, w);
        const __m128d half = _mm_set1_pd(0.5);
        const __m128d minusHalf = _mm_set1_pd(-0.5);
        const __m128d full = _mm_set1_pd(255);
#endif
        for (int x = 0; x < w; ++x, out += 4) {
            const float* cell = &smooth[static_cast<std::size_t>(x) * 3];
#if defined(__SSE2__)
            // dx / w and dy / h side by side.
            const __m128d motion =
                _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cell))));
            const __m128d fraction = _mm_min_pd(_mm_max_pd(_mm_div_pd(motion, size), minusHalf), half);
            alignas(16) double values[2];
            _mm_store_pd(values, _mm_mul_pd(_mm_add_pd(fraction, half), full));
            out[0] = channel(values[0]);
            out[1] = channel(values[1]);
#else
            out[0] = channel((std::clamp(static_cast<double>(cell[0]) / w, -0.5, 0.5) + 0.5) * 255);
            out[1] = channel((std::clamp(static_cast<double>(cell[1]) / h, -0.5, 0.5) + 0.5) * 255);
#endif
            out[2] = channel(static_cast<double>(cell[2]) * 255);
            out[3] = 255;
        }
    }
}

/// The parts of one computation in the order they are preferred, each with the parts it reads the
/// results of (earlier ones). The painting threads take the first part not yet taken whose parts
/// it reads are done, as soon as they are free: a band of a level starts once the bands of the
/// coarser level it is upsampled from are done, instead of after the whole level, and a thread
/// whose next part waits for one still running (or for a thread that lost its processor) takes
/// a later part meanwhile.
class OrderedParts {
public:
    /// Adds a part that runs after `after` (indices of earlier parts); answers its index.
    int add(std::function<void()> run, std::vector<int> after = {}) {
        parts_.push_back({std::move(run), std::move(after)});
        return static_cast<int>(parts_.size()) - 1;
    }

    /// Runs every part on the painting threads and returns when all are done; an exception a part
    /// throws stops the others at their next part and is thrown here.
    void run() {
        const std::size_t count = parts_.size();
        std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[count]);
        std::unique_ptr<std::atomic<bool>[]> taken(new std::atomic<bool>[count]);
        for (std::size_t i = 0; i < count; ++i) {
            done[i].store(false, std::memory_order_relaxed);
            taken[i].store(false, std::memory_order_relaxed);
        }
        // Every part before it is taken.
        std::atomic<std::size_t> first{0};
        std::atomic<bool> failed{false};
        std::mutex errorMutex;
        std::exception_ptr error;
        auto ready = [&](std::size_t i) {
            for (int j : parts_[i].after)
                if (!done[static_cast<std::size_t>(j)].load(std::memory_order_acquire)) return false;
            return true;
        };
        // Searches and sums that paint nothing: on every painting thread there is.
        const int threads = toolkit::DisplayList::computeThreads();
        toolkit::DisplayList::runOnPaintingThreads(
            threads,
            [&](int) {
                for (int round = 0;;) {
                    if (failed.load(std::memory_order_relaxed)) return;
                    std::size_t from = first.load(std::memory_order_relaxed);
                    while (from < count && taken[from].load(std::memory_order_relaxed)) ++from;
                    for (std::size_t seen = first.load(std::memory_order_relaxed);
                         seen < from && !first.compare_exchange_weak(seen, from, std::memory_order_relaxed);) {}
                    if (from >= count) return;
                    std::size_t pick = count;
                    for (std::size_t i = from; i < count; ++i) {
                        if (taken[i].load(std::memory_order_relaxed) || !ready(i)) continue;
                        if (!taken[i].exchange(true, std::memory_order_acquire)) {
                            pick = i;
                            break;
                        }
                    }
                    if (pick == count) {
                        // Every part left waits for one running: awake for a few rounds, then giving
                        // the processor away.
                        if (++round < 64) {
#if defined(__SSE2__)
                            _mm_pause();
#endif
                        } else {
                            std::this_thread::yield();
                        }
                        continue;
                    }
                    round = 0;
                    try {
                        parts_[pick].run();
                    } catch (...) {
                        std::lock_guard lock(errorMutex);
                        if (!error) error = std::current_exception();
                        failed.store(true);
                    }
                    done[pick].store(true, std::memory_order_release);
                }
            },
            threads);
        if (error) std::rethrow_exception(error);
    }

private:
    struct Part {
        std::function<void()> run;
        std::vector<int> after;
    };

    std::vector<Part> parts_;
};

} // namespace

base::Result<FlowFieldResult> FlowFieldComputer::compute(const FlowImage& before, const FlowImage& after) {
    const int w = before.width;
    const int h = before.height;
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
    // The two pyramids, then each level of both directions in bands, then the two images, as
    // ordered parts on the painting threads: each part writes only its own cells or rows, so the
    // fields are the same however the parts are shared out, and a part of one thread that waits
    // for its processor holds up little of the whole.
    WorkspaceLease lease;
    Workspace& workspace = *lease;
    std::vector<Level>(&pyramids)[2] = workspace.pyramids;
    for (auto& pyramid : pyramids) shapePyramid(pyramid, w, h);
    const int n = static_cast<int>(pyramids[0].size());
    // The matched levels: from the coarsest to the second finest, or level 0 alone.
    const int finest = n == 1 ? 0 : 1;
    OrderedParts parts;
    // Per image, the parts that make its pyramid's pixels: level 1, the largest, in two halves of
    // rows, then the coarser levels; level 0 alone where it is the only one.
    int levelsMade[2];
    std::vector<int> firstMade[2];
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t* pixels = (i == 0 ? before : after).rgba.data();
        std::vector<Level>& pyramid = pyramids[i];
        if (n == 1) {
            levelsMade[i] = parts.add([pixels, &pyramid, w, h] {
                withoutAlpha(pixels, static_cast<std::size_t>(w) * 4, w, h, pyramid[0].rgb0);
            });
            firstMade[i] = {levelsMade[i]};
            continue;
        }
        Level& first = pyramid[1];
        first.rgb0.resize(static_cast<std::size_t>(first.width) * first.height * 4);
        const int middle = first.height / 2;
        firstMade[i] = {parts.add([pixels, &pyramid, middle] { downsampleFirstRows(pixels, pyramid, 0, middle); }),
                        parts.add([pixels, &pyramid, middle, rows = first.height] {
                            downsampleFirstRows(pixels, pyramid, middle, rows);
                        })};
        levelsMade[i] = parts.add([&pyramid] { downsampleCoarserLevels(pyramid); }, firstMade[i]);
    }
    // Per matched level, the parts that make both pyramids' tables: the coarsest first, which is
    // needed first, then the finest, the largest, then the rest.
    std::vector<std::vector<int>> prepared(static_cast<std::size_t>(n));
    std::vector<int> preparedOrder{n - 1};
    if (finest != n - 1) preparedOrder.push_back(finest);
    for (int l = n - 2; l > finest; --l) preparedOrder.push_back(l);
    for (int l : preparedOrder)
        for (int i = 0; i < 2; ++i)
            prepared[static_cast<std::size_t>(l)].push_back(
                parts.add([&, i, l] { prepareLevel(pyramids[i][static_cast<std::size_t>(l)]); },
                          l == finest ? firstMade[i] : std::vector<int>{levelsMade[i]}));
    // The images' pixels, made while the coarse levels are searched.
    FlowImage images[2] = {{w, h, {}}, {w, h, {}}};
    int imagesMade[2];
    for (int d = 0; d < 2; ++d)
        imagesMade[d] =
            parts.add([&image = images[d], w, h] { image.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0); });
    // Per direction and matched level, its field; bands of kMatchBlock rows, each band one part:
    // a thread that searches a whole band keeps its rows and the targets around them in its own
    // caches, where parts a few blocks across had several threads fetch the same rows (on four
    // threads that took a few per cent more processor time, and no less time).
    constexpr int kBandRows = kMatchBlock;
    std::vector<Field>(&fields)[2] = workspace.fields;
    for (auto& field : fields) field.resize(static_cast<std::size_t>(n - finest));
    // fields[d][n − 1 − l] is level l's; per level and band, the parts that write its cells.
    std::vector<std::vector<std::vector<int>>> matched[2];
    for (int l = n - 1; l >= finest; --l) {
        const Level& level = pyramids[0][static_cast<std::size_t>(l)];
        const bool coarsest = l == n - 1;
        for (int d = 0; d < 2; ++d) {
            Field& field = fields[d][static_cast<std::size_t>(n - 1 - l)];
            field.reshape(level.width, level.height, coarsest ? Field::Fill::zeros : Field::Fill::none);
            field.keepsConfidence = l == finest;
        }
        const int bands = (level.height + kBandRows - 1) / kBandRows;
        for (int d = 0; d < 2; ++d) matched[d].emplace_back(static_cast<std::size_t>(bands));
        for (int k = 0; k < bands; ++k) {
            const int top = k * kBandRows;
            const int bottom = std::min(level.height, top + kBandRows);
            for (int d = 0; d < 2; ++d) {
                const std::size_t step = static_cast<std::size_t>(n - 1 - l);
                Field& field = fields[d][step];
                std::vector<int> needs = prepared[static_cast<std::size_t>(l)];
                if (!coarsest) {
                    // This band's rows of the field, upsampled from the coarser field's rows
                    // once their bands are done.
                    const Field& coarse = fields[d][step - 1];
                    const auto [first, last] = Upsampler::sourceRows(coarse.height, level.height, top, bottom);
                    std::vector<int> sources;
                    for (int c = first / kBandRows; c <= last / kBandRows; ++c)
                        for (int part : matched[d][step - 1][static_cast<std::size_t>(c)]) sources.push_back(part);
                    needs.push_back(
                        parts.add([&coarse, &field, top, bottom] { upsampleRows(coarse, field, top, bottom); },
                                  std::move(sources)));
                }
                const Level& a = pyramids[d][static_cast<std::size_t>(l)];
                const Level& b = pyramids[1 - d][static_cast<std::size_t>(l)];
                const int right = level.width;
                matched[d][step][static_cast<std::size_t>(k)].push_back(
                    parts.add([&a, &b, &field, coarsest, right, top,
                               bottom] { matchCells(a, b, field, !coarsest, 0, right, top, bottom); },
                              needs));
            }
        }
    }
    // The images in bands of 32 rows, each once the field's bands it smooths are done.
    constexpr int kImageRows = 32;
    const std::size_t last = static_cast<std::size_t>(n - 1 - finest);
    for (int top = 0; top < h; top += kImageRows) {
        const int bottom = std::min(h, top + kImageRows);
        for (int d = 0; d < 2; ++d) {
            const Field& field = fields[d][last];
            // The image rows smoothed are those next to the band's, the field's those they blend.
            auto [first, lastRow] =
                Upsampler::sourceRows(field.height, h, std::max(0, top - 1), std::min(h, bottom + 1));
            std::vector<int> sources{imagesMade[d]};
            for (int c = first / kBandRows; c <= lastRow / kBandRows; ++c)
                for (int part : matched[d][last][static_cast<std::size_t>(c)]) sources.push_back(part);
            parts.add(
                [&field, &images, w, h, top, bottom, d] { smoothAndEncodeRows(field, w, h, top, bottom, images[d]); },
                std::move(sources));
        }
    }
    parts.run();
    return FlowFieldResult{std::move(images[0]), std::move(images[1])};
}

void FlowFieldComputer::setAvx2AllowedForTesting(bool allowed) { avx2Allowed.store(allowed); }

void FlowFieldComputer::setVnniAllowedForTesting(bool allowed) { vnniAllowed.store(allowed); }

FlowFieldResult FlowFieldComputer::createZeroFlow(int width, int height) {
    FlowImage image{width, height, {}};
    image.rgba.reserve(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * 4);
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {128, 128, 0, 255});
    return {image, image};
}

} // namespace talvoapps

#undef FLOW_FIELD_AVX2
