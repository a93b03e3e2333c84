/*
 * Builds, takes apart and mixes colours held as one packed integer. Building from separate
 * channels goes through fromARGB, the accessors undo that packing, and the with methods rebuild
 * the colour with one channel replaced. Interpolation and blending compute in doubles and round
 * back to whole channels, so chained operations gather small rounding errors.
 */
#pragma once

// A 32-bit ARGB colour (not premultiplied), as written in markup and styles: 0xAARRGGBB.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace toolkit {

struct Color {
    // The default of 0 is fully transparent black, equal to Colors::transparent.
    uint32_t value = 0;

    constexpr Color() = default;
    constexpr explicit Color(uint32_t argb) : value(argb) {}

    // Each channel keeps its low 8 bits, so values out of range wrap instead of being clamped: 256
    // becomes 0 and −1 becomes 255.
    static constexpr Color fromARGB(int a, int r, int g, int b) {
        return Color((uint32_t(a & 0xff) << 24) | (uint32_t(r & 0xff) << 16) | (uint32_t(g & 0xff) << 8) |
                     uint32_t(b & 0xff));
    }
    /// Red, green, blue 0..255 and opacity 0..1.
    static Color fromRGBO(int r, int g, int b, double opacity) {
        // Opacity is clamped and rounded to the nearest step, so 0.5 gives alpha 128 and reads
        // back as about 0.502. The colour channels are not clamped here and wrap in fromARGB.
        return fromARGB(int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255)), r, g, b);
    }

    constexpr int alpha() const { return int((value >> 24) & 0xff); }
    constexpr int red() const { return int((value >> 16) & 0xff); }
    constexpr int green() const { return int((value >> 8) & 0xff); }
    constexpr int blue() const { return int(value & 0xff); }
    constexpr double opacity() const { return alpha() / 255.0; }
    constexpr bool isTransparent() const { return alpha() == 0; }
    constexpr bool isOpaque() const { return alpha() == 255; }

    constexpr Color withAlpha(int a) const { return fromARGB(a, red(), green(), blue()); }
    Color withOpacity(double opacity) const { return fromRGBO(red(), green(), blue(), opacity); }
    constexpr Color withRed(int r) const { return fromARGB(alpha(), r, green(), blue()); }
    constexpr Color withGreen(int g) const { return fromARGB(alpha(), red(), g, blue()); }
    constexpr Color withBlue(int b) const { return fromARGB(alpha(), red(), green(), b); }

    /// Relative luminance 0..1 (sRGB, as used for contrast decisions).
    double computeLuminance() const {
        // Undoes the sRGB transfer curve, linear near black and a power above it, because the
        // weights below apply to linear light. Channel 128 gives about 0.216, not 0.5.
        auto lin = [](int c) {
            double v = c / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The weights add up to 1, so white gives 1 and black 0. Alpha plays no part.
        return 0.2126 * lin(red()) + 0.7152 * lin(green()) + 0.0722 * lin(blue());
    }

    /// Channel-wise linear interpolation; t is not clamped to 0..1 but channels are.
    static Color lerp(Color a, Color b, double t) {
        // The long bounds match the result of lround, since clamp needs one common type. Alpha is
        // mixed separately from the colour channels: halfway from 0x00000000 to 0xffffffff is
        // 0x80808080.
        auto mix = [t](int x, int y) { return int(std::clamp(std::lround(x + (y - x) * t), 0L, 255L)); };
        return fromARGB(mix(a.alpha(), b.alpha()), mix(a.red(), b.red()), mix(a.green(), b.green()),
                        mix(a.blue(), b.blue()));
    }
    /// `foreground` composited over an opaque-or-not `background` (source-over).
    static Color alphaBlend(Color foreground, Color background);

    friend constexpr bool operator==(Color, Color) = default;
};

inline Color Color::alphaBlend(Color fg, Color bg) {
    double fa = fg.opacity();
    if (fa >= 1) return fg;
    // The background counts only through the share the foreground leaves uncovered.
    double ba = bg.opacity() * (1 - fa);
    double a = fa + ba;
    // Both colours are fully transparent here, and going on would divide by zero.
    if (a <= 0) return Color(0);
    // Dividing by the combined alpha returns the channels to unpremultiplied form. 0x80ff0000 over
    // opaque white gives 0xffff7f7f.
    auto ch = [&](int f, int b) { return int(std::lround((f * fa + b * ba) / a)); };
    return fromARGB(int(std::lround(a * 255)), ch(fg.red(), bg.red()), ch(fg.green(), bg.green()),
                    ch(fg.blue(), bg.blue()));
}

/// A few fixed colours used by defaults in the toolkit.
namespace Colors {
inline constexpr Color transparent{0x00000000};
inline constexpr Color black{0xff000000};
inline constexpr Color white{0xffffffff};
} // namespace Colors

} // namespace toolkit
