#pragma once

// AutoScrollWidget: a box that scrolls by itself at a steady speed, either the page it sits in
// (target "page", the nearest scrollable above) or its own content inside its own height (target
// "self"). It starts after a delay, can jump back to the top and go again, and after any scroll
// on that position it starts again the restart delay after the scroll comes to rest. Every
// activity on the position counts as a scroll, the element's own run included: with restarting
// allowed the cycle is to run to the end, rest the restart delay, then (looping) jump to the top
// and run again; with restarting off it runs once. Timers run on the current clock. UI thread only.

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <string>

namespace talvoapps {

struct AutoScrollWidgetArgs {
    toolkit::WidgetPtr child;
    double speed = 0;            ///< logical pixels per second; nothing runs unless above 0
    double delay = 0;            ///< seconds before the first run (below 0: at once)
    bool loop = false;           ///< back to the top after the end
    std::string target = "page"; ///< "self", "page" or anything else (drives nothing)
    double restart = -2;         ///< seconds after a scroll comes to rest; -2: the delay; else below 0: never
};

class AutoScrollWidget final : public toolkit::StatefulWidgetOf<AutoScrollWidget, AutoScrollWidgetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~AutoScrollWidget() override;

    std::unique_ptr<toolkit::State<>> createState() const override;
    std::string debugName() const override { return "AutoScrollWidget"; }

    /// The label of a "self" box's warning when it has no height to scroll in.
    static constexpr const char* kSelfLabel = "An autoscroll-target=\"self\" box";
    /// Milliseconds of a timer of `seconds` (0 below 0 or when not a number, capped at a day).
    static long long millisecondsOf(double seconds);
};

} // namespace talvoapps
