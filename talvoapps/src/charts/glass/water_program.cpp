#include "talvoapps/src/charts/glass/water_program.h"

#include "talvoapps/src/charts/glass/pixel_sampler.h"

#include "base/processors.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/display_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define WATER_AVX2 1
#endif

namespace talvoapps {

namespace {

/// One travelling wave: its direction, wavenumber relative to the main one, angular speed and
/// share of the height.
struct Wave {
    double dirX, dirY, k, omega, weight;
};

// The third wave is the chop's: shorter, faster, weighted by the chop uniform.
constexpr std::array<Wave, 3> kWaves{
    {{0.8, 0.6, 1.0, 1.3, 0.55}, {-0.5, 0.87, 1.37, 1.7, 0.45}, {0.3, -0.95, 3.1, 2.9, 0.35}}};
constexpr std::size_t kWaveCount = kWaves.size();

struct Ring {
    double x, y, radius, strength;
};

constexpr double kRingBand = 26; ///< logical px each side of a ring's radius

/// The frame's uniforms, read and limited.
struct Water {
    double w = 0, h = 0, time = 0, radius = 0, caustics = 0;
    float tintR = 0, tintG = 0, tintB = 0, tintA = 0;
    std::vector<Ring> rings;
    std::array<double, kWaveCount> weights{}, amp{};
    double weightSum = 0;
    double k0 = 0;
};

bool readWater(const ShaderFrame& frame, Water& water) {
    const double w = frame.uniform(0);
    const double h = frame.uniform(1);
    const toolkit::Image* content = frame.image(0);
    if (!content || content->isNull() || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
    auto finite = [](float v, double fallback) { return std::isfinite(v) ? static_cast<double>(v) : fallback; };
    water.w = w;
    water.h = h;
    water.time = finite(frame.uniform(2), 0);
    const double displacement = std::clamp(finite(frame.uniform(3), 0), 0.0, 24.0);
    const double scale = std::clamp(finite(frame.uniform(4), 120), 8.0, 2000.0);
    const double chop = std::clamp(finite(frame.uniform(5), 0), 0.0, 1.0);
    water.caustics = std::clamp(finite(frame.uniform(6), 0), 0.0, 1.0);
    water.radius = std::clamp(finite(frame.uniform(7), 0), 0.0, std::min(w, h) / 2);
    water.tintA = static_cast<float>(std::clamp(finite(frame.uniform(11), 0), 0.0, 1.0));
    water.tintR = static_cast<float>(std::clamp(finite(frame.uniform(8), 0), 0.0, 1.0)) * 255 * water.tintA;
    water.tintG = static_cast<float>(std::clamp(finite(frame.uniform(9), 0), 0.0, 1.0)) * 255 * water.tintA;
    water.tintB = static_cast<float>(std::clamp(finite(frame.uniform(10), 0), 0.0, 1.0)) * 255 * water.tintA;
    const int ringCount = std::clamp(static_cast<int>(finite(frame.uniform(12), 0)), 0, WaterProgram::kMaxRings);
    for (int i = 0; i < ringCount; ++i) {
        const std::size_t at = 13 + static_cast<std::size_t>(i) * 4;
        const double age = finite(frame.uniform(at + 2), WaterProgram::kRingLife);
        if (!(frame.uniform(at + 3) > 0) || age < 0 || age >= WaterProgram::kRingLife) continue;
        const double fade = 1 - age / WaterProgram::kRingLife;
        water.rings.push_back({finite(frame.uniform(at), 0), finite(frame.uniform(at + 1), 0),
                               age * WaterProgram::kRingSpeed, fade * fade});
    }
    water.k0 = 2 * std::numbers::pi / scale;
    for (std::size_t j = 0; j < kWaveCount; ++j) water.weights[j] = kWaves[j].weight * (j == 2 ? chop : 1.0);
    for (double weight : water.weights) water.weightSum += weight;
    // Slopes are normalised so the largest bend is the displacement.
    for (std::size_t j = 0; j < kWaveCount; ++j)
        water.amp[j] = water.weightSum > 0 ? displacement * water.weights[j] / water.weightSum : 0;
    return true;
}

// sin(kx·x + ky·y + ωt) splits into column and row tables: S = Sx·Cy + Cx·Sy, C = Cx·Cy − Sx·Sy.

/// The column half of each wave at `x`.
void columnTerms(const Water& water, double x, float* sines, float* cosines) {
    for (std::size_t j = 0; j < kWaveCount; ++j) {
        const double a = kWaves[j].k * water.k0 * kWaves[j].dirX * x;
        sines[j] = static_cast<float>(std::sin(a));
        cosines[j] = static_cast<float>(std::cos(a));
    }
}

/// The row half of each wave at `y`, with the time.
void rowTerms(const Water& water, double y, std::array<float, kWaveCount>& sines,
              std::array<float, kWaveCount>& cosines) {
    for (std::size_t j = 0; j < kWaveCount; ++j) {
        const double a = kWaves[j].k * water.k0 * kWaves[j].dirY * y + kWaves[j].omega * water.time;
        sines[j] = static_cast<float>(std::sin(a));
        cosines[j] = static_cast<float>(std::cos(a));
    }
}

/// How far the water moves the content at one point (logical px) and the light it adds there
/// (positive brightens, negative shades).
struct Bend {
    double dx = 0, dy = 0, light = 0;
};

Bend bendAt(const Water& water, double x, double y, const float* colSin, const float* colCos,
            const std::array<float, kWaveCount>& rowSin, const std::array<float, kWaveCount>& rowCos) {
    Bend out;
    double height = 0;
    for (std::size_t j = 0; j < kWaveCount; ++j) {
        const float cs = colSin[j], cc = colCos[j];
        const double s = cs * rowCos[j] + cc * rowSin[j];
        const double c = cc * rowCos[j] - cs * rowSin[j];
        out.dx += water.amp[j] * c * kWaves[j].dirX;
        out.dy += water.amp[j] * c * kWaves[j].dirY;
        height += water.weights[j] * s;
    }
    double ringLight = 0;
    for (const Ring& ring : water.rings) {
        const double rx = x - ring.x, ry = y - ring.y;
        const double r2 = rx * rx + ry * ry;
        constexpr double band = kRingBand;
        const double inner = std::max(ring.radius - band, 0.0);
        if (r2 >= (ring.radius + band) * (ring.radius + band) || r2 <= inner * inner || r2 <= 1e-6) continue;
        const double r = std::sqrt(r2);
        const double d = (r - ring.radius) / band;
        const double bump = (1 - d * d) * (1 - d * d);
        const double push = -14 * ring.strength * d * bump;
        out.dx += push * rx / r;
        out.dy += push * ry / r;
        // The ring's crest (its inner side) catches the light, its trough is shaded.
        ringLight -= ring.strength * bump * d;
    }
    out.light = 1.2 * ringLight;
    if (water.caustics > 0 && water.weightSum > 0) {
        const double crest = std::max(0.0, height / water.weightSum);
        const double c2 = crest * crest;
        out.light += water.caustics * 0.55 * c2 * c2;
    }
    return out;
}

/// The content's pixel `c` lit by `light`, tinted and cut to `coverage`, packed premultiplied
/// with each channel kept under the alpha.
std::uint32_t shade(std::uint32_t c, double light, const Water& water, float coverage) {
    float a = static_cast<float>(c >> 24);
    float r = static_cast<float>((c >> 16) & 0xff);
    float g = static_cast<float>((c >> 8) & 0xff);
    float b = static_cast<float>(c & 0xff);
    if (light > 0) {
        const float add = static_cast<float>(std::min(light, 1.0)) * a;
        r += add;
        g += add;
        b += add;
    } else if (light < 0) {
        const float keep = 1 - static_cast<float>(std::min(-light, 0.6));
        r *= keep;
        g *= keep;
        b *= keep;
    }
    if (water.tintA > 0) {
        const float keep = 1 - water.tintA;
        r = r * keep + water.tintR;
        g = g * keep + water.tintG;
        b = b * keep + water.tintB;
        a = a * keep + 255 * water.tintA;
    }
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 255.0F) + 0.5F); };
    const std::uint32_t alpha = byte(a * coverage);
    return alpha << 24 | std::min(byte(r * coverage), alpha) << 16 | std::min(byte(g * coverage), alpha) << 8 |
           std::min(byte(b * coverage), alpha);
}

