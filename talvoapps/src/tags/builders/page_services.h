#pragma once

// What the box family needs of the screen scaffolding and of the small scroll helpers, until
// those subsystems supply their own:
//
// - BottomNavPadding::of: the room a page keeps free at its bottom for a navigation bar and the
//   safe area.
// - AutoScrollWidget: scrolls a box (target "self") or the enclosing page (target "page") to its
//   end at a steady speed. The stand-in here gives a "self" box its own scroll view and shows
//   every other box as it is, without the motion.

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <string>

namespace talvoapps {

class BottomNavPadding {
public:
    /// The body's bottom inset: the safe-area bottom padding of the media information (0 when
    /// none). Logical pixels.
    static double of(toolkit::BuildContext& context);
};

struct AutoScrollWidgetArgs {
    toolkit::WidgetPtr child;
    double speed = 0;            ///< logical pixels per second
    double delay = 0;            ///< seconds before the first scroll
    bool loop = false;           ///< start again from the top after the end
    std::string target = "page"; ///< "self", "page" or anything else (drives nothing)
    double restart = -2;         ///< seconds after a user's scroll; -2: the delay; below 0: never
};

class AutoScrollWidget final : public toolkit::StatelessWidgetOf<AutoScrollWidget, AutoScrollWidgetArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AutoScrollWidget() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "AutoScrollWidget"; }
};

} // namespace talvoapps
