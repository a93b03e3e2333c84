#pragma once

// FixedPortal: lifts an element with a fixed placement (`FixedSpec`) out of the page flow into
// the page's fixed layer (`FixedLayerRegistry`, found through the nearest `FixedHost`). Where it
// was written it leaves a box of no size; without a host above, the element stays in place.
// The layer's element is bridged to where it was written, so its actions, variables and loop
// values resolve as if it had stayed there.

#include "talvoapps/src/tags/builders/fixed_layers.h"

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <string>

namespace talvoapps {

struct FixedPortalArgs {
    toolkit::WidgetPtr child;
    FixedSpec placement;
    std::optional<std::string> id; ///< two portals of one id share one slot
};

class FixedPortal final : public toolkit::StatefulWidgetOf<FixedPortal, FixedPortalArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FixedPortal() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "FixedPortal"; }
};

} // namespace talvoapps
