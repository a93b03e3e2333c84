#pragma once

// The layering tags: "stack" (children drawn over each other, each layer placed by its own
// `top-N`/`left-N`/`inset-0`/`align-*` tokens, optionally bleeding up under the area above it)
// and "center" (its content centred on one or both axes).

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/alignment.h"

#include <optional>
#include <string_view>
#include <vector>

namespace talvoapps::LayoutBuilders {

/// Where a stack puts one layer: either offsets from the stack's edges (any may be absent) or an
/// alignment along one edge, never both.
struct StackPlacement {
    std::optional<toolkit::Alignment> align; ///< x and y each −1, 0 or 1
    std::optional<double> bottom;            ///< logical pixels
    std::optional<double> left;
    std::optional<double> right;
    std::optional<double> top;

    friend bool operator==(const StackPlacement&, const StackPlacement&) = default;
};

/// Layers over each other, clipped unless `clip` is "false". Reads only the record.
BuiltBuilder buildStack(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// Its content centred on the axes `vertical`/`horizontal` name (both when neither is given); a
/// lone vertically centring center under an unbounded height is at least the screen's height.
BuiltBuilder buildCenter(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// A layer's placement from its style ("_stackStyle" when the stack kept the authored style
/// there); none for a "fixed" layer or one whose tokens place nothing.
std::optional<StackPlacement> stackPlace(const TagDataPtr& child);
/// Whether any record in the list, at any depth, has a `parallax` attribute with a value.
bool hasParallax(const std::vector<TagDataPtr>& children);
/// Whether the token is "align-…" with a part naming a side (top, bottom, left, right, start, end).
bool isPlacementAlign(std::string_view token);

/// The stack record whose edge-aligned children (those without `w-`/`h-` tokens) have their
/// placing `align-*` tokens taken out of their style, the authored style kept under
/// "_stackStyle", so that a layer is not aligned a second time by its own style. Copies; the
/// record itself when nothing changes. The document build calls this before building a stack's
/// children; `buildStack` applies it itself when it was not done.
TagDataPtr withStackPlacements(const TagDataPtr& record);

void installStackBuilders();

} // namespace talvoapps::LayoutBuilders