/// The share of the target pixel centred at (x, y) inside the rounded rectangle: 1 away from
/// the corners.
float coverageAt(const Water& water, double x, double y, bool cornerRow) {
    if (!cornerRow || !(x < water.radius || x > water.w - water.radius)) return 1;
    return static_cast<float>(std::clamp(roundedInsideDistance(x, y, water.w, water.h, water.radius) + 0.5, 0.0, 1.0));
}

/// One target pixel centred at (x, y) with the bend and the light worked out there.
std::uint32_t exactPixel(const Water& water, const PixelSampler& sampler, double x, double y, bool cornerRow,
                         const float* colSin, const float* colCos, const std::array<float, kWaveCount>& rowSin,
                         const std::array<float, kWaveCount>& rowCos) {
    const float coverage = coverageAt(water, x, y, cornerRow);
    if (coverage <= 0) return 0;
    const Bend bend = bendAt(water, x, y, colSin, colCos, rowSin, rowCos);
    return shade(sampler.at(x - bend.dx, y - bend.dy), bend.light, water, coverage);
}

/// The painting threads' share of the target: runs of 16 rows dealt out in turn.
template <typename PaintRows>
void inBands(int rows, PaintRows&& paintRows) {
    constexpr int kRun = 16;
    const int parts = std::clamp(rows / 64, 1, 2 * toolkit::DisplayList::threads());
    toolkit::DisplayList::runOnPaintingThreads(parts, [&](int part) {
        for (int from = part * kRun; from < rows; from += parts * kRun) paintRows(from, std::min(from + kRun, rows));
    });
}

/// `c` (premultiplied) brightened by `lit` / 256 of its alpha on every colour channel (0 < lit
/// ≤ 256), each kept under the alpha; as `shade` reads it without a tint, in whole numbers.
inline std::uint32_t brightened(std::uint32_t c, std::int32_t lit) {
    const std::uint32_t a = c >> 24;
    const std::uint32_t add = (static_cast<std::uint32_t>(std::min(lit, 256)) * a + 128) >> 8;
    auto channel = [&](int shift) { return std::min(((c >> shift) & 0xffu) + add, a) << shift; };
    return (a << 24) | channel(16) | channel(8) | channel(0);
}

