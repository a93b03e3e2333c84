/*
 * Paints a coloured square with one letter, both derived from a name. build() hashes the name to a
 * hue, converts that to RGB, darkens it for the far end of the gradient and scales the corner and
 * the letter with the size. Nothing is stored, so equal names get equal colours.
 */
#include "corvane/ui/kit/app_monogram.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "toolkit/painting/shader.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/text.h"

#include <glib.h>

#include <cmath>

namespace corvane {

namespace {

// Expects a hue from 0 up to 360, which hueOf() provides. For hue 120 at 0.55 and 0.52, c is
// 0.528, x is 0 and m is 0.256, giving red 65, green 200, blue 65.
toolkit::Color fromHsl(double hue, double saturation, double lightness) {
    const double c = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double h = hue / 60.0;
    const double x = c * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1) r = c, g = x;
    else if (h < 2) r = x, g = c;
    else if (h < 3) g = c, b = x;
    else if (h < 4) g = x, b = c;
    else if (h < 5) r = x, b = c;
    else r = c, b = x;
    const double m = lightness - c / 2;
    auto channel = [m](double v) { return static_cast<int>(std::lround((v + m) * 255)); };
    return toolkit::Color::fromARGB(255, channel(r), channel(g), channel(b));
}

} // namespace

AppMonogram::~AppMonogram() = default;

// "Ab" gives 65 × 31 + 98 = 2113, and 2113 modulo 360 is 313. An empty name gives 0.
int AppMonogram::hueOf(std::string_view name) {
    unsigned h = 0;
    for (char16_t unit : base::toUtf16(name)) h = (h * 31 + unit) & 0xFFFF;
    return static_cast<int>(h % 360);
}

toolkit::Color AppMonogram::hueFor(std::string_view name) { return fromHsl(hueOf(name), 0.55, 0.52); }

std::string AppMonogram::letterOf(std::string_view name) {
    const std::u16string units = base::toUtf16(base::trimAscii(name));
    if (units.empty()) return "?";
    char16_t first = units.front();
    // A lone surrogate cannot be upper-cased or shown on its own: keep the whole pair.
    if (first >= 0xD800 && first <= 0xDBFF && units.size() > 1) return base::fromUtf16(units.substr(0, 2));
    // The upper-case form is used only if it fits one UTF-16 unit; otherwise the original
    // character stays, as the cast would cut it short.
    const gunichar upper = g_unichar_toupper(first);
    return base::fromUtf16(std::u16string(1, static_cast<char16_t>(upper <= 0xFFFF ? upper : first)));
}

toolkit::WidgetPtr AppMonogram::build(toolkit::BuildContext&) const {
    const double size = args.size;
    const toolkit::Color hue = hueFor(args.name);
    // Goes 28 % of the way to opaque black, so a channel of 200 falls to 144 while alpha stays
    // full.
    const toolkit::Color shaded = toolkit::Color::lerp(hue, toolkit::Color(0xFF000000), 0.28);
    toolkit::BoxDecoration decoration{
        .gradient = std::make_shared<toolkit::LinearGradient>(
            toolkit::Alignment::topLeft(), toolkit::Alignment::bottomRight(), std::vector<toolkit::Color>{hue, shaded}),
        .borderRadius = toolkit::BorderRadius::circular(0.26 * size),
    };
    return toolkit::Container::make({
        .decoration = decoration,
        .width = size,
        .height = size,
        .child = toolkit::Center::make({.child = toolkit::Text::make({
                                            .text = letterOf(args.name),
                                            .style = {.color = toolkit::Color(0xFFFFFFFF),
                                                      .fontSize = 0.5 * size,
                                                      .fontWeight = toolkit::FontWeight::w800,
                                                      .height = 1.0},
                                            .maxLines = 1,
                                        })}),
    });
}

} // namespace corvane
