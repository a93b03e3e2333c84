#pragma once

// What the scaffolding builders share among their files: number and text readers of attributes,
// the lookup of an element state by selector, the screen's scroll reset and the contents that
// the tab bar and the rail assemble alike. Not for use outside the compound builders.

#include "talvoapps/src/controls/records/tag_builder.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/widgets/widget.h"

#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TalvoWidgetState;

namespace CompoundShared {

/// The attribute read as a decimal number; none when missing or not one.
std::optional<double> number(const TagAttributes& attributes, std::string_view name);
/// The attribute read as a whole number; none when missing or not one.
std::optional<long long> integer(const TagAttributes& attributes, std::string_view name);

/// The element state that a selector ("#main") names: through the page contexts from the newest
/// to the oldest, then "context_0"; only states still shown. Null when none.
TalvoWidgetState* targetState(std::string_view selector);

/// Scrolls the enclosing screen back to the top (nothing without one).
void resetEnclosingScreenScroll(toolkit::BuildContext& context);

/// Whether a built child is a sliver content, directly or inside an element view.
bool isSliverContent(const toolkit::WidgetPtr& child);

/// The tab bar's scrolling forms of a content: the slivers of section contents with the bottom
/// navigation padding after them, else a padded scrolling column.
toolkit::WidgetPtr scrollingContent(const toolkit::WidgetList& children);
/// A fetched view installed by its swap mode ("outer" as it is).
toolkit::WidgetPtr installedContent(const toolkit::WidgetPtr& view, std::string_view swap);
/// Wraps a fetched text in a root element, parses it and renders its first record.
toolkit::WidgetPtr processHtml(std::string_view markup, const ChildRenderer& renderChild);

/// Whether a style token sets a background: "bg-" and more, after any condition prefixes
/// ("dark:", "md:hover:", each a lower-case letter, then letters, digits or "-", then ":").
bool isBackgroundToken(std::string_view token);

/// The tag data of a bar for the markup peek.
TagDataPtr peekData(std::string_view tag, const TagAttributes& attributes, const std::vector<TagDataPtr>& children);

} // namespace CompoundShared

} // namespace talvoapps
