#pragma once

// How a shape is drawn: colour or shader, fill or stroke, blend mode, colour filter and mask blur.

#include "toolkit/foundation/color.h"

#include <array>
#include <memory>
#include <optional>

namespace toolkit {

class Shader;

enum class PaintingStyle { fill, stroke };
enum class StrokeCap { butt, round, square };
enum class StrokeJoin { miter, round, bevel };
enum class FilterQuality { none, low, medium, high };

/// Porter-Duff and separable/non-separable blend modes, mapped onto Cairo's operators.
enum class BlendMode {
    clear,
    src,
    dst,
    srcOver,
    dstOver,
    srcIn,
    dstIn,
    srcOut,
    dstOut,
    srcATop,
    dstATop,
    xorMode,
    plus,
    modulate,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    hardLight,
    softLight,
    difference,
    exclusion,
    multiply,
    hue,
    saturation,
    color,
    luminosity,
};

/// A 5×4 colour matrix, row-major: R' = m[0]·R + m[1]·G + m[2]·B + m[3]·A + m[4], then G', B',
/// A' likewise from rows 2–4. Channels are un-premultiplied 0..255 and the fifth column is
/// an offset in those units.
struct ColorMatrix {
    std::array<double, 20> m{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};

    static ColorMatrix identity() { return {}; }
    /// saturation(0): the luminance weights 0.213, 0.715, 0.072 on each colour channel.
    static ColorMatrix greyscale();
    /// The W3C saturate matrix: 0 gives grey, 1 the identity, above 1 oversaturates.
    static ColorMatrix saturation(double amount);
    /// The W3C sepia matrix for an amount 0..1.
    static ColorMatrix sepia(double amount = 1);
    /// The W3C invert function for an amount 0..1 (factor 1 − 2a, offset 255a).
    static ColorMatrix invert(double amount = 1);
    /// Multiplies the colour channels by `factor` (brightness) around 0.
    static ColorMatrix brightness(double factor);
    /// Scales the colour channels around the middle grey (offset 127.5 (1 − factor)).
    static ColorMatrix contrast(double factor);
    /// Rotates hue by `degrees`.
    static ColorMatrix hueRotate(double degrees);
    /// Scales the alpha channel.
    static ColorMatrix opacity(double factor);
    /// this applied after `inner`.
    ColorMatrix compose(const ColorMatrix& inner) const;
    bool isIdentity() const { return *this == ColorMatrix{}; }

    /// Applies the matrix to one un-premultiplied ARGB colour.
    Color apply(Color c) const;
    friend bool operator==(const ColorMatrix&, const ColorMatrix&) = default;
};

/// A colour blended over each pixel with a mode (e.g. darken for an image overlay); the result
/// keeps the pixel's own coverage.
struct ModeColorFilter {
    Color color;
    BlendMode mode = BlendMode::srcIn;
    friend bool operator==(const ModeColorFilter&, const ModeColorFilter&) = default;
};

struct Paint {
    Color color{0xff000000};
    PaintingStyle style = PaintingStyle::fill;
    /// Logical pixels; 0 draws a hairline of one device pixel.
    double strokeWidth = 0;
    StrokeCap cap = StrokeCap::butt;
    StrokeJoin join = StrokeJoin::miter;
    double strokeMiterLimit = 4;
    /// Replaces `color` (its alpha still applies) when set.
    std::shared_ptr<const Shader> shader;
    BlendMode blendMode = BlendMode::srcOver;
    std::optional<ColorMatrix> colorFilter;
    std::optional<ModeColorFilter> modeFilter;
    /// Gaussian blur of the drawn shape's mask, in logical pixels (normal style); 0 for none.
    double maskBlurSigma = 0;
    /// Gaussian blur of a layer's content (saveLayer only); 0 for none.
    double imageBlurSigma = 0;
    bool antiAlias = true;
    FilterQuality filterQuality = FilterQuality::medium;

    Paint() = default;
    explicit Paint(Color c) : color(c) {}
};

/// The sigma of a Gaussian blur matching a blur radius, in the usual box-shadow convention.
inline double blurRadiusToSigma(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

} // namespace toolkit