/// `c` with its colour channels shaded by −`lit` / 256, at most 0.6 (lit < 0).
inline std::uint32_t darkened(std::uint32_t c, std::int32_t lit) {
    const auto keep = static_cast<std::uint32_t>(256 - std::min(-lit, 154));
    const std::uint32_t rb = (((c & 0x00ff00ffu) * keep + 0x00800080u) >> 8) & 0x00ff00ffu;
    const std::uint32_t g = ((((c >> 8) & 0xffu) * keep + 128) >> 8) << 8;
    return (c & 0xff000000u) | rb | g;
}

/// The light and the tint over premultiplied pixels in whole numbers, as `shade` reads them
/// where nothing cuts the pixel.
class Shader {
public:
    explicit Shader(const Water& water)
        : keep_(static_cast<std::uint32_t>(std::lround((1 - water.tintA) * 256))),
          r_(static_cast<std::uint32_t>(std::lround(water.tintR))),
          g_(static_cast<std::uint32_t>(std::lround(water.tintG))),
          b_(static_cast<std::uint32_t>(std::lround(water.tintB))),
          a_(static_cast<std::uint32_t>(std::lround(255 * water.tintA))), tinted_(water.tintA > 0) {}

    /// `lit`: the light in 1/256 (positive brightens, negative shades).
    std::uint32_t operator()(std::uint32_t c, std::int32_t lit) const {
        if (!tinted_) return lit > 0 ? brightened(c, lit) : lit < 0 ? darkened(c, lit) : c;
        // A colour brightened past its alpha is tinted before it is kept under it.
        std::uint32_t a = c >> 24, r = (c >> 16) & 0xffu, g = (c >> 8) & 0xffu, b = c & 0xffu;
        if (lit > 0) {
            const std::uint32_t add = (static_cast<std::uint32_t>(std::min(lit, 256)) * a + 128) >> 8;
            r += add;
            g += add;
            b += add;
        } else if (lit < 0) {
            const auto keep = static_cast<std::uint32_t>(256 - std::min(-lit, 154));
            r = (r * keep + 128) >> 8;
            g = (g * keep + 128) >> 8;
            b = (b * keep + 128) >> 8;
        }
        auto tinted = [this](std::uint32_t v, std::uint32_t over) { return ((v * keep_ + 128) >> 8) + over; };
        const std::uint32_t alpha = std::min(tinted(a, a_), 255u);
        return alpha << 24 | std::min(tinted(r, r_), alpha) << 16 | std::min(tinted(g, g_), alpha) << 8 |
               std::min(tinted(b, b_), alpha);
    }

    bool tinted() const { return tinted_; }

private:
    std::uint32_t keep_, r_, g_, b_, a_;
    bool tinted_;
};

/// Values kept past a row's last node, for reads of eight at once.
constexpr std::size_t kRowPad = 16;

/// The cells of a strip of columns a band is painted in, at a time.
constexpr int kStripCells = 32;

/// One row of nodes: where each samples the content (in the content's pixels plus one) and its
/// light.
struct NodeRow {
    std::vector<float> u, v, light;
};

/// One row of the grid in fixed point: where each node samples the content (in 1/65536 of the
/// content's pixels plus one) and its light (in 1/65536), and each cell's step per pixel (the
/// difference to the next node over the cell, cut toward zero). Each array holds `kRowPad`
/// values past the row's last node.
struct FixedRow {
    std::vector<std::int32_t> u, v, light, du, dv, dl;
};

/// The content's pixels as the AVX2 reading takes them.
struct ContentPixels {
    const std::uint8_t* data;
    int strideWords, width, height;
};

#if defined(WATER_AVX2)

/// `a` × `wa` + `b` × `wb`, over 256, in each 16-bit lane (the products' sum under 65536).
__attribute__((target("avx2"), always_inline)) inline __m256i blend16(__m256i a, __m256i b, __m256i wa, __m256i wb) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb)), 8);
}

/// Each of eight 32-bit values (each under 65536, or all ones) on the four 16-bit channels of its pixel, as
/// `_mm256_unpacklo_epi8` (`low`) or `_mm256_unpackhi_epi8` spreads eight pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i onChannels(__m256i values, bool low) {
    const __m256i twice = _mm256_or_si256(values, _mm256_slli_epi32(values, 16));
    return low ? _mm256_unpacklo_epi32(twice, twice) : _mm256_unpackhi_epi32(twice, twice);
}

/// Four pixels' light applied on their 16-bit channels as `Shader` applies it without a tint:
/// `add` brightens (kept under the alpha), `keep` / 256 shades, the alpha stays.
__attribute__((target("avx2"), always_inline)) inline __m256i lit16(__m256i c, __m256i add, __m256i keep,
                                                                    __m256i brighter) {
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(c, 0xff), 0xff);
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i added = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(add, alpha), half), 8);
    const __m256i kept = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c, keep), half), 8);
    const __m256i limit = _mm256_or_si256(alpha, _mm256_andnot_si256(brighter, _mm256_set1_epi16(-1)));
    const __m256i channels = _mm256_min_epu16(_mm256_add_epi16(kept, added), limit);
    return _mm256_blend_epi16(channels, c, 0x88);
}

