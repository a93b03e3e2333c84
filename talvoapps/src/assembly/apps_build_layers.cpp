/*
 * Builds a layer by passing the child its subclass supplies through shownChild, whatever the build
 * context.
 */
#include "talvoapps/src/assembly/apps_build_layers.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"

namespace talvoapps {

BuildLayerBase::~BuildLayerBase() = default;

toolkit::WidgetPtr BuildLayerBase::build(toolkit::BuildContext&) const { return shownChild(layerChild()); }

} // namespace talvoapps
