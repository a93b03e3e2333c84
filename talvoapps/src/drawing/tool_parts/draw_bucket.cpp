/*
 * Fills a connected area of similar colour in an RGBA picture and returns the result as a separate
 * patch, leaving the picture unchanged. floodFillMask finds the area by horizontal runs and tracks
 * its bounds. pixels can then grow that area outwards under the surrounding line, paints the
 * flooded part solid and blends the grown part into the line. Both work on one mask, where 0 is
 * untouched, 1 flooded and 2 grown.
 */
#include "talvoapps/src/drawing/tool_parts/draw_bucket.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace talvoapps {

namespace {

struct Seed {
    int r, g, b, a;
};

// The index counts pixels, not bytes, and is not checked, so callers must keep it inside the
// buffer.
Seed pixelAt(std::span<const std::uint8_t> rgba, std::size_t i) {
    return {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]};
}

/// Distance from the seed colour: the largest channel difference; 0 between transparent pixels.
int distanceOf(const Seed& p, const Seed& seed) {
    if (p.a == 0 && seed.a == 0) return 0;
    return std::max({std::abs(p.r - seed.r), std::abs(p.g - seed.g), std::abs(p.b - seed.b), std::abs(p.a - seed.a)});
}

} // namespace

// Turns a percentage into channel steps, so 20 gives 51 and 100 gives 255. Values that are not
// finite, infinity included, count as 0, since clamp would let NaN through to lround.
int DrawBucket::tolerance(double threshold) {
    if (!std::isfinite(threshold)) threshold = 0;
    return int(std::lround(std::clamp(threshold, 0.0, 100.0) * 2.55));
}

std::optional<DrawFillRegion> DrawBucket::floodFillMask(std::span<const std::uint8_t> rgba, int width, int height,
                                                        int seedX, int seedY, std::uint8_t red, std::uint8_t green,
                                                        std::uint8_t blue, int tolerance) {
    // The product is formed in size_t, so large dimensions do not overflow int.
    if (width <= 0 || height <= 0 || rgba.size() < std::size_t(width) * std::size_t(height) * 4) return std::nullopt;
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height) return std::nullopt;
    const std::size_t w = std::size_t(width);
    Seed seed = pixelAt(rgba, std::size_t(seedY) * w + std::size_t(seedX));
    // An opaque seed that already has the fill colour ends the fill, even if neighbours within the
    // tolerance differ.
    if (seed.a == 255 && seed.r == red && seed.g == green && seed.b == blue) return std::nullopt;
    const int t = tolerance;
    // Compares with the seed, not with the neighbouring pixel, so a gradient cannot carry the fill
    // away: seed 100 with tolerance 10 accepts 90 to 110 only.
    auto matches = [&](std::size_t i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        if (std::abs(int(p[3]) - seed.a) > t) return false;
        if (p[3] == 0 && seed.a == 0) return true;
        return std::abs(int(p[0]) - seed.r) <= t && std::abs(int(p[1]) - seed.g) <= t &&
               std::abs(int(p[2]) - seed.b) <= t;
    };
    DrawFillRegion region;
    region.mask.assign(w * std::size_t(height), 0);
    region.left = seedX;
    region.right = seedX;
    region.top = seedY;
    region.bottom = seedY;
    // Each entry is one pixel of a run still to be filled; an explicit stack keeps large areas off
    // the call stack.
    std::vector<std::pair<int, int>> stack{{seedX, seedY}};
    std::uint8_t* mask = region.mask.data();
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        std::size_t row = std::size_t(y) * w;
        // Another run may have filled this pixel since it was pushed.
        if (mask[row + std::size_t(x)]) continue;
        while (x > 0 && !mask[row + std::size_t(x - 1)] && matches(row + std::size_t(x - 1))) --x;
        // x is now the left end of the run. The flags remember whether the previous pixel had an
        // open neighbour above or below, so each stretch is pushed once: open pixels above at 3,
        // 4, 5 and 8 push only 3 and 8.
        bool above = false, below = false;
        int start = x;
        while (x < width && !mask[row + std::size_t(x)] && matches(row + std::size_t(x))) {
            mask[row + std::size_t(x)] = 1;
            if (y > 0) {
                std::size_t up = row - w + std::size_t(x);
                if (!mask[up] && matches(up)) {
                    if (!above) stack.emplace_back(x, y - 1);
                    above = true;
                } else {
                    above = false;
                }
            }
            if (y < height - 1) {
                std::size_t down = row + w + std::size_t(x);
                if (!mask[down] && matches(down)) {
                    if (!below) stack.emplace_back(x, y + 1);
                    below = true;
                } else {
                    below = false;
                }
            }
            ++x;
        }
        // x stands one past the run's last pixel. The run is empty only for a negative tolerance,
        // and must not then widen the bounds.
        if (x > start) {
            region.left = std::min(region.left, start);
            region.right = std::max(region.right, x - 1);
            region.top = std::min(region.top, y);
            region.bottom = std::max(region.bottom, y);
        }
    }
    return region;
}

