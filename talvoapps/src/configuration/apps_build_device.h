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

    /// How far (0 at an edge, 1 at the zone's depth or further in) an item whose centre stands at
    /// `centreY` of a viewport `height` tall is from the nearer edge, eased; 1 without a height or
    /// a zone. Logical pixels.
    static double clearance(double centreY, double height, double zone);
    /// 0.7 at an edge up to 1 clear of it.
    static double scaleAt(double centreY, double height, double zone);
    /// 0.5 at an edge up to 1 clear of it.
    static double opacityAt(double centreY, double height, double zone);
};

} // namespace talvoapps
