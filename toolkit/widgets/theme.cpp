#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace toolkit {
namespace {

TextStyle sized(Color color, double size, FontWeight weight) {
    TextStyle style;
    style.color = color;
    style.fontSize = size;
    style.fontWeight = weight;
    return style;
}

// sRGB <-> CIE L*a*b* (D65), enough to walk a hue's tones.

double linearOf(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double gammaOf(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;

double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double labFInverse(double f) { return f * f * f > 216.0 / 24389 ? f * f * f : (116 * f - 16) / (24389.0 / 27); }

struct Lch {
    double lightness = 0;
    double chroma = 0;
    double hue = 0; // degrees
};

Lch lchOf(Color color) {
    const double r = linearOf(color.red()), g = linearOf(color.green()), b = linearOf(color.blue());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhiteX), fy = labF(y / kWhiteY), fz = labF(z / kWhiteZ);
    const double l = 116 * fy - 16, a = 500 * (fx - fy), bb = 200 * (fy - fz);
    double hue = std::atan2(bb, a) * 180 / std::numbers::pi;
    if (hue < 0) hue += 360;
    return {l, std::hypot(a, bb), hue};
}

// The linear sRGB channels of an LCh colour; false when one falls outside 0..1.
bool linearRgbOf(const Lch& lch, double rgb[3]) {
    const double radians = lch.hue * std::numbers::pi / 180;
    const double a = lch.chroma * std::cos(radians), b = lch.chroma * std::sin(radians);
    const double fy = (lch.lightness + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double x = kWhiteX * labFInverse(fx), y = kWhiteY * labFInverse(fy), z = kWhiteZ * labFInverse(fz);
    rgb[0] = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
    rgb[1] = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
    rgb[2] = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
    constexpr double slack = 1e-9;
    return std::all_of(rgb, rgb + 3, [](double c) { return c >= -slack && c <= 1 + slack; });
}

Color colorOf(const double rgb[3]) {
    auto channel = [](double linear) { return int(std::lround(std::clamp(gammaOf(linear), 0.0, 1.0) * 255)); };
    return Color::fromARGB(255, channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

// One hue at every tone: the most chroma up to `chroma` that sRGB shows at each tone.
struct Palette {
    double hue = 0;
    double chroma = 0;

    Color at(double tone) const {
        double rgb[3];
        if (linearRgbOf({tone, chroma, hue}, rgb)) return colorOf(rgb);
        double low = 0, high = chroma; // chroma 0 (a grey) is always inside
        for (int i = 0; i < 18; ++i) {
            const double mid = (low + high) / 2;
            (linearRgbOf({tone, mid, hue}, rgb) ? low : high) = mid;
        }
        linearRgbOf({tone, low, hue}, rgb);
        return colorOf(rgb);
    }
};

struct Tones {
    double main, onMain, container, onContainer;
};

void fillRole(const Palette& palette, const Tones& tones, Color& main, Color& onMain, Color& container,
              Color& onContainer) {
    main = palette.at(tones.main);
    onMain = palette.at(tones.onMain);
    container = palette.at(tones.container);
    onContainer = palette.at(tones.onContainer);
}

} // namespace

Color toneOf(Color seed, double tone, double maxChroma) {
    const Lch lch = lchOf(seed);
    return Palette{lch.hue, std::max(0.0, maxChroma)}.at(std::clamp(tone, 0.0, 100.0));
}

ColorScheme ColorScheme::fromSeed(Color seed, Brightness brightness) {
    const Lch lch = lchOf(seed);
    const Palette primary{lch.hue, std::max(lch.chroma, 48.0)};
    const Palette secondary{lch.hue, 16};
    const Palette tertiary{std::fmod(lch.hue + 60, 360), 24};
    const Palette error{30, 80};
    const Palette neutral{lch.hue, 4};
    const Palette neutralVariant{lch.hue, 8};
    const bool dark = brightness == Brightness::dark;
    const Tones accent = dark ? Tones{80, 20, 30, 90} : Tones{40, 100, 90, 10};

    ColorScheme s;
    s.brightness = brightness;
    fillRole(primary, accent, s.primary, s.onPrimary, s.primaryContainer, s.onPrimaryContainer);
    fillRole(secondary, accent, s.secondary, s.onSecondary, s.secondaryContainer, s.onSecondaryContainer);
    fillRole(tertiary, accent, s.tertiary, s.onTertiary, s.tertiaryContainer, s.onTertiaryContainer);
    fillRole(error, accent, s.error, s.onError, s.errorContainer, s.onErrorContainer);
    s.surface = neutral.at(dark ? 6 : 98);
    s.onSurface = neutral.at(dark ? 90 : 10);
    s.surfaceVariant = neutralVariant.at(dark ? 30 : 90);
    s.onSurfaceVariant = neutralVariant.at(dark ? 80 : 30);
    s.surfaceContainerLowest = neutral.at(dark ? 4 : 100);
    s.surfaceContainerLow = neutral.at(dark ? 10 : 96);
    s.surfaceContainer = neutral.at(dark ? 12 : 94);
    s.surfaceContainerHigh = neutral.at(dark ? 17 : 92);
    s.surfaceContainerHighest = neutral.at(dark ? 22 : 90);
    s.inverseSurface = neutral.at(dark ? 90 : 20);
    s.onInverseSurface = neutral.at(dark ? 20 : 95);
    s.inversePrimary = primary.at(dark ? 40 : 80);
    s.outline = neutralVariant.at(dark ? 60 : 50);
    s.outlineVariant = neutralVariant.at(dark ? 30 : 80);
    s.shadow = Color(0xff000000);
    s.scrim = Color(0xff000000);
    return s;
}

TextTheme TextTheme::standard(Color color) {
    TextTheme t;
    t.displayLarge = sized(color, 57, FontWeight::normal);
    t.displayMedium = sized(color, 45, FontWeight::normal);
    t.displaySmall = sized(color, 36, FontWeight::normal);
    t.headlineLarge = sized(color, 32, FontWeight::normal);
    t.headlineMedium = sized(color, 28, FontWeight::normal);
    t.headlineSmall = sized(color, 24, FontWeight::normal);
    t.titleLarge = sized(color, 22, FontWeight::normal);
    t.titleMedium = sized(color, 16, FontWeight::medium);
    t.titleSmall = sized(color, 14, FontWeight::medium);
    t.bodyLarge = sized(color, 16, FontWeight::normal);
    t.bodyMedium = sized(color, 14, FontWeight::normal);
    t.bodySmall = sized(color, 12, FontWeight::normal);
    t.labelLarge = sized(color, 14, FontWeight::medium);
    t.labelMedium = sized(color, 12, FontWeight::medium);
    t.labelSmall = sized(color, 11, FontWeight::medium);
    return t;
}

namespace {

// The scheme seeded from the older themes' indigo, with their single colours in their roles.
struct SingleColours {
    Brightness brightness;
    Color primary, onPrimary, secondary, surface, onSurface, error;
};

ColorScheme schemeAround(const SingleColours& c) {
    ColorScheme s = ColorScheme::fromSeed(Color(0xff3f51b5), c.brightness);
    s.primary = c.primary;
    s.onPrimary = c.onPrimary;
    s.secondary = c.secondary;
    s.surface = c.surface;
    s.onSurface = c.onSurface;
    s.error = c.error;
    return s;
}

} // namespace

ColorScheme ThemeData::lightScheme() {
    static const ColorScheme scheme =
        schemeAround({Brightness::light, Color(0xff3f51b5), Color(0xffffffff), Color(0xff009688), Color(0xffffffff),
                      Color(0xff1c1b1f), Color(0xffb3261e)});
    return scheme;
}

ThemeData ThemeData::light() { return ThemeData{}; }

ThemeData ThemeData::dark() {
    ThemeData d;
    d.brightness = Brightness::dark;
    d.primaryColor = Color(0xff9fa8da);
    d.onPrimaryColor = Color(0xff1a237e);
    d.secondaryColor = Color(0xff80cbc4);
    d.surfaceColor = Color(0xff1e1e1e);
    d.onSurfaceColor = Color(0xffe6e1e5);
    d.backgroundColor = Color(0xff121212);
    d.errorColor = Color(0xfff2b8b5);
    d.dividerColor = Color(0x1fffffff);
    static const ColorScheme scheme = schemeAround({d.brightness, d.primaryColor, d.onPrimaryColor, d.secondaryColor,
                                                    d.surfaceColor, d.onSurfaceColor, d.errorColor});
    d.colorScheme = scheme;
    d.textTheme = TextTheme::standard(d.onSurfaceColor);
    return d;
}

ThemeData ThemeData::fromScheme(const ColorScheme& scheme) {
    ThemeData d;
    d.brightness = scheme.brightness;
    d.primaryColor = scheme.primary;
    d.onPrimaryColor = scheme.onPrimary;
    d.secondaryColor = scheme.secondary;
    d.surfaceColor = scheme.surface;
    d.onSurfaceColor = scheme.onSurface;
    d.backgroundColor = scheme.surface;
    d.errorColor = scheme.error;
    d.dividerColor = scheme.outlineVariant;
    d.colorScheme = scheme;
    d.textTheme = TextTheme::standard(scheme.onSurface);
    return d;
}

ThemeData ThemeData::fromSeed(Color seed, Brightness brightness) {
    return fromScheme(ColorScheme::fromSeed(seed, brightness));
}

const ThemeData& Theme::of(BuildContext& context) {
    static const ThemeData fallback = ThemeData::light();
    const auto* scope = context.dependOnInheritedWidgetOfExactType<Theme>();
    return scope ? scope->data : fallback;
}

bool Theme::updateShouldNotify(const InheritedWidget& oldWidget) const {
    return !(static_cast<const Theme&>(oldWidget).data == data);
}

} // namespace toolkit
