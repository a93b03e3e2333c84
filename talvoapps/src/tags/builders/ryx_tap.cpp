/*
 * Puts the child in a gesture detector and, when there is a callback, puts a focusable round it
 * that holds the same callback, so touch and keys run the same action.
 */
#include "talvoapps/src/tags/builders/ryx_tap.h"

#include "talvoapps/src/controls/element/ryx_focus.h"

#include "toolkit/widgets/gesture_detector.h"

namespace talvoapps {

using namespace toolkit;

RyxTap::~RyxTap() = default;

WidgetPtr RyxTap::build(BuildContext&) const {
    WidgetPtr tappable = GestureDetector::make({.onTap = args.onTap, .behavior = args.behavior, .child = args.child});
    // An empty `onTap` ends here, before anything focusable is made.
    if (!args.onTap) return tappable;
    return RyxFocusable::make({.enabled = true,
                               .onActivate = args.onTap,
                               .child = std::move(tappable),
                               .autofocus = false,
                               .styledFocus = false,
                               .ringRadius = kRingRadius});
}

} // namespace talvoapps
