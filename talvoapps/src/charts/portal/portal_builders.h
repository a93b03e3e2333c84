#pragma once

// PortalBuilders: the portal element, a window onto another live page. The page named by `src`
// is loaded once, laid out at the screen's size and seen through the element's box as through
// glass (blurred, veiled, colour filtered, with a rim). Opening it (a tap, keyboard activation or
// the command "open") pushes the same live page on the nearest navigator while the window grows
// to the screen; closing plays that backwards and puts the page back in the box. The element
// publishes the reading "open", takes "open", "close" and "toggle", and sends waves to the ripple
// layer ("fx") as it opens and closes.
//
// A route taken away without its closing animation (the element disposed while open, another
// page removing it) counts as closed: the page returns to the box and "open" turns false.
//
// UI thread only.

#include "talvoapps/src/controls/records/tag_builder.h"

#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/widget.h"

#include <string>

namespace talvoapps {

class PortalBuilders {
public:
    PortalBuilders() = delete;

    static BuiltBuilder buildPortal(const TagDataPtr& record, int index, int siblingCount,
                                    const ChildRenderer& renderChild);
    static void install();

    /// The argument of one "ripple" command: the origin rounded to whole pixels, then amplitude,
    /// speed and width (at least one decimal) and the damping that fades a wave to 1% over `life`
    /// seconds (three decimals).
    static std::string waveText(toolkit::Offset origin, double amplitude, double speed, double width, double life);
};

/// The open page's close button: a dark disc with a white ring and the close icon.
class PortalCloseDisc final : public toolkit::StatelessWidget {
public:
    PortalCloseDisc() : StatelessWidget(nullptr) {}
    /// The one instance.
    static const toolkit::WidgetPtr& instance();
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "PortalCloseDisc"; }
};

} // namespace talvoapps
