#pragma once

// LayoutBuilders: the builders of the layout tags, in the tag builder's shape. `install` binds
// the ones built so far in the tag table, over the table's stand-ins.

#include "talvoapps/src/tags/tag_builder.h"

#include "toolkit/foundation/color.h"

#include <optional>
#include <string_view>

namespace talvoapps {

class LayoutBuilders {
public:
    static void install();

    /// "progress-bar", "progress": a horizontal bar, determinate when `value` is a number.
    static BuiltBuilder buildProgressBar(const TagDataPtr& record, int index, int siblingCount,
                                         const ChildRenderer& renderChild);
    /// "progress-ring", "circular-progress": a ring that animates to each new value.
    static BuiltBuilder buildProgressRing(const TagDataPtr& record, int index, int siblingCount,
                                          const ChildRenderer& renderChild);
    /// "indicator": a spinner, bar, text or the element's own children, by `type`.
    static BuiltBuilder buildIndicator(const TagDataPtr& record, int index, int siblingCount,
                                       const ChildRenderer& renderChild);

    /// None for no text; otherwise the colour of the word (black for an unknown word).
    static std::optional<toolkit::Color> parseColor(std::optional<std::string_view> text);
};

} // namespace talvoapps
