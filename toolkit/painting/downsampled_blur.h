#pragma once

// Painting: a fast Gaussian blur for the large sigmas of backdrop filters (frosted bars and
// sheets). The pixels are averaged down to a grid of square cells (a power of two wide, chosen
// from sigma), blurred there by three box passes whose variances add up to what the Gaussian
// needs, and scaled back up bilinearly. Small sigmas keep one-pixel cells and an exact Gaussian
// kernel. The arithmetic is in integers and a blurred pixel reads only the pixels within its
// reach: blurring a picture in parts, each with the reach around it, gives the same pixels as
// blurring it at once, provided every part keeps the same grid (`gridX`, `gridY`).

#include "toolkit/painting/image.h"

#include <cstdint>

namespace toolkit {

/// Whole pixels [left, right) × [top, bottom).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
};

/// Rows of premultiplied ARGB32 pixels, read where they lie.
struct PixelRows {
    const std::uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0; // pixels, pixels, bytes
};

namespace DownsampledBlur {

/// The width of a grid cell for a blur of `sigma` pixels: 1, 2, 4, 8 or 16.
int cellSize(double sigma);
/// How far a blurred pixel reads on each side, in pixels.
int reach(double sigma);
/// The pixels of `area` (in `source` pixels) after blurring `source` by a Gaussian of `sigma`
/// pixels, as a new image of the area's size. Past its edges the source repeats its edge pixels
/// (an area may reach past them too). The cells' corners lie on `gridX` + a multiple of the
/// cell size across, `gridY` + a multiple down. A sigma of 0 or below copies the area.
Image blur(const Image& source, const PixelBox& area, double sigma, int gridX = 0, int gridY = 0);
/// The same over pixels that no Image holds (a surface being painted by several threads: it is
/// neither flushed nor referenced).
Image blur(const PixelRows& source, const PixelBox& area, double sigma, int gridX = 0, int gridY = 0);

/// blur(), reusing the result of a recent call with the same area, sigma and grid over the same
/// pixels (all the pixels the area reads, within the source), which are compared: a frame
/// painted again over an unchanged backdrop skips the blur. The image returned may be shared
/// with later calls: it is not to be drawn on. Any thread.
Image blurReusing(const PixelRows& source, const PixelBox& area, double sigma, int gridX = 0, int gridY = 0);
/// Forgets the results kept for blurReusing.
void forgetReused();

} // namespace DownsampledBlur

} // namespace toolkit
