/*
 * Keeps the colour list in one macro, and each place that needs a step for every colour expands it
 * with its own X. Here that makes the fields; the palettes and `lerp` fill them the same way, and
 * `Talvo` gets an accessor for each. A colour added to the list therefore reaches all of these at
 * once, while `kColorCount` is a separate number to change by hand. The finished palettes are
 * mixed by `lerp`, stored by `Talvo::setColors` and compared with `==` to decide whether a theme
 * can be used again.
 */
#pragma once

// TalvoColors: the IDE's two fixed palettes, dark and light, of 37 named colours each plus a
// brightness and a lightness (0 dark, 1 light). The appearance fade mixes them with `lerp`; the
// palette on screen is `Talvo::colors()` (talvo.h).

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/media_query.h"

namespace corvane {

// The 37 colours in their order: name, dark value, light value.
#define CORVANE_TALVO_COLORS(X)                                                                                        \
    X(bg, 0xFF1B1C1E, 0xFFF4F5F7)                                                                                      \
    X(surface, 0xFF232427, 0xFFFFFFFF)                                                                                 \
    X(surfaceAlt, 0xFF1D1F21, 0xFFF9FAFB)                                                                              \
    X(raised, 0xFF2A2D2E, 0xFFE9EBEE)                                                                                  \
    X(border, 0xFF3C3C3C, 0xFFDADDE1)                                                                                  \
    X(borderStrong, 0xFF4A4A4A, 0xFFC3C7CD)                                                                            \
    X(text, 0xFFE4E4E4, 0xFF1F2328)                                                                                    \
    X(strong, 0xFFFFFFFF, 0xFF0D1117)                                                                                  \
    X(textMuted, 0xFF9A9FA5, 0xFF5B626B)                                                                               \
    X(textFaint, 0xFF6B7075, 0xFF8B9098)                                                                               \
    X(accent, 0xFF0078D4, 0xFF0078D4)                                                                                  \
    X(accentSoft, 0xFF4FC3F7, 0xFF0969DA)                                                                              \
    X(ok, 0xFF3FB950, 0xFF1A7F37)                                                                                      \
    X(warn, 0xFFD29922, 0xFF9A6700)                                                                                    \
    X(danger, 0xFFF07178, 0xFFCF222E)                                                                                  \
    X(pro, 0xFF1FD4C4, 0xFF0B9488)                                                                                     \
    X(navBg, 0xFF252526, 0xFFECEDF0)                                                                                   \
    X(navHover, 0xFF2A2D2E, 0xFFE1E3E7)                                                                                \
    X(navActive, 0xFF37373D, 0xFFD5D8DE)                                                                               \
    X(navText, 0xFFCCCCCC, 0xFF2B2F35)                                                                                 \
    X(navMuted, 0xFF858585, 0xFF6B717A)                                                                                \
    X(popover, 0xFF2A2B2E, 0xFFFFFFFF)                                                                                 \
    X(glass, 0xCC0E0F11, 0xD9FFFFFF)                                                                                   \
    X(hairline, 0x22FFFFFF, 0x1A000000)                                                                                \
    X(hairlineStrong, 0x33FFFFFF, 0x24000000)                                                                          \
    X(shade, 0x66000000, 0x26000000)                                                                                   \
    X(synTagOpen, 0xFF6CCF7A, 0xFF1A7F37)                                                                              \
    X(synTagClose, 0xFF2F913D, 0xFF6FAF7C)                                                                             \
    X(synPunct, 0xFF2F8A3C, 0xFF6AA675)                                                                                \
    X(synStyleName, 0xFFA16207, 0xFFC98A2E)                                                                            \
    X(synStyleValue, 0xFFFACC15, 0xFF9A5B00)                                                                           \
    X(synActionName, 0xFF178F86, 0xFF4FAFA6)                                                                           \
    X(synActionValue, 0xFF1FD4C4, 0xFF0B7A72)                                                                          \
    X(synAttrName, 0xFF2E8FCF, 0xFF5C8FC4)                                                                             \
    X(synAttrValue, 0xFF4FC3F7, 0xFF0550AE)                                                                            \
    X(synText, 0xFFC9CCD1, 0xFF3B4048)                                                                                 \
    X(caretPlain, 0xFFD0D3D8, 0xFF7C828B)

// A plain value: copies are independent, and a mixture is just another `TalvoColors`. The colours
// carry their opacity in the top byte. `glass`, `hairline`, `hairlineStrong` and `shade` have less
// than FF there in both palettes, so what lies beneath them shows through; the other colours are
// opaque.
struct TalvoColors {
    // Has two values only, so in a mixture it jumps at the halfway point. The defaults of this
    // field and the next match the dark palette, but a default-made object has none of that
    // palette's colours; start from `dark()` or `light()` for a full set.
    toolkit::Brightness brightness = toolkit::Brightness::dark;
    // Moves evenly where the brightness jumps: from light to dark at `t` 0.3 it is 1 + (0 - 1) *
    // 0.3 = 0.7, with the brightness still light.
    double lightness = 0.0; ///< 0 in the dark palette, 1 in the light one
// Uses only the name and drops both values, so each line of the list becomes one field. The name
// also becomes a `Talvo` accessor, so it must be a valid identifier that clashes with no other
// member there.
#define CORVANE_TALVO_FIELD(name, dark, light) toolkit::Color name;
    CORVANE_TALVO_COLORS(CORVANE_TALVO_FIELD)
#undef CORVANE_TALVO_FIELD

    static constexpr int kColorCount = 37;

    /// The two constant palettes; the fade's target test compares their addresses.
    static const TalvoColors& dark();
    // Like `dark()`, returns a reference to a single object that lives until the program ends, so
    // its address is the same on each call. A copy equals it under `==` but has another address;
    // keep the reference where the address is what counts.
    static const TalvoColors& light();

    /// `a` mixed toward `b` by `t`: every colour channel by channel, the lightness likewise, and
    /// the brightness `a`'s below one half and `b`'s from there on.
    static TalvoColors lerp(const TalvoColors& a, const TalvoColors& b, double t);

    // Compares the brightness, the lightness and each colour, including any added to the list
    // later. The lightness is compared exactly, so two fade frames at 0.40 and 0.41 are different
    // palettes even if their colours round to the same values, and `Talvo::theme` makes a new
    // theme for each.
    friend bool operator==(const TalvoColors&, const TalvoColors&) = default;
};

} // namespace corvane
