#pragma once

// A box's background and frame: colour, gradient, image, per-side borders with per-corner
// radii, box shadows (blur and spread), circle or rectangle shape, and its painter.

#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/painting/paint.h"

#include <memory>
#include <optional>
#include <vector>

namespace toolkit {

class Canvas;
class Gradient;
struct DecorationImage;

enum class BorderStyle { none, solid };
enum class BoxShape { rectangle, circle };
enum class BlurStyle { normal, solid, outer, inner };

/// Where a border's stroke lies relative to the box edge.
struct BorderStrokeAlign {
    static constexpr double inside = -1;
    static constexpr double center = 0;
    static constexpr double outside = 1;
};

struct BorderSide {
    Color color{0xff000000};
    double width = 1;
    BorderStyle style = BorderStyle::solid;
    /// −1 inside the box, 0 centred on its edge, 1 outside it (values between are allowed).
    double strokeAlign = BorderStrokeAlign::inside;

    static BorderSide none() { return {Color(0), 0, BorderStyle::none}; }
    bool visible() const { return style != BorderStyle::none && width > 0; }
    /// How far the stroke reaches inside the box.
    double strokeInset() const { return width * (1 - (1 + strokeAlign) / 2); }
    /// How far the stroke reaches outside the box.
    double strokeOutset() const { return width * (1 + strokeAlign) / 2; }
    friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

struct Border {
    BorderSide top = BorderSide::none();
    BorderSide right = BorderSide::none();
    BorderSide bottom = BorderSide::none();
    BorderSide left = BorderSide::none();

    static Border all(Color color, double width = 1, BorderStyle style = BorderStyle::solid,
                      double strokeAlign = BorderStrokeAlign::inside) {
        BorderSide s{color, width, style, strokeAlign};
        return {s, s, s, s};
    }
    static Border fromBorderSide(const BorderSide& s) { return {s, s, s, s}; }
    static Border symmetric(const BorderSide& vertical, const BorderSide& horizontal) {
        return {horizontal, vertical, horizontal, vertical};
    }
    bool isUniform() const { return top == right && top == bottom && top == left; }
    bool isVisible() const { return top.visible() || right.visible() || bottom.visible() || left.visible(); }
    /// The space the border takes inside the box on each side.
    EdgeInsets dimensions() const {
        return {left.strokeInset(), top.strokeInset(), right.strokeInset(), bottom.strokeInset()};
    }
    friend bool operator==(const Border&, const Border&) = default;
};

struct BoxShadow {
    Color color{0xff000000};
    Offset offset;
    /// Blur radius in logical pixels; the Gaussian sigma is blurRadiusToSigma(blurRadius).
    double blurRadius = 0;
    double spreadRadius = 0;
    BlurStyle blurStyle = BlurStyle::normal;

    double blurSigma() const { return blurRadiusToSigma(blurRadius); }
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

struct BoxDecoration {
    std::optional<Color> color;
    std::shared_ptr<const Gradient> gradient;
    std::optional<Border> border;
    std::optional<BorderRadius> borderRadius;
    std::vector<BoxShadow> boxShadow;
    BoxShape shape = BoxShape::rectangle;
    std::shared_ptr<const DecorationImage> image;

    /// The border's inner dimensions (what a decorated container pads its child by).
    EdgeInsets padding() const { return border ? border->dimensions() : EdgeInsets{}; }
    /// Whether `position` (relative to the box of `size`) is inside the decorated shape.
    bool hitTest(Size size, Offset position) const;
    /// Whether anything would be painted.
    bool isEmpty() const;
    /// The rounded outline of the box in `rect` (circle → a fully rounded square's RRect).
    RRect outerShape(const Rect& rect) const;
    friend bool operator==(const BoxDecoration& a, const BoxDecoration& b);
};

/// Whether a decoration may be drawn from (and into) the cache of rasterised decorations.
enum class RasterCache { use, bypass };

/// Paints shadows, background (colour, gradient, image) and border, in that order. Under a
/// translate-and-scale transform, small decorations without an image are rasterised once per
/// look, size, scale and sub-pixel position and then copied, since anti-aliased rounded shapes
/// and blurred shadows cost far more to draw than to copy.
void paintBoxDecoration(Canvas& canvas, const Rect& rect, const BoxDecoration& decoration,
                        RasterCache cache = RasterCache::use);
/// The three parts alone, for callers that put content between background and border.
/// `opaqueCover`, when given, is an opaque shape painted over the shadows next (the box's own
/// background): the pixels it covers fully are not shaded.
void paintBoxShadows(Canvas& canvas, const RRect& shape, const std::vector<BoxShadow>& shadows,
                     const RRect* opaqueCover = nullptr);
void paintBoxBackground(Canvas& canvas, const Rect& rect, const BoxDecoration& decoration);
void paintBorder(Canvas& canvas, const Rect& rect, const Border& border, const std::optional<BorderRadius>& radius,
                 BoxShape shape = BoxShape::rectangle);

} // namespace toolkit
