#pragma once

// StandInBuilders: the generic builders the tag table binds a name to until the subsystem that
// owns the name installs its real builder (`TagRegistry::rebindBuilder`). They keep a document
// readable meanwhile: a block shows its children, an inline element shows its text.

#include "talvoapps/src/tags/tag_builder.h"

#include <string>

namespace talvoapps {

class StandInBuilders {
public:
    /// No child: an empty box; one child: that child; several: a column aligned to the start.
    static BuiltBuilder block(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
    /// A text span of the record's text and its descendants' texts, in document order.
    static BuiltBuilder inlineText(const TagDataPtr& record, int index, int siblingCount,
                                   const ChildRenderer& renderChild);
    /// An empty element of no size, whatever the children are.
    static BuiltBuilder nothing(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

    /// The children as `block` lays them out.
    static toolkit::WidgetPtr stackChildren(std::vector<toolkit::WidgetPtr> children);
    /// The record's own text (a plain text or a template's source) followed by its descendants'.
    static std::string textOf(const TagData& record);
};

} // namespace talvoapps
