#pragma once

// ComponentPicture: the face of a user tag or saved component wherever it is shown (icon picker,
// palette tiles, the component sheets): a rounded square tinted with the component's colour and its
// icon drawn in that colour.

#include "toolkit/widgets/framework.h"

#include <string_view>

namespace corvane {

/// The square of `iconSize` + padding is sized by its parent; the tint is the colour at 0.2 in a dark
/// IDE and 0.14 in a light one, the icon the colour itself, 18 % towards black when light.
toolkit::WidgetPtr componentPicture(std::string_view icon, std::string_view color, double iconSize, double radius);

} // namespace corvane
