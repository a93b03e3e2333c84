#pragma once

// DrawBucket: the bucket fill's pixel work on straight (not premultiplied) RGBA bytes, rows top to
// bottom: the connected region around a seed that matches its colour within a tolerance (a
// scan-line fill with an explicit stack and a one-byte mask), an edge grown under anti-aliased line
// art, and the filled pixels of the box around both. Pure functions of their inputs, so the fill
// runs on a worker thread over copies of the pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talvoapps {

/// The region: a mask of width × height bytes (0 outside, 1 region, 2 grown edge) and the region's
/// bounds, inclusive.
struct DrawFillRegion {
    std::vector<std::uint8_t> mask;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/// The fill: a box in pixels and its straight RGBA pixels (transparent outside region and edge).
struct DrawFill {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class DrawBucket {
public:
    DrawBucket() = delete;

    /// The tolerance of a threshold in percent: round(clamp(threshold, 0, 100) × 2.55).
    static int tolerance(double threshold);

    /// The fill at the seed, or none when the seed is outside, the area already has the colour at
    /// full opacity, or the bytes are not width × height × 4. `guide` (the layers above, same size)
    /// keeps the edge plain where dark line art will cover it.
    static std::optional<DrawFill> pixels(std::span<const std::uint8_t> rgba, int width, int height, int seedX,
                                          int seedY, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                          double threshold, std::span<const std::uint8_t> guide, int grow);

    static std::optional<DrawFillRegion> floodFillMask(std::span<const std::uint8_t> rgba, int width, int height,
                                                       int seedX, int seedY, std::uint8_t red, std::uint8_t green,
                                                       std::uint8_t blue, int tolerance);
};

} // namespace talvoapps
