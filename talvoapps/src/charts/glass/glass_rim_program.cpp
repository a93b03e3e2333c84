#include "talvoapps/src/charts/glass/glass_rim_program.h"

#include "talvoapps/src/charts/glass/pixel_sampler.h"

#include "toolkit/painting/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace talvoapps {

namespace {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0; // premultiplied, 0..255
};

/// A premultiplied pixel with its colour scaled by `veil` and all of it by `coverage` (0..1).
std::uint32_t veiled(std::uint32_t p, float veil, float coverage) {
    const auto k = static_cast<std::uint32_t>(coverage * 256);
    const auto c = static_cast<std::uint32_t>(coverage * veil * 256);
    const std::uint32_t a = ((p >> 24) * k) >> 8;
    const std::uint32_t rb = ((p & 0x00ff00ffu) * c) >> 8 & 0x00ff00ffu;
    const std::uint32_t g = (((p >> 8) & 0xffu) * c) >> 8;
    return a << 24 | rb | g << 8;
}

std::uint32_t pack(const Rgba& c, float coverage) {
    // Rounded half away from zero, as lround does for the non-negative values these are.
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 255.0F) + 0.5F); };
    const std::uint32_t a = byte(c.a * coverage);
    auto colour = [&](float v) { return std::min(byte(v * coverage), a); };
    return a << 24 | colour(c.r) << 16 | colour(c.g) << 8 | colour(c.b);
}

/// A line's colour over a pixel: `over` drawn on `under` (both premultiplied).
Rgba over(const Rgba& under, const Rgba& top) {
    const float keep = 1 - top.a / 255.0F;
    return {top.r + under.r * keep, top.g + under.g * keep, top.b + under.b * keep, top.a + under.a * keep};
}

Rgba premultiplied(const ShaderFrame& frame, std::size_t first) {
    const float a = std::clamp(frame.uniform(first + 3), 0.0F, 1.0F);
    return {frame.uniform(first) * 255 * a, frame.uniform(first + 1) * 255 * a, frame.uniform(first + 2) * 255 * a,
            255 * a};
}

Rgba times(const Rgba& c, float coverage) { return {c.r * coverage, c.g * coverage, c.b * coverage, c.a * coverage}; }

} // namespace

void GlassRimProgram::paint(const ShaderFrame& frame, toolkit::Image& target) const {
    if (target.isNull()) return;
    const double w = frame.uniform(0);
    const double h = frame.uniform(1);
    const double rim = frame.uniform(3);
    if (!(w > 0) || !(h > 0) || !(rim >= 0.5) || !std::isfinite(w) || !std::isfinite(h)) return;
    const double radius = std::clamp(static_cast<double>(frame.uniform(2)), 0.0, std::min(w, h) / 2);
    const double zoom = std::isfinite(frame.uniform(4)) ? std::max(1.0F, frame.uniform(4)) : 1.0;
    const bool lines = frame.uniform(13) >= 0.5F;
    const float veil = 1 - std::clamp(frame.uniform(14), 0.0F, 1.0F);
    const toolkit::Image* page = frame.image(0);
    if (!lines && !page) return;
    const Rgba rimColor = premultiplied(frame, 5), innerColor = premultiplied(frame, 9);
    const std::optional<PixelSampler> sampler =
        page ? std::optional<PixelSampler>(PixelSampler(*page, w, h)) : std::nullopt;

    const int tw = target.width();
    const int th = target.height();
    const double sx = w / tw;
    const double sy = h / th;
    // The band's inner edge is the window's rounded rectangle made `rim` smaller; every pixel
    // well inside it is left as it is, so a row only visits its two ends.
    const double innerRadius = std::max(radius - rim, 0.0);
    const double reach = lines ? rim + 1 : rim; // the inner line lies across the band's inner edge
    const double cx = w / 2, cy = h / 2;
    std::uint8_t* rows = target.data();
    const int stride = target.stride();
    // Rows are independent: they are painted on the painting threads in runs of 16 rows dealt
    // out in turn, so the full rows at the top and bottom are shared out too.
    const int parts = std::clamp(th / 128, 1, 2 * toolkit::DisplayList::threads());
    toolkit::DisplayList::runOnPaintingThreads(parts, [&](int part) {
        for (int py = 0; py < th; ++py) {
            if ((py / 16) % parts != part) continue;
            auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<std::ptrdiff_t>(py) * stride);
            const double y = (py + 0.5) * sy;
            // Columns [skipFrom, skipTo) lie farther than `reach` inside the edge.
            int skipFrom = tw, skipTo = tw;
            if (y > reach && y < h - reach) {
                const double top = reach + innerRadius, bottom = h - reach - innerRadius;
                double inset = reach;
                if (y < top || y > bottom) {
                    const double dy = y < top ? top - y : y - bottom;
                    inset = reach + innerRadius - std::sqrt(std::max(innerRadius * innerRadius - dy * dy, 0.0));
                }
                skipFrom = static_cast<int>(std::ceil(inset / sx + 1));
                skipTo = static_cast<int>(std::floor((w - inset) / sx - 1));
                if (skipTo <= skipFrom) skipFrom = skipTo = tw;
            }
            for (int px = 0; px < tw; ++px) {
                if (px == skipFrom) {
                    px = skipTo - 1;
                    continue;
                }
                const double x = (px + 0.5) * sx;
                const double d = roundedInsideDistance(x, y, w, h, radius);
                // Every pixel within reach is written, drawn or not, so a target painted again with
                // the same window needs no clearing.
                row[px] = 0;
                if (d <= -0.5 || d >= reach) continue;
                const float edge = static_cast<float>(std::clamp(d + 0.5, 0.0, 1.0));
                if (!lines) {
                    if (d >= rim) continue;
                    // Magnified most at the edge, meeting the centre at scale 1 with no slope, and
                    // faded out over the band's inner part so it meets the centre without a step.
                    const double t = std::clamp(d / rim, 0.0, 1.0);
                    const double shrink = 1 / (1 + (zoom - 1) * (1 - t) * (1 - t));
                    const std::uint32_t c = sampler->at(cx + (x - cx) * shrink, cy + (y - cy) * shrink);
                    const float fade = t > 0.8 ? static_cast<float>(1 - smoothstep(0.8, 1.0, t)) : 1.0F;
                    row[px] = veiled(c, veil, edge * fade);
                } else {
                    auto coverage = [&](double centre, double width) {
                        return static_cast<float>(std::clamp(width / 2 - std::abs(d - centre) + 0.5, 0.0, 1.0));
                    };
                    const float outer = coverage(0.75, 1.5) * edge;
                    const float inner = coverage(rim, 1.0);
                    if (outer <= 0 && inner <= 0) continue;
                    const Rgba c = over(times(innerColor, inner), times(rimColor, outer));
                    row[px] = pack(c, 1);
                }
            }
        }
    });
    target.markDirty();
}

void GlassRimProgram::install() { ShaderAssets::add(std::string(kAsset), std::make_shared<GlassRimProgram>()); }

} // namespace talvoapps
