#pragma once

// The column and line-alignment routines that the box family, root and main builders share with
// the column and wrap builders: the chunked column of a very long list, the column's
// cross-alignment reading, the line alignment of an element's content, and the column that lays
// flexible children out at their natural size where the height is unbounded. Every box-family
// caller goes through these, so they can be pointed at the column area's own routines in one
// place.

#include "toolkit/widgets/flex.h"

#include <string_view>
#include <vector>

namespace talvoapps::BoxShared {

/// The style's tokens: the runs between blanks (views into `style`).
std::vector<std::string_view> tokens(std::string_view style);

/// Children in slices of 20, each an ordinary column behind a repaint boundary, in one column.
toolkit::WidgetPtr chunkedColumn(toolkit::WidgetList children,
                                 toolkit::CrossAxisAlignment crossAxis = toolkit::CrossAxisAlignment::center);

/// The cross alignment a style names with "items-…" (substring tests) or "align-…" tokens.
toolkit::CrossAxisAlignment parseColumnCrossAxis(std::string_view style,
                                                 toolkit::CrossAxisAlignment fallback = toolkit::CrossAxisAlignment::center);

/// Start, centre or end for the lines of an element's content ("center", "items-…", "align-…";
/// the last deciding token wins).
toolkit::CrossAxisAlignment lineAlign(std::string_view style);

/// A vertical flex with the given settings; flexible children take their natural size where the
/// height is unbounded.
toolkit::WidgetPtr softFlexColumn(toolkit::ColumnArgs args);

} // namespace talvoapps::BoxShared
