/*
 * Holds the constant tables of devices and body finishes and turns their entries into menu text,
 * pixel sizes and paint shades. Lookups walk a table in order and return a reference to one of its
 * entries, so a caller has something to draw even for an unknown name. For a drawn body, a
 * finish's colour is converted to hue, saturation and lightness, shifted in lightness five times,
 * and converted back to ARGB by the private pair of functions at the top.
 */
#include "corvane/ui/preview/devices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

using toolkit::Color;

struct Hsl {
    double hue = 0; ///< degrees, 0 to 360
    double saturation = 0;
    double lightness = 0;
    int alpha = 255;
};

// The largest channel picks the 120-degree span and the other two place the hue within it. The
// "blue" finish (58, 90, 140) has chroma 82/255, so its hue is 60 * ((58 - 90) / 82 + 4), about
// 216.6 degrees, with lightness about 0.388 and saturation about 0.414.
Hsl toHsl(Color color) {
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double high = std::max({r, g, b}), low = std::min({r, g, b});
    const double chroma = high - low;
    Hsl hsl{.lightness = (high + low) / 2, .alpha = color.alpha()};
    // Greys, black and white leave here with hue and saturation 0. Going on would divide by a zero
    // chroma, and for black and white by a zero saturation divisor too.
    if (chroma == 0) return hsl;
    if (high == r) {
        hsl.hue = 60 * std::fmod((g - b) / chroma, 6.0);
    } else if (high == g) {
        hsl.hue = 60 * ((b - r) / chroma + 2);
    } else {
        hsl.hue = 60 * ((r - g) / chroma + 4);
    }
    // `fmod` keeps the sign of its dividend, so reds that lean to blue come out negative. The
    // "pink" finish (217, 163, 180) gives about -18.9, which becomes 341.1.
    if (hsl.hue < 0) hsl.hue += 360;
    hsl.saturation = chroma / (1 - std::abs(2 * hsl.lightness - 1));
    return hsl;
}

// Expects a hue from 0 to 360, as `toHsl` gives. Each 60-degree sector decides which channel gets
// the full chroma, which gets `x` and which stays 0. Hue 216.6 is sector 3.61, so blue gets the
// chroma and green gets 0.39 of it.
Color fromHsl(const Hsl& hsl) {
    const double chroma = (1 - std::abs(2 * hsl.lightness - 1)) * hsl.saturation;
    const double sector = hsl.hue / 60;
    const double x = chroma * (1 - std::abs(std::fmod(sector, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (sector < 1) {
        r = chroma, g = x;
    } else if (sector < 2) {
        r = x, g = chroma;
    } else if (sector < 3) {
        g = chroma, b = x;
    } else if (sector < 4) {
        g = x, b = chroma;
    } else if (sector < 5) {
        r = x, b = chroma;
    } else {
        r = chroma, b = x;
    }
    // Lifts the three channels together so that the midpoint of the highest and lowest is the
    // wanted lightness. The clamp below absorbs small floating-point overshoot before scaling to 0
    // to 255.
    const double m = hsl.lightness - chroma / 2;
    auto channel = [m](double v) { return int(std::lround(std::clamp(v + m, 0.0, 1.0) * 255)); };
    return Color::fromARGB(hsl.alpha, channel(r), channel(g), channel(b));
}

/// A whole number of points as the program shows it.
std::string whole(double value) { return std::to_string(static_cast<long long>(std::llround(value))); }

} // namespace

const char* labelOf(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::phone: return "Phone";
    case DeviceKind::tablet: return "Tablet";
    case DeviceKind::watch: return "Watch";
    case DeviceKind::desktop: return "Desktop";
    }
    // Reached only by a value outside the enumerators; a new kind needs its own case above, or it
    // is labelled as a phone.
    return "Phone";
}

const char* iconOf(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::phone: return "phone_iphone";
    case DeviceKind::tablet: return "tablet_mac";
    case DeviceKind::watch: return "watch";
    case DeviceKind::desktop: return "desktop_mac";
    }
    return "phone_iphone";
}

