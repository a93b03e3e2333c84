#include "talvoapps/src/configuration/apps_build_device.h"

#include "talvoapps/src/configuration/tag_config.h"
#include "talvoapps/src/controls/language/ryx_text.h"

namespace talvoapps {

bool WearEdgeScale::enabled() {
    const auto& config = TagConfig::instance();
    auto value = config.getCustomVariable("edge_scale");
    return !value || RyxText::lowerAscii(RyxText::trim(*value)) != "false";
}

} // namespace talvoapps
