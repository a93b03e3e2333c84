#pragma once

// The progress tags: "progress-bar"/"progress", "progress-ring"/"circular-progress" and
// "indicator".

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/color.h"

#include <optional>
#include <string_view>

namespace talvoapps::LayoutBuilders {

/// A horizontal bar, determinate when `value` is a number, else an endlessly moving bar.
BuiltBuilder buildProgressBar(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A ring of a fixed size that can hold children in its middle and animates to each new value;
/// in loop mode it keeps turning forward past the full circle.
BuiltBuilder buildProgressRing(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);
/// A spinner, bar, text or the element's own children, chosen by `type`.
BuiltBuilder buildIndicator(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// None for no text; otherwise the colour of the word (black for an unknown word).
std::optional<toolkit::Color> parseColor(std::optional<std::string_view> text);

void installProgressBuilders();

} // namespace talvoapps::LayoutBuilders
