#pragma once

// The gallery's page: every section under one theme, in a Navigator (so dialogs, menus and hero
// flights work), on one scrolling page.

#include "toolkit/widgets/framework.h"

namespace toolkit {
class HeadlessHost;
struct ThemeData;
} // namespace toolkit

namespace toolkit::gallery {

WidgetPtr page(const ThemeData& theme);

/// The key of the page's column of sections: its height is the height of the whole page less
/// kPagePadding above and below.
const KeyPtr& contentKey();
inline constexpr double kPagePadding = 24;

/// Shows the page in `host` at its width and, when `fullHeight`, grows the host to the page's whole
/// height (laid out once to find it) before the frame is painted.
void showPage(HeadlessHost& host, const ThemeData& theme, bool fullHeight);

} // namespace toolkit::gallery