// clang-format off
const std::array<DeviceSpec, 12> kDevices = {{
    {"iPhone 15 Pro",     DeviceKind::phone,   393,  852,  3,     55, Cutout::dynamicIsland, 59, 34},
    {"iPhone 15 Pro Max", DeviceKind::phone,   430,  932,  3,     55, Cutout::dynamicIsland, 59, 34},
    {"iPhone 13 mini",    DeviceKind::phone,   375,  812,  3,     44, Cutout::notch,         50, 34},
    {"iPhone SE",         DeviceKind::phone,   375,  667,  2,     8,  Cutout::none,          20, 0},
    {"Pixel 8",           DeviceKind::phone,   412,  915,  2.625, 28, Cutout::punchHole,     28, 24},
    {"Galaxy S23",        DeviceKind::phone,   360,  780,  3,     30, Cutout::punchHole,     28, 24},
    {"iPad mini",         DeviceKind::tablet,  744,  1133, 2,     24, Cutout::none,          24, 20},
    {"iPad Pro 11",       DeviceKind::tablet,  834,  1194, 2,     24, Cutout::none,          24, 20},
    {"Apple Watch 45mm",  DeviceKind::watch,   198,  242,  2,     44, Cutout::none,          28, 0},
    {"Pixel Watch",       DeviceKind::watch,   192,  192,  2,     96, Cutout::none,          20, 20},
    {"MacBook Air 13",    DeviceKind::desktop, 1280, 832,  2,     10, Cutout::none,          0,  0},
    {"Desktop 1440",      DeviceKind::desktop, 1440, 900,  1,     8,  Cutout::none,          0,  0},
}};

// Ids are matched exactly, so renaming one sends records that stored it to the first entry. Moving
// another finish to the front changes that fallback.
const std::array<DeviceFinish, 8> kFinishes = {{
    {"black",    "Black",    Color(0xFF0B0B0C)},
    {"graphite", "Graphite", Color(0xFF4A4A50)},
    {"silver",   "Silver",   Color(0xFFB8B8C0)},
    {"white",    "White",    Color(0xFFE9E9EC)},
    {"blue",     "Blue",     Color(0xFF3A5A8C)},
    {"green",    "Green",    Color(0xFF3F6B4F)},
    {"gold",     "Gold",     Color(0xFFC9A96E)},
    {"pink",     "Pink",     Color(0xFFD9A3B4)},
}};
// clang-format on

int DeviceSpec::pxW() const { return static_cast<int>(std::lround(width * pixelRatio)); }

// Rounding matters for fractional ratios: 915 points at 2.625 are 2401.875, so 2402 pixels.
int DeviceSpec::pxH() const { return static_cast<int>(std::lround(height * pixelRatio)); }

std::string DeviceSpec::pixels() const { return std::to_string(pxW()) + " × " + std::to_string(pxH()) + " px"; }

std::string DeviceSpec::logical() const { return whole(width) + " × " + whole(height) + " pt"; }

std::string DeviceSpec::density() const {
    // Whole ratios skip the decimals. Others are printed with three and lose their trailing zeros:
    // 2.5 becomes "2.500", then "@2.5x".
    if (pixelRatio == std::round(pixelRatio)) return "@" + whole(pixelRatio) + "x";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", pixelRatio);
    std::string ratio = text;
    while (!ratio.empty() && ratio.back() == '0') ratio.pop_back();
    return "@" + ratio + "x";
}

const DeviceSpec& deviceNamed(std::string_view name) {
    for (const DeviceSpec& device : kDevices) {
        if (device.name == name) return device;
    }
    return kDevices.front();
}

const DeviceFinish& DeviceFinish::named(std::string_view id) {
    for (const DeviceFinish& finish : kFinishes) {
        if (finish.id == id) return finish;
    }
    return kFinishes.front();
}

bool DeviceFinish::isLight() const { return color.computeLuminance() > 0.5; }

// Changes lightness alone, so hue, saturation and alpha carry over from the finish. The offsets
// are not in order of brightness: they follow the positions across the body.
std::array<Color, 5> DeviceFinish::ramp() const {
    const Hsl base = toHsl(color);
    // Scales the offsets from 0.35 for black to 1 for white, so dark bodies get gentler contrast.
    // The "black" finish has lightness 0.045 and a scale of 0.379, so its first shade is at about
    // 0.113.
    const double w = 0.35 + 0.65 * base.lightness;
    const double steps[5] = {0.18, 0.02, -0.10, 0.06, -0.16};
    std::array<Color, 5> shades;
    for (std::size_t i = 0; i < shades.size(); ++i) {
        Hsl shade = base;
        // Both ends can be passed: the first shade of "white" would reach about 1.09, and the last
        // of "black" about -0.016.
        shade.lightness = std::clamp(base.lightness + steps[i] * w, 0.0, 1.0);
        shades[i] = fromHsl(shade);
    }
    return shades;
}

} // namespace corvane
