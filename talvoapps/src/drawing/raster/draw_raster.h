#pragma once

// DrawRaster: the stateless raster routines of drawing surfaces: rendering a new image by
// painting on it, burning paint into a copy of an image, putting a saved rectangle back, and
// cropping. Every image they make counts against the pixel budget; a routine answers null when the
// budget or the memory refuses it, and its caller refuses the edit.

#include "talvoapps/src/drawing/raster/raster_image.h"

#include "toolkit/foundation/geometry.h"

#include <cstdint>
#include <functional>

namespace toolkit {
class Canvas;
}

namespace talvoapps {

class DrawRaster {
public:
    DrawRaster() = delete;

    using Painter = std::function<void(toolkit::Canvas&)>;

    /// A new image of width × height pixels on which `paint` has drawn (canvas bounded by the
    /// image), or null. The caller owns it.
    static RasterImage render(int width, int height, const Painter& paint);
    /// `render` whose canvas first receives `base` at the origin (when given), then `paint`.
    static RasterImage burn(const RasterImage& base, int width, int height, const Painter& paint);
    /// The painting that puts `piece` back into `rect` of `base`: base at the origin, then within
    /// rect everything cleared and `piece` (when given) drawn whole into it.
    static Painter patch(const RasterImage& base, const RasterImage& piece, const toolkit::Rect& rect);
    /// round(width × height × 4) of a rectangle.
    static std::int64_t bytesOf(const toolkit::Rect& rect);
    /// The rectangle grown out to whole pixels and cut to 0..width × 0..height; empty when nothing
    /// of it lies inside.
    static toolkit::Rect pixelRect(const toolkit::Rect& rect, int width, int height);
    /// The pixels of `rect` (whole pixels inside the image) as a new image of the rectangle's size,
    /// or null.
    static RasterImage crop(const RasterImage& image, const toolkit::Rect& rect);
};

} // namespace talvoapps
