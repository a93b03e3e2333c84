#pragma once

// The sensor tags: `shake` and `accelerometer`, the shake sensor element with its `id` and
// `precision` (decimals, 3 unless an integer is written).

#include "talvoapps/src/controls/records/tag_builder.h"

namespace talvoapps::SensorBuilders {

/// A `ShakeSensorElement`; an empty box of no size when the id is missing or empty.
BuiltBuilder buildShakeSensor(const TagDataPtr& record, int index, int siblingCount, const ChildRenderer& renderChild);

void install();

} // namespace talvoapps::SensorBuilders