/// Eight pixels' values of a row, each its cell's node value `at` plus `by` for each pixel it lies
/// past the node.
__attribute__((target("avx2"), always_inline)) inline __m256i along(const std::int32_t* at, const std::int32_t* by,
                                                                    __m256i cellOf, __m256i step) {
    const __m256i base = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), cellOf);
    const __m256i per = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(by)), cellOf);
    return _mm256_add_epi32(base, _mm256_mullo_epi32(per, step));
}

/// `cells` whole cells of one row from `first` on (a multiple of 8 pixels), sampled as
/// `PixelSampler::atFixed` reads them and, where `Lit`, lit as `Shader` lights them without a
/// tint; otherwise each pixel's light in 1/256 goes to `lits`.
template <bool Lit>
__attribute__((target("avx2"))) void plainCellsAvx2(const ContentPixels& content, const FixedRow& row, int first,
                                                    int cells, int cell, std::uint32_t* out, std::int32_t* lits) {
    // Which cell of the eight pixels' group each pixel is in, and its place in the cell.
    const __m256i cellOf =
        cell == 4 ? _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1) : _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i step =
        cell == 4 ? _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3) : _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i fraction = _mm256_set1_epi32(0xff);
    const __m256i whole = _mm256_set1_epi32(256);
    const __m256i lastX = _mm256_set1_epi32(content.width - 1);
    const __m256i lastY = _mm256_set1_epi32(content.height - 1);
    const __m256i strideWords = _mm256_set1_epi32(content.strideWords);
    const auto* texels = reinterpret_cast<const int*>(content.data);
    const int group = 8 / cell;
    for (int c = first; c < first + cells; c += group) {
        // Positions in 1/256 px: the whole part picks the texels (edges repeated), the rest weighs them.
        const __m256i fx = _mm256_srai_epi32(along(&row.u[c], &row.du[c], cellOf, step), 8);
        const __m256i fy = _mm256_srai_epi32(along(&row.v[c], &row.dv[c], cellOf, step), 8);
        const __m256i x0 = _mm256_sub_epi32(_mm256_srai_epi32(fx, 8), one);
        const __m256i y0 = _mm256_sub_epi32(_mm256_srai_epi32(fy, 8), one);
        const __m256i xa = _mm256_min_epi32(_mm256_max_epi32(x0, zero), lastX);
        const __m256i xb = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x0, one), zero), lastX);
        const __m256i ya = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(y0, zero), lastY), strideWords);
        const __m256i yb =
            _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(y0, one), zero), lastY), strideWords);
        const __m256i tl = _mm256_i32gather_epi32(texels, _mm256_add_epi32(ya, xa), 4);
        {
            const int at = _mm256_cvtsi256_si32(_mm256_add_epi32(ya, xa));
            _mm_prefetch(reinterpret_cast<const char*>(texels + at + 64), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(texels + at + 64 + content.strideWords), _MM_HINT_T0);
        }
        const __m256i tr = _mm256_i32gather_epi32(texels, _mm256_add_epi32(ya, xb), 4);
        const __m256i bl = _mm256_i32gather_epi32(texels, _mm256_add_epi32(yb, xa), 4);
        const __m256i br = _mm256_i32gather_epi32(texels, _mm256_add_epi32(yb, xb), 4);
        const __m256i wx = _mm256_and_si256(fx, fraction), wy = _mm256_and_si256(fy, fraction);
        const __m256i ix = _mm256_sub_epi32(whole, wx), iy = _mm256_sub_epi32(whole, wy);
        // Down, then across, as the two-row reading blends. Where an edge repeats, one of the
        // pairs is equal and the order gives the same value.
        __m256i halves[2];
        for (int h = 0; h < 2; ++h) {
            const bool low = h == 0;
            const __m256i spreadTl = low ? _mm256_unpacklo_epi8(tl, zero) : _mm256_unpackhi_epi8(tl, zero);
            const __m256i spreadTr = low ? _mm256_unpacklo_epi8(tr, zero) : _mm256_unpackhi_epi8(tr, zero);
            const __m256i spreadBl = low ? _mm256_unpacklo_epi8(bl, zero) : _mm256_unpackhi_epi8(bl, zero);
            const __m256i spreadBr = low ? _mm256_unpacklo_epi8(br, zero) : _mm256_unpackhi_epi8(br, zero);
            const __m256i up = onChannels(iy, low), down = onChannels(wy, low);
            const __m256i left = blend16(spreadTl, spreadBl, up, down);
            const __m256i right = blend16(spreadTr, spreadBr, up, down);
            halves[h] = blend16(left, right, onChannels(ix, low), onChannels(wx, low));
        }
        const __m256i lit = _mm256_srai_epi32(
            _mm256_add_epi32(along(&row.light[c], &row.dl[c], cellOf, step), _mm256_set1_epi32(128)), 8);
        if constexpr (Lit) {
            const __m256i brighter = _mm256_cmpgt_epi32(lit, zero);
            const __m256i add = _mm256_and_si256(brighter, _mm256_min_epi32(lit, whole));
            const __m256i shade = _mm256_and_si256(
                _mm256_cmpgt_epi32(zero, lit), _mm256_min_epi32(_mm256_sub_epi32(zero, lit), _mm256_set1_epi32(154)));
            const __m256i keep = _mm256_sub_epi32(whole, shade);
            for (int h = 0; h < 2; ++h)
                halves[h] =
                    lit16(halves[h], onChannels(add, h == 0), onChannels(keep, h == 0), onChannels(brighter, h == 0));
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lits + (c - first) * cell), lit);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (c - first) * cell),
                            _mm256_packus_epi16(halves[0], halves[1]));
    }
}

