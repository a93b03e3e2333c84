#pragma once

// An image painted as part of a box decoration, and the general image painter with fit,
// alignment, repetition and colour filters.

#include "toolkit/foundation/alignment.h"
#include "toolkit/painting/box_fit.h"
#include "toolkit/painting/image.h"
#include "toolkit/painting/paint.h"

#include <optional>

namespace toolkit {

class Canvas;

enum class ImageRepeat { noRepeat, repeat, repeatX, repeatY };

struct DecorationImage {
    Image image;
    BoxFit fit = BoxFit::cover;
    Alignment alignment = Alignment::center();
    ImageRepeat repeat = ImageRepeat::noRepeat;
    double opacity = 1;
    std::optional<ModeColorFilter> modeFilter;
    std::optional<ColorMatrix> colorFilter;
    FilterQuality filterQuality = FilterQuality::medium;
    /// Image pixels per logical pixel (2 for an @2x asset).
    double scale = 1;

    friend bool operator==(const DecorationImage& a, const DecorationImage& b);
};

struct PaintImageOptions {
    BoxFit fit = BoxFit::scaleDown;
    Alignment alignment = Alignment::center();
    ImageRepeat repeat = ImageRepeat::noRepeat;
    double opacity = 1;
    double scale = 1;
    std::optional<ModeColorFilter> modeFilter;
    std::optional<ColorMatrix> colorFilter;
    FilterQuality filterQuality = FilterQuality::medium;
    bool flipHorizontally = false;
};

/// Paints `image` into `rect` as the options say (clipped to `rect`).
void paintImage(Canvas& canvas, const Rect& rect, const Image& image, const PaintImageOptions& options = {});

} // namespace toolkit
