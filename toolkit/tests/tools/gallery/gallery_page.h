#pragma once

// The gallery's page: every section under one theme, in a Navigator (so dialogs, menus and hero
// flights work), on one scrolling page.

#include "toolkit/widgets/framework.h"

namespace toolkit {
struct ThemeData;
}

namespace toolkit::gallery {

WidgetPtr page(const ThemeData& theme);

/// The key of the page's column of sections: its height is the height of the whole page less
/// kPagePadding above and below.
const KeyPtr& contentKey();
inline constexpr double kPagePadding = 24;

} // namespace toolkit::gallery
