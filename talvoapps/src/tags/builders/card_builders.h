#pragma once

// The surface and placeholder tags: "card" (a styled surface holding a column), "badge" (a count
// pill or dot over the first child's top-right corner), "tooltip", "skeleton"/"shimmer"/
// "placeholder" (grey shapes under a sweeping light band), "empty-state"/"empty" and
// "blockquote"/"quote".

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"

#include <string>
#include <string_view>

namespace talvoapps::LayoutBuilders {

/// The most lines a skeleton draws; larger `lines` values are cut to it so that a stray number
/// cannot build thousands of bars.
inline constexpr int kSkeletonMaxLines = 100;

/// A surface stacking its children in a column. A card whose style is not reactive builds its
/// own style container from its attributes and the theme's card colour; a reactive one is a
/// plain card surface that the document build styles.
BuiltBuilder buildCard(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The first child with a count pill (or, without `count`, a dot) over its top-right corner; a
/// numeric zero count hides the mark unless `show-zero` is on.
BuiltBuilder buildBadge(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The first child, showing `message` on hover or long press.
BuiltBuilder buildTooltip(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A bar, several text-like lines or a circle in the placeholder grey, with a light band
/// sweeping across every 1.5 s. The children are never shown.
BuiltBuilder buildSkeleton(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A centred block: a large icon, an optional title and subtitle, then the children.
BuiltBuilder buildEmptyState(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The children set off by a coloured bar on the left, a faint background and italic text.
BuiltBuilder buildBlockquote(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// Whether a card's style refers to variables ("$") or readings ("#id."): then the document
/// build applies it, resolved, round the card instead of the card styling itself.
bool cardStyleIsReactive(std::string_view style);

/// The style text a non-reactive card builds its container from, before the tag defaults are
/// merged in: a background token from `cardColor` ("bg-#RRGGBBAA") when no token sets one,
/// the tokens the attributes ask for, then the author's style.
std::string plainCardStyle(const TagData& record, toolkit::Color cardColor);

void installCardBuilders();

} // namespace talvoapps::LayoutBuilders
