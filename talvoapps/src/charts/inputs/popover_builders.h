#pragma once

// PopoverBuilders: the popover element, its children floating beside an anchor element over the
// whole screen: on the chosen side (above by default), flipped when there is no room, kept on
// screen, with an optional arrow at the anchor, closed by a tap outside unless told otherwise.
// Commands by id ("open", "close", "toggle"), the reading "open". It takes no space where it is
// written.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/geometry.h"

#include <string>

namespace talvoapps {

class PopoverBuilders {
public:
    PopoverBuilders() = delete;

    static BuiltBuilder buildPopover(const TagDataPtr& record, int index, int siblingCount,
                                     const ChildRenderer& renderChild);
    static void install();

    /// Where the floating box and its arrow go on a screen of `screen` size.
    struct Placement {
        std::string side; ///< the side finally chosen
        toolkit::Offset box;
        toolkit::Rect arrow; ///< empty without an arrow
    };
    static Placement place(toolkit::Size screen, toolkit::Rect anchor, toolkit::Size box, const std::string& side,
                           double gap, bool arrow, toolkit::EdgeInsets safe);
};

} // namespace talvoapps
