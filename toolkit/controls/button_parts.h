#pragma once

// The body shared by every button kind: a style resolved by state (own style, then the
// ButtonTheme's, then the kind's defaults) painted as a surface under an InkWell.

#include "toolkit/controls/buttons.h"

#include <memory>
#include <string>

namespace toolkit {

/// What one button is made of.
struct ButtonSpec {
    ButtonStyle own;
    ButtonStyle themed;
    std::shared_ptr<const ButtonStyle> defaults;
    WidgetPtr icon;  ///< before the label, or alone
    WidgetPtr label; ///< none: an icon-only button
};

/// The values of a button's style for one set of states.
struct ResolvedButtonStyle {
    TextStyle textStyle;
    Color background{0};
    Color foreground{0};
    Color iconColor{0};
    Color shadow{0};
    double elevation = 0;
    EdgeInsets padding;
    Size minimumSize{0, 0};
    BorderSide side = BorderSide::none();
    RoundedShape shape;
    double iconSize = 18;
    double iconSpacing = 8;
    Alignment alignment = Alignment::center();
};

ResolvedButtonStyle resolveButtonStyle(const ButtonSpec& spec, WidgetStates states);

/// The button: `interaction` (callbacks, focus, the owner's states) with the look of `spec`.
WidgetPtr buttonWell(std::shared_ptr<const ButtonSpec> spec, InkWellArgs interaction);

/// `button` with a tooltip of `message`; the button alone when the message is empty.
WidgetPtr withTooltip(WidgetPtr button, const std::string& message);

/// `icon` in `color` at `size`.
WidgetPtr styledIcon(const WidgetPtr& icon, Color color, double size);

/// The defaults of `kind` under `theme`, made once per theme.
std::shared_ptr<const ButtonStyle> cachedDefaults(ButtonKind kind, const ThemeData& theme);

} // namespace toolkit
