#include "corvane/ui/talvo_colors.h"

namespace corvane {

const TalvoColors& TalvoColors::dark() {
    static const TalvoColors palette = [] {
        TalvoColors c;
        c.brightness = toolkit::Brightness::dark;
        c.lightness = 0.0;
#define CORVANE_TALVO_DARK(name, dark, light) c.name = toolkit::Color(dark);
        CORVANE_TALVO_COLORS(CORVANE_TALVO_DARK)
#undef CORVANE_TALVO_DARK
        return c;
    }();
    return palette;
}

const TalvoColors& TalvoColors::light() {
    static const TalvoColors palette = [] {
        TalvoColors c;
        c.brightness = toolkit::Brightness::light;
        c.lightness = 1.0;
#define CORVANE_TALVO_LIGHT(name, dark, light) c.name = toolkit::Color(light);
        CORVANE_TALVO_COLORS(CORVANE_TALVO_LIGHT)
#undef CORVANE_TALVO_LIGHT
        return c;
    }();
    return palette;
}

TalvoColors TalvoColors::lerp(const TalvoColors& a, const TalvoColors& b, double t) {
    TalvoColors c;
    c.brightness = t < 0.5 ? a.brightness : b.brightness;
    c.lightness = a.lightness + (b.lightness - a.lightness) * t;
#define CORVANE_TALVO_MIX(name, dark, light) c.name = toolkit::Color::lerp(a.name, b.name, t);
    CORVANE_TALVO_COLORS(CORVANE_TALVO_MIX)
#undef CORVANE_TALVO_MIX
    return c;
}

} // namespace corvane
