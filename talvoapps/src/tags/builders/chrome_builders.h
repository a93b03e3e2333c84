#pragma once

// The chrome tags of a screen and two packaging tags: "app-bar", the side drawers
// ("drawer-left"/"drawer", "drawer-right") and "drawer-header"; "fullscreen", a screen-sized
// viewer that can scroll and be dragged elastically; "sticky", a section header for a scrolling
// page; and "navigate", which shows its first child (the element run time moves the page).

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps::LayoutBuilders {

/// The screen's top bar; the built children are its actions. The control has a preferred size
/// (PreferredSizeControl) of infinite width by the toolbar height.
BuiltBuilder buildAppBar(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The colour words of a style's background tokens, prefixes kept ("dark:bg-gray-900" gives
/// "dark:gray-900"); none when the style has none.
std::optional<std::string> appBarBgFromStyle(std::optional<std::string_view> style);
/// The style without its background tokens, joined by single blanks.
std::string appBarStyleWithoutBg(std::string_view style);

/// "drawer-left" and "drawer": a side panel of the built children; "mode" "slide" makes it
/// transparent with square corners.
BuiltBuilder buildDrawerLeft(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildDrawerRight(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The first built child, or an empty box.
BuiltBuilder buildDrawerHeader(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A drawer's background: its "bg-color" or "background-color" (either spelling), else grey 900 in a
/// dark theme and grey 100 in a light one.
toolkit::Color drawerBgColor(const TagAttributes& attributes, toolkit::BuildContext& context);

/// The content in a box of exactly the screen's size; "scroll" "true" scrolls it vertically and
/// "bounce" lets it be dragged elastically.
BuiltBuilder buildFullscreen(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// A StickyHeader of the children before the first nested sticky (the header) and the rest.
BuiltBuilder buildSticky(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
BuiltBuilder buildNavigate(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Picture height of an app bar's title image, logical pixels.
inline constexpr double kTitleImageHeight = 34;
/// Scroll distance of a title reveal that gives no number, logical pixels.
inline constexpr double kDefaultRevealDistance = 160;

void installChromeBuilders();

} // namespace talvoapps::LayoutBuilders
