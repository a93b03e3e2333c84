#pragma once

// The small elements of the screen scaffolding that tests and hosts look for by type:
// StatusBarStrip, the strip over the status area of a screen that carries the icon brightness
// chosen for it; PortalFragmentPage, the frame of a fragment page shown in a portal's window: a
// scrolling page under the window's top edge whose top strip takes the page's background once
// it scrolls (at once when the page has a background of its own).

#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <string>
#include <vector>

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

struct PortalFragmentPageArgs {
    std::vector<std::string> rootBackgroundTokens; ///< the style tokens of the page's first element
    double topInset = 0;                           ///< room for the portal's close button
    toolkit::WidgetPtr child;
};

class PortalFragmentPage final : public toolkit::StatefulWidgetOf<PortalFragmentPage, PortalFragmentPageArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PortalFragmentPage() override;
    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "PortalFragmentPage"; }
};

} // namespace talvoapps
