#pragma once

// The shape every tag builder has: given one record, its place among its siblings and the child
// renderer, a builder answers a function that makes the element from the element's built children.
// Builders build their children (and any record they make themselves) through the child renderer.

#include "talvoapps/src/controls/records/tag_data.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <vector>

namespace talvoapps {

/// Makes the element from its built children.
using BuiltBuilder = std::function<toolkit::WidgetPtr(std::vector<toolkit::WidgetPtr> children)>;

/// A built builder that never reads some of the children it is given: the record's children
/// in `unread`, when it is given one built child per child of the record (`childCount`). The
/// build may hand it null in their place.
struct SparseBuiltBuilder {
    std::vector<const TagData*> unread;
    std::size_t childCount = 0;
    BuiltBuilder build;
    toolkit::WidgetPtr operator()(std::vector<toolkit::WidgetPtr> children) const { return build(std::move(children)); }
};

/// Builds one record into its element: (record, index among siblings, sibling count).
using ChildRenderer = std::function<toolkit::WidgetPtr(const TagDataPtr& record, int index, int siblingCount)>;

/// A tag builder. Builders that need no child renderer ignore the last argument.
using TagBuilder = std::function<BuiltBuilder(const TagDataPtr& record, int index, int siblingCount,
                                              const ChildRenderer& renderChild)>;

} // namespace talvoapps
