#pragma once

// The device the engine runs on (DeviceInfo, WearPlatform, in the controls' own header) and
// whether the watch scales toward its edge (WearEdgeScale), which the per-app configuration sets.

#include "talvoapps/src/controls/device/device_info.h"

namespace talvoapps {

class WearEdgeScale {
public:
    /// False only when the per-app "edge_scale" (either spelling), trimmed and lower-cased, is
    /// "false".
    static bool enabled();
};

} // namespace talvoapps
