#pragma once

// The "countdown" tag (also "timer"): whole seconds counting down once a second in large
// tabular figures, firing the element's "done" event when they reach zero.

#include "talvoapps/src/controls/records/tag_builder.h"

#include <string>

namespace talvoapps::LayoutBuilders {

/// A countdown from `seconds` (60 by default) shown as "mm:ss", "hh:mm:ss" or "ss". A hidden
/// countdown rests at its full time; shown again, it starts over. Children are not shown.
BuiltBuilder buildCountdown(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

/// The time `remaining` in a format ("hh:mm:ss", "ss", anything else "mm:ss"); a negative time
/// shows as zero.
std::string formatCountdown(long long remaining, const std::string& format);

void installCountdownBuilders();

} // namespace talvoapps::LayoutBuilders
