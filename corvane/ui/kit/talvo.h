#pragma once

// Talvo: the IDE's one place to read its look. The palette on screen (`colors`, written only by
// the appearance fade), one accessor per palette colour, the card and input shapes, and `theme`,
// the toolkit theme and control-family themes made from the palette of the moment. Nothing is
// cached: every call reads the palette again, so a fade frame's mixture reaches every control.

#include "corvane/ui/kit/talvo_colors.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/card.h"
#include "toolkit/controls/checkbox.h"
#include "toolkit/controls/divider.h"
#include "toolkit/controls/input_decorator.h"
#include "toolkit/widgets/theme.h"

#include <string>

namespace toolkit {
struct MenuThemeData;
}

namespace corvane {

/// What the IDE's dialogs and snack bars take from the theme (the toolkit's own have no family theme).
struct TalvoSurfaceStyle {
    toolkit::Color background;
    toolkit::BorderSide side = toolkit::BorderSide::none();
    double radius = 0;
    toolkit::TextStyle text;
};

/// The whole look of the IDE for one palette.
struct TalvoTheme {
    toolkit::ThemeData data;
    toolkit::ButtonThemeData buttons;
    toolkit::CardThemeData cards;
    toolkit::InputDecorationThemeData fields;
    toolkit::CheckboxThemeData checkbox;
    toolkit::DividerThemeData dividers;
    TalvoSurfaceStyle menus;
    TalvoSurfaceStyle tooltips;
    TalvoSurfaceStyle dialogs;
    toolkit::TextStyle dialogTitle;
    TalvoSurfaceStyle snackBars;
    toolkit::Color progress;
    toolkit::Color progressTrack;
    toolkit::Color hint; ///< the hint colour of fields
};

class Talvo {
public:
    Talvo() = delete;

    /// The palette on screen: the dark palette until the appearance wrapper first runs.
    static const TalvoColors& colors();
    /// Only the appearance wrapper writes it (and tests).
    static void setColors(const TalvoColors& colors);

#define CORVANE_TALVO_ACCESSOR(name, dark, light)                                                                      \
    static toolkit::Color name() { return colors().name; }
    CORVANE_TALVO_COLORS(CORVANE_TALVO_ACCESSOR)
#undef CORVANE_TALVO_ACCESSOR

    static bool isDark() { return colors().brightness == toolkit::Brightness::dark; }

    /// Corners of 8 and a one-pixel side in `border`.
    static toolkit::RoundedShape cardShape();
    static toolkit::BorderSide cardSide();
    /// An outline of corner radius 6 and one pixel in `color`.
    static toolkit::InputBorder inputBorder(toolkit::Color color);
    /// The decoration of an IDE field: dense, filled, with the theme's label, help and hint styles.
    static toolkit::InputDecoration fieldDecoration(std::string label = {});

    /// The theme of the current palette.
    static TalvoTheme theme();
    /// The menus' colours and text size in `theme`.
    static toolkit::MenuThemeData menus(const TalvoTheme& theme);
    /// `child` under the theme and every control-family theme of `theme()`.
    static toolkit::WidgetPtr themed(toolkit::WidgetPtr child);
    static toolkit::WidgetPtr themed(const TalvoTheme& theme, toolkit::WidgetPtr child);

private:
    static TalvoTheme make(const TalvoColors& colors);
};

} // namespace corvane
