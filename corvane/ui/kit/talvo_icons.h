#pragma once

// Material symbols for the IDE's chrome, named as the design names them: "arrow_back" (filled
// rounded), "storefront_outlined", "grid_view_rounded".

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget.h"

#include <string_view>

namespace corvane {

toolkit::WidgetPtr talvoIcon(std::string_view name, double size, toolkit::Color color, toolkit::KeyPtr key = nullptr);
/// Whether the symbol fonts draw `name` (as `talvoIcon` reads it): an unknown name is drawn as the
/// question-mark symbol.
bool talvoIconKnown(std::string_view name);

} // namespace corvane
