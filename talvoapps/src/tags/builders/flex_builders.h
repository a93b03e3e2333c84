#pragma once

// The linear layout tags: "row" (a soft row that shrinks overflowing children, cuts the
// neighbours of an angled divider diagonally and can scroll), "column" (a soft column, split
// into repaint chunks when long) and "flex" (its first children as the cells of a one-row
// table sized by `column_widths`), with the column routines the box family builder shares.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/rendering/render_flex.h"

#include <string_view>
#include <vector>

namespace talvoapps::LayoutBuilders {

/// Children side by side; see the row's attributes `scroll`, `spacing`, `align`, `cross` and
/// its children's `flex`, `shrink` and `angle`. Reads only the record.
BuiltBuilder buildRow(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// Children stacked vertically, aligned by the style's `items-*`/`align-*`, `justify-*` and
/// `gap-N` tokens. Reads only the record.
BuiltBuilder buildColumn(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// The first `columns` children as the cells of a one-row table. Renders its cells itself
/// through `renderChild`; the built children it is handed are not used.
BuiltBuilder buildFlex(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// The cross alignment of a column's style: "items-center", "items-end", "items-start",
/// "items-stretch" anywhere in the text (in that order, prefixes not stripped), else the first
/// "align-*" token with a horizontal side, else `fallback`.
toolkit::CrossAxisAlignment
parseColumnCrossAxis(std::string_view style,
                     toolkit::CrossAxisAlignment fallback = toolkit::CrossAxisAlignment::center);
/// A column of columns of at most 20 controls, each in its own repaint boundary.
toolkit::WidgetPtr chunkedColumn(const std::vector<toolkit::WidgetPtr>& children,
                                 toolkit::CrossAxisAlignment crossAxis = toolkit::CrossAxisAlignment::center);
/// Columns above this many children become chunked columns.
inline constexpr int kChunkedColumnThreshold = 40;
inline constexpr int kColumnChunk = 20;

/// The record whose children a stretching column marks "_stretched" (so that a box fills the
/// column's width): a "column" whose cross alignment is stretch and which has more than one
/// child. Any other record comes back unchanged. Marks are written into copies.
TagDataPtr withStretchedChildren(const TagDataPtr& record);

void installFlexBuilders();

} // namespace talvoapps::LayoutBuilders
