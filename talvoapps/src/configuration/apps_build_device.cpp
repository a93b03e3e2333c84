#include "talvoapps/src/configuration/apps_build_device.h"

#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

bool WearEdgeScale::enabled() {
    const auto& config = TagConfig::instance();
    auto value = config.getCustomVariable("edge_scale");
    if (!value) value = config.getCustomVariable("edge-scale");
    return !value || RyxText::lowerAscii(RyxText::trim(*value)) != "false";
}

double WearEdgeScale::clearance(double centreY, double height, double zone) {
    if (!(height > 0) || !(zone > 0) || !std::isfinite(centreY)) return 1;
    const double distance = centreY < height / 2 ? centreY : height - centreY;
    const double t = std::clamp(distance / zone, 0.0, 1.0);
    return 1 - (1 - t) * (1 - t);
}

double WearEdgeScale::scaleAt(double centreY, double height, double zone) {
    return 0.7 + (1 - 0.7) * clearance(centreY, height, zone);
}

double WearEdgeScale::opacityAt(double centreY, double height, double zone) {
    return 0.5 + 0.5 * clearance(centreY, height, zone);
}

} // namespace talvoapps
