#pragma once

// ComponentPicture: the face of a user tag or saved component wherever it is shown (icon picker,
// palette tiles, the component sheets): a rounded square tinted with the component's colour and its
// icon drawn in that colour; and the look of the user-tag screens' pop-up menus.

#include "toolkit/overlay/menus.h"
#include "toolkit/widgets/framework.h"

#include <string_view>

namespace corvane {

/// The square of `iconSize` + padding is sized by its parent; the tint is the colour at 0.2 in a dark
/// IDE and 0.14 in a light one, the icon the colour itself, 18 % towards black when light.
toolkit::WidgetPtr componentPicture(std::string_view icon, std::string_view color, double iconSize, double radius);

/// Every pop-up menu of the user-tag screens: the palette's popover colour on a one-pixel border of
/// its border colour, corners of 8 and the shadow of elevation 6 in its shade colour.
toolkit::MenuThemeData componentMenuStyle();

} // namespace corvane