#endif

#if defined(WATER_AVX2)

/// x / 2^`shift`, cut toward zero, in each 32-bit lane.
__attribute__((target("avx2"), always_inline)) inline __m256i towardZero(__m256i x, int shift) {
    const __m256i below = _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32((1 << shift) - 1));
    return _mm256_srai_epi32(_mm256_add_epi32(x, below), shift);
}

__attribute__((target("avx2"))) void fixRowAvx2(const NodeRow& above, const NodeRow& below, float t, int first, int end,
                                                int shift, FixedRow& fixed) {
    const __m256 at = _mm256_set1_ps(t), scale = _mm256_set1_ps(65536);
    const std::array<const float*, 3> tops{above.u.data(), above.v.data(), above.light.data()};
    const std::array<const float*, 3> bottoms{below.u.data(), below.v.data(), below.light.data()};
    const std::array<std::int32_t*, 3> values{fixed.u.data(), fixed.v.data(), fixed.light.data()};
    const std::array<std::int32_t*, 3> steps{fixed.du.data(), fixed.dv.data(), fixed.dl.data()};
    for (std::size_t k = 0; k < 3; ++k) {
        for (int i = first; i < end; i += 8) {
            const __m256 top = _mm256_loadu_ps(tops[k] + i);
            const __m256 bottom = _mm256_loadu_ps(bottoms[k] + i);
            const __m256 value =
                _mm256_mul_ps(_mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), at)), scale);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values[k] + i), _mm256_cvttps_epi32(value));
        }
        for (int i = first; i + 1 < end; i += 8) {
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values[k] + i));
            const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values[k] + i + 1));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(steps[k] + i),
                                towardZero(_mm256_sub_epi32(next, here), shift));
        }
    }
}

#endif

/// The nodes `first` to `end` (not included) of the pixel row `t` of the way from the node row
/// `above` to `below`, in fixed point, with the steps of the cells between them (`cell` a power
/// of two). The AVX2 form may write up to 7 values past `end`.
void fixRow(const NodeRow& above, const NodeRow& below, float t, int first, int end, int cell, bool vectors,
            FixedRow& fixed) {
    const int shift = std::countr_zero(static_cast<unsigned>(cell));
#if defined(WATER_AVX2)
    if (vectors) return fixRowAvx2(above, below, t, first, end, shift, fixed);
#else
    (void)vectors;
#endif
    for (int i = first; i < end; ++i) {
        fixed.u[i] = static_cast<std::int32_t>((above.u[i] + (below.u[i] - above.u[i]) * t) * 65536);
        fixed.v[i] = static_cast<std::int32_t>((above.v[i] + (below.v[i] - above.v[i]) * t) * 65536);
        fixed.light[i] = static_cast<std::int32_t>((above.light[i] + (below.light[i] - above.light[i]) * t) * 65536);
    }
    // Cut toward zero, as a division by the cell.
    auto step = [shift](std::int32_t d) { return (d + ((d >> 31) & ((1 << shift) - 1))) >> shift; };
    for (int i = first; i + 1 < end; ++i) {
        fixed.du[i] = step(fixed.u[i + 1] - fixed.u[i]);
        fixed.dv[i] = step(fixed.v[i + 1] - fixed.v[i]);
        fixed.dl[i] = step(fixed.light[i + 1] - fixed.light[i]);
    }
}

/// Where the nodes of a row sample the content: the grid's cell and scale, and the content's.
struct NodePlaces {
    int cell;
    double sx;
    float toContentX, toContentY, highestX, highestY;
};

#if defined(WATER_AVX2)

/// `clamp(v, low, high)` in each lane, as `std::clamp` reads it.
__attribute__((target("avx2"), always_inline)) inline __m128 clamped(__m128 v, __m128 low, __m128 high) {
    const __m128 upper = _mm_blendv_ps(v, high, _mm_cmplt_ps(high, v));
    return _mm_blendv_ps(upper, low, _mm_cmplt_ps(v, low));
}

