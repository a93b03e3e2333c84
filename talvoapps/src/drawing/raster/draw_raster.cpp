/*
 * Makes new images by painting on them and leaves the source images untouched. burn and crop go
 * through render, which takes its pixels from the budget and answers null when refused; patch
 * paints nothing itself but returns a painter to hand to render. Sources are drawn with filtering
 * off.
 */
#include "talvoapps/src/drawing/raster/draw_raster.h"

#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

RasterImage DrawRaster::render(int width, int height, const Painter& paint) {
    std::shared_ptr<toolkit::Image> image = RasterBudget::allocate(width, height);
    if (!image) return nullptr;
    {
        // The inner scope ends the canvas before the image is marked dirty and handed out.
        toolkit::Canvas canvas(*image);
        canvas.clipRect(toolkit::Rect::fromLTWH(0, 0, width, height));
        if (paint) paint(canvas);
    }
    image->markDirty();
    return image;
}

RasterImage DrawRaster::burn(const RasterImage& base, int width, int height, const Painter& paint) {
    return render(width, height, [&](toolkit::Canvas& canvas) {
        if (base) {
            toolkit::Paint plain;
            plain.filterQuality = toolkit::FilterQuality::none;
            canvas.drawImage(*base, {0, 0}, plain);
        }
        if (paint) paint(canvas);
    });
}

DrawRaster::Painter DrawRaster::patch(const RasterImage& base, const RasterImage& piece, const toolkit::Rect& rect) {
    // Captured by value, so the images stay alive however late the painter runs.
    return [base, piece, rect](toolkit::Canvas& canvas) {
        toolkit::Paint plain;
        plain.filterQuality = toolkit::FilterQuality::none;
        if (base) canvas.drawImage(*base, {0, 0}, plain);
        canvas.save();
        canvas.clipRect(rect, toolkit::ClipOp::intersect, false);
        // Without clearing first, the base would show through the transparent pixels of `piece`. A
        // null piece leaves the rectangle transparent.
        toolkit::Paint clear;
        clear.blendMode = toolkit::BlendMode::clear;
        canvas.drawRect(rect, clear);
        if (piece)
            canvas.drawImageRect(*piece, toolkit::Rect::fromLTWH(0, 0, piece->width(), piece->height()), rect, plain);
        canvas.restore();
    };
}

std::int64_t DrawRaster::bytesOf(const toolkit::Rect& rect) {
    double bytes = rect.width() * rect.height() * 4;
    if (!std::isfinite(bytes) || bytes <= 0) return 0;
    return std::llround(bytes);
}

toolkit::Rect DrawRaster::pixelRect(const toolkit::Rect& rect, int width, int height) {
    // A NaN would pass through the clamps and make later casts to int undefined.
    if (!std::isfinite(rect.left) || !std::isfinite(rect.top) || !std::isfinite(rect.right) ||
        !std::isfinite(rect.bottom))
        return {};
    // In a 100 pixel wide image, 1.2 to 5.1 becomes 1 to 6, and -3 to 2.5 becomes 0 to 3.
    double left = std::clamp(std::floor(rect.left), 0.0, double(width));
    double top = std::clamp(std::floor(rect.top), 0.0, double(height));
    double right = std::clamp(std::ceil(rect.right), 0.0, double(width));
    double bottom = std::clamp(std::ceil(rect.bottom), 0.0, double(height));
    if (right <= left || bottom <= top) return {};
    return {left, top, right, bottom};
}

RasterImage DrawRaster::crop(const RasterImage& image, const toolkit::Rect& rect) {
    if (!image) return nullptr;
    toolkit::Rect cut = pixelRect(rect, image->width(), image->height());
    if (cut.isEmpty()) return nullptr;
    // The new image has the size of the cut part, so a rect hanging over an edge gives a smaller
    // image.
    return render(int(cut.width()), int(cut.height()), [&](toolkit::Canvas& canvas) {
        toolkit::Paint plain;
        plain.filterQuality = toolkit::FilterQuality::none;
        canvas.drawImage(*image, {-cut.left, -cut.top}, plain);
    });
}

} // namespace talvoapps
