#pragma once

// The list tags: "ul" and "ol" put a marker ("•", or "1.", "2.", …) in a fixed column before
// every built child; "li" flows its text and inline parts on one line. No attribute is read:
// numbering starts at 1 and there is no marker type.

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::LayoutBuilders {

enum class ListKind { unordered, ordered };

/// The marker of child `index` (0-based) and the width of the marker column (logical pixels).
std::string listMarker(ListKind kind, int index);
double listMarkerWidth(ListKind kind);

BuiltBuilder buildList(ListKind kind);
BuiltBuilder buildListItem(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

void installListBuilders();

} // namespace talvoapps::LayoutBuilders
