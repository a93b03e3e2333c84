#include "talvoapps/src/charts/glass/water_program.h"

#include "talvoapps/src/charts/glass/pixel_sampler.h"

#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/display_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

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

private:
    std::uint32_t keep_, r_, g_, b_, a_;
    bool tinted_;
};

} // namespace

void WaterProgram::paint(const ShaderFrame& frame, toolkit::Image& target) const {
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

    inBands(th, [&](int from, int to) {
        // One row of nodes: where each samples the content and its light.
        struct NodeRow {
            std::vector<float> u, v, light;
        };
        auto nodeRow = [&](int node, NodeRow& out) {
            out.u.resize(nodesX);
            out.v.resize(nodesX);
            out.light.resize(nodesX);
            const double y = (node * cell + 0.5) * sy;
            std::array<float, kWaveCount> rowSin{}, rowCos{};
            rowTerms(water, y, rowSin, rowCos);
            for (int i = 0; i < nodesX; ++i) {
                const double x = (i * cell + 0.5) * sx;
                const Bend bend = bendAt(water, x, y, &colSin[i * kWaveCount], &colCos[i * kWaveCount], rowSin, rowCos);
                out.u[i] = std::clamp(static_cast<float>(x - bend.dx) * toContentX + 0.5F, 0.0F, highestX);
                out.v[i] = std::clamp(static_cast<float>(y - bend.dy) * toContentY + 0.5F, 0.0F, highestY);
                out.light[i] = static_cast<float>(std::clamp(bend.light, -1.0, 1.0));
            }
        };
        NodeRow above, below;
        int aboveNode = -1;
        // This row's nodes in fixed point: positions in 1/65536 px, the light in 1/256.
        std::vector<std::int32_t> u(nodesX), v(nodesX), light(nodesX);
        for (int py = from; py < to; ++py) {
            const int node = py / cell;
            if (node != aboveNode) {
                if (node == aboveNode + 1 && aboveNode >= 0) std::swap(above, below);
                else nodeRow(node, above);
                nodeRow(node + 1, below);
                aboveNode = node;
            }
            const float t = static_cast<float>(py - node * cell) / static_cast<float>(cell);
            for (int i = 0; i < nodesX; ++i) {
                u[i] = static_cast<std::int32_t>((above.u[i] + (below.u[i] - above.u[i]) * t) * 65536);
                v[i] = static_cast<std::int32_t>((above.v[i] + (below.v[i] - above.v[i]) * t) * 65536);
                light[i] = static_cast<std::int32_t>((above.light[i] + (below.light[i] - above.light[i]) * t) * 65536);
            }
            auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(py) * stride);
            const double y = (py + 0.5) * sy;
            const bool cornerRow = y < water.radius || y > water.h - water.radius;
            // Pixels nearer the sides than this may be cut by a corner.
            const int cornerFrom = cornerRow ? static_cast<int>(std::floor(water.radius / sx)) : 0;
            for (int i = 0; i * cell < tw; ++i) {
                std::int32_t fu = u[i], fv = v[i], fl = light[i];
                const std::int32_t du = (u[i + 1] - fu) / cell, dv = (v[i + 1] - fv) / cell;
                const std::int32_t dl = (light[i + 1] - fl) / cell;
                const int begin = i * cell, end = std::min(tw, begin + cell);
                const bool cut = cornerRow && (begin <= cornerFrom || end + 1 >= tw - cornerFrom);
                if (!turning.empty() && nearTurning(begin, py)) {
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