/// The nodes of the node row at `y` four at a time, as `bendAt` and the plain row work them out,
/// to the same values; `colSin` and `colCos` hold each wave's column terms in a row of their own,
/// `stride` apart.
__attribute__((target("avx2"))) void nodeRowAvx2(const Water& water, double y, const float* colSin, const float* colCos,
                                                 std::size_t stride, const std::array<float, kWaveCount>& rowSin,
                                                 const std::array<float, kWaveCount>& rowCos, int nodes,
                                                 const NodePlaces& places, NodeRow& out) {
    const __m256d ys = _mm256_set1_pd(y), one = _mm256_set1_pd(1), zero = _mm256_setzero_pd();
    const __m256d band = _mm256_set1_pd(kRingBand);
    for (int i = 0; i < nodes; i += 4) {
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(i), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d x = _mm256_mul_pd(
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm_mullo_epi32(index, _mm_set1_epi32(places.cell))), _mm256_set1_pd(0.5)),
            _mm256_set1_pd(places.sx));
        __m256d dx = zero, dy = zero, height = zero;
        for (std::size_t j = 0; j < kWaveCount; ++j) {
            const __m128 cs = _mm_loadu_ps(colSin + j * stride + i), cc = _mm_loadu_ps(colCos + j * stride + i);
            const __m128 rs = _mm_set1_ps(rowSin[j]), rc = _mm_set1_ps(rowCos[j]);
            const __m256d sine = _mm256_cvtps_pd(_mm_add_ps(_mm_mul_ps(cs, rc), _mm_mul_ps(cc, rs)));
            const __m256d cosine = _mm256_cvtps_pd(_mm_sub_ps(_mm_mul_ps(cc, rc), _mm_mul_ps(cs, rs)));
            const __m256d amplified = _mm256_mul_pd(_mm256_set1_pd(water.amp[j]), cosine);
            dx = _mm256_add_pd(dx, _mm256_mul_pd(amplified, _mm256_set1_pd(kWaves[j].dirX)));
            dy = _mm256_add_pd(dy, _mm256_mul_pd(amplified, _mm256_set1_pd(kWaves[j].dirY)));
            height = _mm256_add_pd(height, _mm256_mul_pd(_mm256_set1_pd(water.weights[j]), sine));
        }
        __m256d ringLight = zero;
        for (const Ring& ring : water.rings) {
            const __m256d rx = _mm256_sub_pd(x, _mm256_set1_pd(ring.x));
            const __m256d ry = _mm256_sub_pd(ys, _mm256_set1_pd(ring.y));
            const __m256d r2 = _mm256_add_pd(_mm256_mul_pd(rx, rx), _mm256_mul_pd(ry, ry));
            const double inner = std::max(ring.radius - kRingBand, 0.0);
            const double outer = ring.radius + kRingBand;
            const __m256d near =
                _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(r2, _mm256_set1_pd(outer * outer), _CMP_LT_OQ),
                                            _mm256_cmp_pd(r2, _mm256_set1_pd(inner * inner), _CMP_GT_OQ)),
                              _mm256_cmp_pd(r2, _mm256_set1_pd(1e-6), _CMP_GT_OQ));
            if (_mm256_movemask_pd(near) == 0) continue;
            const __m256d r = _mm256_sqrt_pd(r2);
            const __m256d d = _mm256_div_pd(_mm256_sub_pd(r, _mm256_set1_pd(ring.radius)), band);
            const __m256d rest = _mm256_sub_pd(one, _mm256_mul_pd(d, d));
            const __m256d bump = _mm256_mul_pd(rest, rest);
            const __m256d push = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(-14 * ring.strength), d), bump);
            dx = _mm256_blendv_pd(dx, _mm256_add_pd(dx, _mm256_div_pd(_mm256_mul_pd(push, rx), r)), near);
            dy = _mm256_blendv_pd(dy, _mm256_add_pd(dy, _mm256_div_pd(_mm256_mul_pd(push, ry), r)), near);
            const __m256d shade = _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(ring.strength), bump), d);
            ringLight = _mm256_blendv_pd(ringLight, _mm256_sub_pd(ringLight, shade), near);
        }
        __m256d light = _mm256_mul_pd(_mm256_set1_pd(1.2), ringLight);
        if (water.caustics > 0 && water.weightSum > 0) {
            const __m256d crest = _mm256_max_pd(_mm256_div_pd(height, _mm256_set1_pd(water.weightSum)), zero);
            const __m256d c2 = _mm256_mul_pd(crest, crest);
            light = _mm256_add_pd(light, _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(water.caustics * 0.55), c2), c2));
        }
        const __m128 low = _mm_setzero_ps(), half = _mm_set1_ps(0.5F);
        const __m128 u =
            _mm_add_ps(_mm_mul_ps(_mm256_cvtpd_ps(_mm256_sub_pd(x, dx)), _mm_set1_ps(places.toContentX)), half);
        const __m128 v =
            _mm_add_ps(_mm_mul_ps(_mm256_cvtpd_ps(_mm256_sub_pd(ys, dy)), _mm_set1_ps(places.toContentY)), half);
        _mm_storeu_ps(&out.u[i], clamped(u, low, _mm_set1_ps(places.highestX)));
        _mm_storeu_ps(&out.v[i], clamped(v, low, _mm_set1_ps(places.highestY)));
        const __m256d limited =
            _mm256_blendv_pd(_mm256_blendv_pd(light, one, _mm256_cmp_pd(one, light, _CMP_LT_OQ)), _mm256_set1_pd(-1),
                             _mm256_cmp_pd(light, _mm256_set1_pd(-1), _CMP_LT_OQ));
        _mm_storeu_ps(&out.light[i], _mm256_cvtpd_ps(limited));
    }
}

#endif