std::optional<DrawFill> DrawBucket::pixels(std::span<const std::uint8_t> rgba, int width, int height, int seedX,
                                           int seedY, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                           double threshold, std::span<const std::uint8_t> guide, int grow) {
    std::optional<DrawFillRegion> found =
        floodFillMask(rgba, width, height, seedX, seedY, red, green, blue, tolerance(threshold));
    if (!found) return std::nullopt;
    DrawFillRegion& region = *found;
    const std::size_t w = std::size_t(width);
    std::uint8_t* mask = region.mask.data();
    Seed seed = pixelAt(rgba, std::size_t(seedY) * w + std::size_t(seedX));
    auto distance = [&](std::size_t i) { return distanceOf(pixelAt(rgba, i), seed); };
    std::vector<std::size_t> edge;
    // These widen as the area grows, while region's own bounds keep enclosing the flooded pixels
    // only.
    int left = region.left, right = region.right, top = region.top, bottom = region.bottom;
    grow = std::clamp(grow, 0, 1024);
    if (grow > 0) {
        std::vector<std::size_t> frontier;
        for (int y = region.top; y <= region.bottom; ++y)
            for (int x = region.left; x <= region.right; ++x) {
                std::size_t i = std::size_t(y) * w + std::size_t(x);
                if (mask[i] != 1) continue;
                // The frontier starts with flooded pixels that have an unflooded side neighbour.
                if ((x > 0 && mask[i - 1] == 0) || (x < width - 1 && mask[i + 1] == 0) || (y > 0 && mask[i - w] == 0) ||
                    (y < height - 1 && mask[i + w] == 0))
                    frontier.push_back(i);
            }
        // Each round moves one pixel further out, so grow is the greatest reach in steps.
        for (int round = 0; round < grow && !frontier.empty(); ++round) {
            std::vector<std::size_t> next;
            for (std::size_t f : frontier) {
                int fx = int(f % w), fy = int(f / w);
                int df = distance(f);
                auto visit = [&](int nx, int ny) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) return;
                    std::size_t n = std::size_t(ny) * w + std::size_t(nx);
                    // Growth may climb into the line but not down its far side: the distance may
                    // drop by at most 2 per step. From 200, a neighbour at 198 is taken and one at
                    // 197 is not.
                    if (mask[n] != 0 || distance(n) + 2 < df) return;
                    // Marked at once, so a second frontier pixel cannot add it to the edge again.
                    mask[n] = 2;
                    next.push_back(n);
                    edge.push_back(n);
                    left = std::min(left, nx);
                    right = std::max(right, nx);
                    top = std::min(top, ny);
                    bottom = std::max(bottom, ny);
                };
                visit(fx - 1, fy);
                visit(fx + 1, fy);
                visit(fx, fy - 1);
                visit(fx, fy + 1);
            }
            frontier = std::move(next);
        }
    }
    DrawFill fill;
    fill.left = left;
    fill.top = top;
    fill.width = right - left + 1;
    fill.height = bottom - top + 1;
    // Starts fully transparent; pixels in the rectangle that are not part of the fill stay so.
    fill.rgba.assign(std::size_t(fill.width) * std::size_t(fill.height) * 4, 0);
    // Maps picture coordinates into the patch: with left 10, top 5 and width 4, the point (12, 6)
    // lies at byte 24.
    auto out = [&](int x, int y) {
        return fill.rgba.data() + (std::size_t(y - top) * std::size_t(fill.width) + std::size_t(x - left)) * 4;
    };
    for (int y = region.top; y <= region.bottom; ++y)
        for (int x = region.left; x <= region.right; ++x) {
            if (mask[std::size_t(y) * w + std::size_t(x)] != 1) continue;
            std::uint8_t* p = out(x, y);
            p[0] = red;
            p[1] = green;
            p[2] = blue;
            p[3] = 255;
        }
    // A guide smaller than the picture, or an empty one, is ignored.
    bool useGuide = guide.size() >= w * std::size_t(height) * 4;
    for (std::size_t e : edge) {
        int x = int(e % w), y = int(e / w);
        std::uint8_t* p = out(x, y);
        p[3] = 255;
        if (useGuide) {
            const std::uint8_t* g = guide.data() + e * 4;
            // Darkness follows the lowest colour channel, so pure red counts as fully dark. An
            // opaque guide pixel passes from darkness 17 (255 × 17 = 4335), not at 16 (4080), and
            // gets the plain fill colour with no blending.
            int darkness = std::max({255 - g[0], 255 - g[1], 255 - g[2]});
            if (int(g[3]) * darkness > 4080) {
                p[0] = red;
                p[1] = green;
                p[2] = blue;
                continue;
            }
        }
        // Blend towards the line the edge lies under: climb to the most distant neighbour.
        std::size_t peak = e;
        int dPeak = distance(e);
        // Each step needs a strictly greater distance, so the climb cannot circle; it ends at a
        // local peak or after grow + 1 steps.
        for (int step = 0; step <= grow; ++step) {
            int px = int(peak % w), py = int(peak / w);
            std::size_t best = peak;
            int dBest = dPeak;
            const int nx[4] = {px - 1, px + 1, px, px};
            const int ny[4] = {py, py, py - 1, py + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || ny[k] < 0 || nx[k] >= width || ny[k] >= height) continue;
                std::size_t n = std::size_t(ny[k]) * w + std::size_t(nx[k]);
                int dn = distance(n);
                if (dn > dBest) {
                    best = n;
                    dBest = dn;
                }
            }
            if (best == peak) break;
            peak = best;
            dPeak = dBest;
        }
        int d = distance(e);
        // The share of the peak's colour: distance 50 under a peak of 200 gives 0.25, so a fill
        // channel of 0 and a peak channel of 200 give 50. A pixel that is its own peak gets 1 and
        // keeps the picture's colour; a peak of 0 would divide by zero, so it gives plain fill.
        double k = dPeak == 0 ? 0.0 : double(d) / double(dPeak);
        const std::uint8_t* top4 = rgba.data() + peak * 4;
        const std::uint8_t fillRgb[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c)
            p[c] = std::uint8_t(std::clamp<long>(std::lround(fillRgb[c] + (int(top4[c]) - fillRgb[c]) * k), 0, 255));
    }
    return fill;
}

} // namespace talvoapps
