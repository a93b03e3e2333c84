#pragma once

// The shake sensor element (`shake`, also `accelerometer`): for the id s, markup reads windowed
// motion statistics such as $s.max.2s or $s.x.avg.500ms. While shown, the element keeps the
// samples of `AccelSource` in the id's `ShakeSensorState` and rewrites the readings already
// resolved at each sample; it shows nothing. The first element of an id to go ends the state.
//
// UI thread only.

#include "toolkit/foundation/key.h"
#include "toolkit/widgets/widget_of.h"

#include <string>

namespace talvoapps {

struct ShakeSensorArgs {
    toolkit::KeyPtr key; ///< "shake-sensor-<id>"
    std::string id;      ///< never empty
    int precision = 3;   ///< decimals of every reading
};

class ShakeSensorElement final : public toolkit::StatefulWidgetOf<ShakeSensorElement, ShakeSensorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ShakeSensorElement() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "ShakeSensorElement"; }
};

} // namespace talvoapps
