#pragma once

// Swap modes: where new content goes when a swap puts it into an element that is already on
// screen ("inner", "outer", "append"/"beforeend", "prepend"/"afterbegin", "after", "before",
// "delete", "none"), and the column an "after" or "before" swap builds around the element's
// current content. `HypermediaRun::swapWith` applies them to the element's swaps.

#include "toolkit/widgets/widget.h"

#include <string_view>

namespace talvoapps {

class SwapModes {
public:
    enum class Place { after, before };

    static bool isAppend(std::string_view mode) { return mode == "append" || mode == "beforeend"; }
    static bool isPrepend(std::string_view mode) { return mode == "prepend" || mode == "afterbegin"; }
    /// Modes that raise the content version, so that a content transition runs.
    static bool raisesVersion(std::string_view mode) { return mode == "inner" || mode == "outer"; }

    /// The base with the view added: a column base keeps its alignments and gets the view as its
    /// last (after) or first (before) child; any other base goes into a start-aligned column with
    /// the view.
    static toolkit::WidgetPtr columnWith(const toolkit::WidgetPtr& base, toolkit::WidgetPtr view, Place place);
};

} // namespace talvoapps
