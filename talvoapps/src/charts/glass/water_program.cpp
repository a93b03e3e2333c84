#include "talvoapps/src/charts/glass/water_program.h"

#include "talvoapps/src/charts/glass/pixel_sampler.h"

#include "toolkit/painting/display_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

struct Ring {
    double x, y, radius, strength;
};

/// A premultiplied colour channel pack with each channel kept under the alpha.
std::uint32_t packPixel(float r, float g, float b, float a) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 255.0F) + 0.5F); };
    const std::uint32_t alpha = byte(a);
    return alpha << 24 | std::min(byte(r), alpha) << 16 | std::min(byte(g), alpha) << 8 | std::min(byte(b), alpha);
}

} // namespace

void WaterProgram::paint(const ShaderFrame& frame, toolkit::Image& target) const {
    if (target.isNull()) return;
    const double w = frame.uniform(0);
    const double h = frame.uniform(1);
    const toolkit::Image* content = frame.image(0);
    if (!content || content->isNull() || !(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
    auto finite = [](float v, double fallback) { return std::isfinite(v) ? static_cast<double>(v) : fallback; };
    const double time = finite(frame.uniform(2), 0);
    const double displacement = std::clamp(finite(frame.uniform(3), 0), 0.0, 24.0);
    const double scale = std::clamp(finite(frame.uniform(4), 120), 8.0, 2000.0);
    const double chop = std::clamp(finite(frame.uniform(5), 0), 0.0, 1.0);
    const double caustics = std::clamp(finite(frame.uniform(6), 0), 0.0, 1.0);
    const double radius = std::clamp(finite(frame.uniform(7), 0), 0.0, std::min(w, h) / 2);
    const float tintA = static_cast<float>(std::clamp(finite(frame.uniform(11), 0), 0.0, 1.0));
    const float tintR = static_cast<float>(std::clamp(finite(frame.uniform(8), 0), 0.0, 1.0)) * 255 * tintA;
    const float tintG = static_cast<float>(std::clamp(finite(frame.uniform(9), 0), 0.0, 1.0)) * 255 * tintA;
    const float tintB = static_cast<float>(std::clamp(finite(frame.uniform(10), 0), 0.0, 1.0)) * 255 * tintA;
    std::vector<Ring> rings;
    const int ringCount = std::clamp(static_cast<int>(finite(frame.uniform(12), 0)), 0, kMaxRings);
    for (int i = 0; i < ringCount; ++i) {
        const std::size_t at = 13 + static_cast<std::size_t>(i) * 4;
        const double age = finite(frame.uniform(at + 2), kRingLife);
        if (!(frame.uniform(at + 3) > 0) || age < 0 || age >= kRingLife) continue;
        const double fade = 1 - age / kRingLife;
        rings.push_back(
            {finite(frame.uniform(at), 0), finite(frame.uniform(at + 1), 0), age * kRingSpeed, fade * fade});
    }

    const int tw = target.width();
    const int th = target.height();
    const double sx = w / tw;
    const double sy = h / th;
    const double k0 = 2 * std::numbers::pi / scale;
    std::array<double, 3> weights{};
    for (std::size_t j = 0; j < kWaves.size(); ++j) weights[j] = kWaves[j].weight * (j == 2 ? chop : 1.0);
    double weightSum = 0;
    for (double weight : weights) weightSum += weight;
    // Slopes are normalised so the largest bend is the displacement.
    std::array<double, 3> amp{};
    for (std::size_t j = 0; j < kWaves.size(); ++j) amp[j] = weightSum > 0 ? displacement * weights[j] / weightSum : 0;

    // sin(kx·x + ky·y + ωt) splits into column and row tables: S = Sx·Cy + Cx·Sy, C = Cx·Cy − Sx·Sy.
    std::vector<float> colSin(kWaves.size() * tw), colCos(kWaves.size() * tw);
    for (std::size_t j = 0; j < kWaves.size(); ++j)
        for (int px = 0; px < tw; ++px) {
            const double a = kWaves[j].k * k0 * kWaves[j].dirX * (px + 0.5) * sx;
            colSin[j * tw + px] = static_cast<float>(std::sin(a));
            colCos[j * tw + px] = static_cast<float>(std::cos(a));
        }

    const PixelSampler sampler(*content, w, h);
    std::uint8_t* rows = target.data();
    const int stride = target.stride();
    const int parts = std::clamp(th / 64, 1, 2 * toolkit::DisplayList::threads());
    toolkit::DisplayList::runOnPaintingThreads(parts, [&](int part) {
        for (int py = 0; py < th; ++py) {
            if ((py / 16) % parts != part) continue;
            auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(py) * stride);
            const double y = (py + 0.5) * sy;
            std::array<float, 3> rowSin{}, rowCos{};
            for (std::size_t j = 0; j < kWaves.size(); ++j) {
                const double a = kWaves[j].k * k0 * kWaves[j].dirY * y + kWaves[j].omega * time;
                rowSin[j] = static_cast<float>(std::sin(a));
                rowCos[j] = static_cast<float>(std::cos(a));
            }
            const bool cornerRow = y < radius || y > h - radius;
            for (int px = 0; px < tw; ++px) {
                const double x = (px + 0.5) * sx;
                float coverage = 1;
                if (cornerRow && (x < radius || x > w - radius)) {
                    coverage =
                        static_cast<float>(std::clamp(roundedInsideDistance(x, y, w, h, radius) + 0.5, 0.0, 1.0));
                    if (coverage <= 0) {
                        row[px] = 0;
                        continue;
                    }
                }
                double dx = 0, dy = 0, height = 0;
                for (std::size_t j = 0; j < kWaves.size(); ++j) {
                    const float cs = colSin[j * tw + px], cc = colCos[j * tw + px];
                    const double s = cs * rowCos[j] + cc * rowSin[j];
                    const double c = cc * rowCos[j] - cs * rowSin[j];
                    dx += amp[j] * c * kWaves[j].dirX;
                    dy += amp[j] * c * kWaves[j].dirY;
                    height += weights[j] * s;
                }
                double ringLight = 0;
                for (const Ring& ring : rings) {
                    const double rx = x - ring.x, ry = y - ring.y;
                    const double r2 = rx * rx + ry * ry;
                    constexpr double band = 26;
                    const double inner = std::max(ring.radius - band, 0.0);
                    if (r2 >= (ring.radius + band) * (ring.radius + band) || r2 <= inner * inner || r2 <= 1e-6)
                        continue;
                    const double r = std::sqrt(r2);
                    const double d = (r - ring.radius) / band;
                    const double bump = (1 - d * d) * (1 - d * d);
                    const double push = -14 * ring.strength * d * bump;
                    dx += push * rx / r;
                    dy += push * ry / r;
                    // The ring's crest (its inner side) catches the light, its trough is shaded.
                    ringLight -= ring.strength * bump * d;
                }
                const std::uint32_t c = sampler.at(x - dx, y - dy);
                float a = static_cast<float>(c >> 24);
                float r = static_cast<float>((c >> 16) & 0xff);
                float g = static_cast<float>((c >> 8) & 0xff);
                float b = static_cast<float>(c & 0xff);
                double light = 1.2 * ringLight;
                if (caustics > 0 && weightSum > 0) {
                    const double crest = std::max(0.0, height / weightSum);
                    const double c2 = crest * crest;
                    light += caustics * 0.55 * c2 * c2;
                }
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
                if (tintA > 0) {
                    const float keep = 1 - tintA;
                    r = r * keep + tintR;
                    g = g * keep + tintG;
                    b = b * keep + tintB;
                    a = a * keep + 255 * tintA;
                }
                row[px] = packPixel(r * coverage, g * coverage, b * coverage, a * coverage);
            }
        }
    });
    target.markDirty();
}

void WaterProgram::install() { ShaderAssets::add(std::string(kAsset), std::make_shared<WaterProgram>()); }

} // namespace talvoapps
