/*
 * Makes the two fixed palettes from the colour list, each on first use and then kept, and mixes
 * two palettes into a new one.
 */
#include "corvane/ui/kit/talvo_colors.h"

namespace corvane {

namespace {

TalvoColors palette(toolkit::Brightness brightness) {
    const bool isDark = brightness == toolkit::Brightness::dark;
    TalvoColors c;
    c.brightness = brightness;
    c.lightness = isDark ? 0.0 : 1.0;
// For `bg` this picks 0xFF1B1C1E when dark and 0xFFF4F5F7 when light.
#define CORVANE_TALVO_PICK(name, dark, light) c.name = toolkit::Color(isDark ? (dark) : (light));
    CORVANE_TALVO_COLORS(CORVANE_TALVO_PICK)
#undef CORVANE_TALVO_PICK
    return c;
}

} // namespace

const TalvoColors& TalvoColors::dark() {
    static const TalvoColors colors = palette(toolkit::Brightness::dark);
    return colors;
}

const TalvoColors& TalvoColors::light() {
    static const TalvoColors colors = palette(toolkit::Brightness::light);
    return colors;
}

TalvoColors TalvoColors::lerp(const TalvoColors& a, const TalvoColors& b, double t) {
    TalvoColors c;
    c.brightness = t < 0.5 ? a.brightness : b.brightness;
    // `t` is used as given, without clamping: from dark to light, 0.25 gives a lightness of 0.25,
    // while the brightness is still dark.
    c.lightness = a.lightness + (b.lightness - a.lightness) * t;
#define CORVANE_TALVO_MIX(name, dark, light) c.name = toolkit::Color::lerp(a.name, b.name, t);
    CORVANE_TALVO_COLORS(CORVANE_TALVO_MIX)
#undef CORVANE_TALVO_MIX
    return c;
}

} // namespace corvane
