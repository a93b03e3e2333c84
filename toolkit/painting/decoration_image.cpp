/*
 * Compares decoration images and paints an image into a rectangle. Painting fits the image's
 * logical size to the rectangle, places both destination and source crop by one alignment, then
 * draws that pair once or tiled, inside a save and restore that confine the clip and mirroring.
 */
#include "toolkit/painting/decoration_image.h"

#include "toolkit/painting/canvas.h"

#include <cmath>

namespace toolkit {

// Images match by surface identity: equal pixels on different surfaces compare unequal.
bool operator==(const DecorationImage& a, const DecorationImage& b) {
    return a.image.cairoSurface() == b.image.cairoSurface() && a.fit == b.fit && a.alignment == b.alignment &&
           a.repeat == b.repeat && a.opacity == b.opacity && a.modeFilter == b.modeFilter &&
           a.colorFilter == b.colorFilter && a.filterQuality == b.filterQuality && a.scale == b.scale;
}

void paintImage(Canvas& canvas, const Rect& rect, const Image& image, const PaintImageOptions& o) {
    if (image.isNull() || rect.isEmpty() || o.opacity <= 0) return;
    double scale = o.scale > 0 ? o.scale : 1;
    Size input{image.width() / scale, image.height() / scale};
    FittedSizes fitted = applyBoxFit(o.fit, input, rect.size());
    // The tile counts below divide by the destination's width and height.
    if (fitted.destination.isEmpty() || fitted.source.isEmpty()) return;
    // Back to image pixels: at scale 2, a fitted width of 100 reads 200.
    Size sourceSize = fitted.source * scale;
    Rect dst = o.alignment.inscribe(fitted.destination, rect);
    Rect src = o.alignment.inscribe(sourceSize, Rect::fromLTWH(0, 0, image.width(), image.height()));

    Paint paint(Color(0xff000000).withOpacity(o.opacity));
    paint.colorFilter = o.colorFilter;
    paint.modeFilter = o.modeFilter;
    paint.filterQuality = o.filterQuality;

    canvas.save();
    // Clipped before mirroring, so the clip stays on `rect` itself.
    canvas.clipRect(rect);
    if (o.flipHorizontally) {
        // Mirrors about the destination's centre, which maps it onto itself: with cx 50, x 20
        // lands on 80.
        double cx = dst.center().dx;
        canvas.translate(cx, 0);
        canvas.scale(-1, 1);
        canvas.translate(-cx, 0);
    }
    if (o.repeat == ImageRepeat::noRepeat) {
        canvas.drawImageRect(image, src, dst, paint);
        canvas.restore();
        return;
    }
    // Tiles start at the aligned one and extend to cover the rect on the repeated axes.
    bool rx = o.repeat == ImageRepeat::repeat || o.repeat == ImageRepeat::repeatX;
    bool ry = o.repeat == ImageRepeat::repeat || o.repeat == ImageRepeat::repeatY;
    double w = dst.width(), h = dst.height();
    // With rect 0 to 100, dst.left 30 and w 40, x runs from -1 to 1: tiles start at -10, 30 and
    // 70.
    int x0 = rx ? int(std::floor((rect.left - dst.left) / w)) : 0;
    int x1 = rx ? int(std::ceil((rect.right - dst.left) / w)) : 1;
    int y0 = ry ? int(std::floor((rect.top - dst.top) / h)) : 0;
    int y1 = ry ? int(std::ceil((rect.bottom - dst.top) / h)) : 1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) canvas.drawImageRect(image, src, dst.shift({x * w, y * h}), paint);
    canvas.restore();
}

} // namespace toolkit
