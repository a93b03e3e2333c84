#pragma once

// Small helpers the box family, root and main builders share: the style's tokens as views, and
// the soft column (SoftFlexColumn) made from column settings.

#include "toolkit/widgets/flex.h"

#include <string_view>
#include <vector>

namespace talvoapps::BoxShared {

/// The style's tokens: the runs between blanks (views into `style`).
std::vector<std::string_view> tokens(std::string_view style);

/// A vertical SoftFlexColumn with the given settings: flexible children take their natural size
/// where the height is unbounded.
toolkit::WidgetPtr softFlexColumn(toolkit::ColumnArgs args);

} // namespace talvoapps::BoxShared