/// The grid's picture; `vectors`: with the AVX2 reading where the processor has it.
void paintGrid(const ShaderFrame& frame, toolkit::Image& target, bool vectors) {
    if (target.isNull()) return;
    Water water;
    if (!readWater(frame, water)) return;
    const toolkit::Image& content = *frame.image(0);
    const int tw = target.width();
    const int th = target.height();
    const double sx = water.w / tw;
    const double sy = water.h / th;
    // The bend and the light are worked out on a grid and carried across each cell linearly:
    // both are smooth over far more than a cell (the shortest wave is ~39 logical px long, a
    // ring's band 52). Cells of 2 px at pixel ratio 1, of 4 device px from 1.5 on.
    const int cell = tw >= 1.5 * water.w ? 4 : 2;
    // The grid's nodes lie on every cell-th target pixel's centre, the last ones past the last
    // pixel.
    const int nodesX = (tw - 1) / cell + 2;
    std::vector<float> colSin(kWaveCount * nodesX), colCos(kWaveCount * nodesX);
    for (int i = 0; i < nodesX; ++i)
        columnTerms(water, (i * cell + 0.5) * sx, &colSin[i * kWaveCount], &colCos[i * kWaveCount]);
    // Sample positions are kept in the content's pixels plus one, so the span in which edges
    // repeat starts at 0.
    const float toContentX = static_cast<float>(content.width() / water.w);
    const float toContentY = static_cast<float>(content.height() / water.h);
    const float highestX = static_cast<float>(content.width());
    const float highestY = static_cast<float>(content.height());
    const PixelSampler sampler(content, water.w, water.h);
    const Shader shaded(water);
    // A ring younger than its band pushes away from its own centre, turning about it within a
    // cell: the cells around such a centre are worked out at every pixel.
    std::vector<toolkit::Offset> turning;
    for (const Ring& ring : water.rings)
        if (ring.radius < kRingBand) turning.push_back({ring.x / sx, ring.y / sy});
    auto nearTurning = [&](int begin, int py) {
        for (const toolkit::Offset& centre : turning)
            if (std::abs(centre.dx - (begin + cell / 2.0)) <= 1.5 * cell && std::abs(centre.dy - py) <= 1.5 * cell)
                return true;
        return false;
    };
    std::uint8_t* rows = target.data();
    const int stride = target.stride();
    // With AVX2, runs of plain cells (none cut by a corner or near a turning ring) are read eight
    // pixels at a time, at most `vectorCells` cells a call; the rest a pixel at a time.
    int vectorCells = 0;
    auto paintPlainCells = [&](const FixedRow& fixed, int first, int cells, std::uint32_t* out, std::int32_t* lits) {
#if defined(WATER_AVX2)
        const ContentPixels pixels{content.data(), content.stride() / 4, content.width(), content.height()};
        if (shaded.tinted()) {
            plainCellsAvx2<false>(pixels, fixed, first, cells, cell, out, lits);
            for (int px = 0; px < cells * cell; ++px) out[px] = shaded(out[px], lits[px]);
            return;
        }
        plainCellsAvx2<true>(pixels, fixed, first, cells, cell, out, lits);
#else
        (void)fixed, (void)first, (void)cells, (void)out, (void)lits;
#endif
    };
#if defined(WATER_AVX2)
    if (vectors && base::hasAvx2()) vectorCells = 8 * 64 / cell;
#else
    (void)vectors;
#endif

    // For the AVX2 nodes, each wave's column terms in a row of their own.
    const std::size_t waveStride = static_cast<std::size_t>(nodesX) + kRowPad;
    std::vector<float> waveSin, waveCos;
    if (vectorCells > 0) {
        waveSin.assign(kWaveCount * waveStride, 0);
        waveCos.assign(kWaveCount * waveStride, 0);
        for (int i = 0; i < nodesX; ++i)
            for (std::size_t j = 0; j < kWaveCount; ++j) {
                waveSin[j * waveStride + i] = colSin[i * kWaveCount + j];
                waveCos[j * waveStride + i] = colCos[i * kWaveCount + j];
            }
    }
    [[maybe_unused]] const NodePlaces places{cell, sx, toContentX, toContentY, highestX, highestY};

    inBands(th, [&](int from, int to) {
        auto nodeRow = [&](int node, NodeRow& out) {
            for (auto* values : {&out.u, &out.v, &out.light})
                values->resize(static_cast<std::size_t>(nodesX) + kRowPad);
            const double y = (node * cell + 0.5) * sy;
            std::array<float, kWaveCount> rowSin{}, rowCos{};
            rowTerms(water, y, rowSin, rowCos);
#if defined(WATER_AVX2)
            if (vectorCells > 0)
                return nodeRowAvx2(water, y, waveSin.data(), waveCos.data(), waveStride, rowSin, rowCos, nodesX, places,
                                   out);
#endif
            for (int i = 0; i < nodesX; ++i) {
                const double x = (i * cell + 0.5) * sx;
                const Bend bend = bendAt(water, x, y, &colSin[i * kWaveCount], &colCos[i * kWaveCount], rowSin, rowCos);
                out.u[i] = std::clamp(static_cast<float>(x - bend.dx) * toContentX + 0.5F, 0.0F, highestX);
                out.v[i] = std::clamp(static_cast<float>(y - bend.dy) * toContentY + 0.5F, 0.0F, highestY);
                out.light[i] = static_cast<float>(std::clamp(bend.light, -1.0, 1.0));
            }
        };
        // The band's node rows, then its pixels in strips of columns, so that the content a strip
        // reads stays in the cache across its rows.
        const int firstNode = from / cell;
        std::vector<NodeRow> nodes(static_cast<std::size_t>((to - 1) / cell + 2 - firstNode));
        for (std::size_t n = 0; n < nodes.size(); ++n) nodeRow(firstNode + static_cast<int>(n), nodes[n]);
        FixedRow fixed;
        for (auto* values : {&fixed.u, &fixed.v, &fixed.light, &fixed.du, &fixed.dv, &fixed.dl})
            values->assign(static_cast<std::size_t>(nodesX) + kRowPad, 0);
        std::array<std::int32_t, 8 * 64> lits{};
        const int cells = nodesX - 1;
        for (int strip = 0; strip < cells; strip += kStripCells)
            for (int py = from; py < to; ++py) {
                const int stripEnd = std::min(cells, strip + kStripCells);
                const int node = py / cell;
                const float t = static_cast<float>(py - node * cell) / static_cast<float>(cell);
                const auto at = static_cast<std::size_t>(node - firstNode);
                fixRow(nodes[at], nodes[at + 1], t, strip, stripEnd + 1, cell, vectorCells > 0, fixed);
                auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(py) * stride);
                const double y = (py + 0.5) * sy;
                const bool cornerRow = y < water.radius || y > water.h - water.radius;
                // Pixels nearer the sides than this may be cut by a corner.
                const int cornerFrom = cornerRow ? static_cast<int>(std::floor(water.radius / sx)) : 0;
                auto cutAt = [&](int begin, int end) {
                    return cornerRow && (begin <= cornerFrom || end + 1 >= tw - cornerFrom);
                };
                auto turnsAt = [&](int begin) { return !turning.empty() && nearTurning(begin, py); };
                for (int i = strip; i < stripEnd && i * cell < tw;) {
                    const int begin = i * cell, end = std::min(tw, begin + cell);
                    if (vectorCells > 0) {
                        // The run of whole cells from here that nothing cuts or turns, eight pixels at a time.
                        int run = 0;
                        while (run < vectorCells && i + run < stripEnd && (i + run + 1) * cell <= tw &&
                               !cutAt((i + run) * cell, (i + run + 1) * cell) && !turnsAt((i + run) * cell))
                            ++run;
                        run -= run % (8 / cell);
                        if (run > 0) {
                            paintPlainCells(fixed, i, run, row + begin, lits.data());
                            i += run;
                            continue;
                        }
                    }
                    std::int32_t fu = fixed.u[i], fv = fixed.v[i], fl = fixed.light[i];
                    const std::int32_t du = fixed.du[i], dv = fixed.dv[i], dl = fixed.dl[i];
                    const bool cut = cutAt(begin, end);
                    ++i;
                    if (turnsAt(begin)) {
                        std::array<float, kWaveCount> rowSin{}, rowCos{}, pxSin{}, pxCos{};
                        rowTerms(water, y, rowSin, rowCos);
                        for (int px = begin; px < end; ++px) {
                            const double x = (px + 0.5) * sx;
                            columnTerms(water, x, pxSin.data(), pxCos.data());
                            row[px] =
                                exactPixel(water, sampler, x, y, cornerRow, pxSin.data(), pxCos.data(), rowSin, rowCos);
                        }
                        continue;
                    }
                    for (int px = begin; px < end; ++px, fu += du, fv += dv, fl += dl) {
                        const std::uint32_t c = sampler.atFixed(fu >> 8, fv >> 8);
                        const std::int32_t lit = (fl + 128) >> 8;
                        if (cut) {
                            const float coverage = coverageAt(water, (px + 0.5) * sx, y, true);
                            row[px] = coverage <= 0 ? 0 : shade(c, lit / 256.0, water, coverage);
                            continue;
                        }
                        row[px] = shaded(c, lit);
                    }
                }
            }
    });
    target.markDirty();
}

} // namespace

