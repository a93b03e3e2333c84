#pragma once

// The small elements of the screen scaffolding that tests and hosts look for by type:
// StatusBarStrip, the strip over the status area of a screen that carries the icon brightness
// chosen for it.

#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

namespace talvoapps {

struct StatusBarStripArgs {
    bool lightIcons = false; ///< white icons over a dark background
};

/// Lets every touch through and paints nothing: the host reads the icon style from it.
class StatusBarStrip final : public toolkit::StatelessWidgetOf<StatusBarStrip, StatusBarStripArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~StatusBarStrip() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "StatusBarStrip"; }
};

} // namespace talvoapps