void WaterProgram::paint(const ShaderFrame& frame, toolkit::Image& target) const { paintGrid(frame, target, true); }

void WaterProgram::paintGridPixelByPixel(const ShaderFrame& frame, toolkit::Image& target) {
    paintGrid(frame, target, false);
}

void WaterProgram::paintEveryPixel(const ShaderFrame& frame, toolkit::Image& target) {
    if (target.isNull()) return;
    Water water;
    if (!readWater(frame, water)) return;
    const int tw = target.width();
    const int th = target.height();
    const double sx = water.w / tw;
    const double sy = water.h / th;
    std::vector<float> colSin(kWaveCount * tw), colCos(kWaveCount * tw);
    for (int px = 0; px < tw; ++px)
        columnTerms(water, (px + 0.5) * sx, &colSin[px * kWaveCount], &colCos[px * kWaveCount]);
    const PixelSampler sampler(*frame.image(0), water.w, water.h);
    std::uint8_t* rows = target.data();
    const int stride = target.stride();
    inBands(th, [&](int from, int to) {
        for (int py = from; py < to; ++py) {
            auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(py) * stride);
            const double y = (py + 0.5) * sy;
            std::array<float, kWaveCount> rowSin{}, rowCos{};
            rowTerms(water, y, rowSin, rowCos);
            const bool cornerRow = y < water.radius || y > water.h - water.radius;
            for (int px = 0; px < tw; ++px)
                row[px] = exactPixel(water, sampler, (px + 0.5) * sx, y, cornerRow, &colSin[px * kWaveCount],
                                     &colCos[px * kWaveCount], rowSin, rowCos);
        }
    });
    target.markDirty();
}

void WaterProgram::install() { ShaderAssets::add(std::string(kAsset), std::make_shared<WaterProgram>()); }

} // namespace talvoapps
