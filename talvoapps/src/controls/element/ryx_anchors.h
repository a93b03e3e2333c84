#pragma once

// RyxAnchors: for every element id, the element's place in the view tree, so that an overlay can
// be anchored to an element by "#id". One entry per id: a later registration replaces an earlier
// one, and an element's removal clears the entry only when it still holds that element. The
// page's scroll position, which anchored overlays follow, is published here as "scroll.y".
//
// UI thread only.

#include "toolkit/foundation/geometry.h"

#include <optional>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class RyxAnchors {
public:
    static toolkit::BuildContext& registerAnchor(std::string_view id, toolkit::BuildContext& context);
    static void unregisterAnchor(std::string_view id, const toolkit::BuildContext& context);
    /// The screen rectangle of the element registered under the id ("#" optional): none for an
    /// unknown id, an element that left the tree or one not laid out yet.
    static std::optional<toolkit::Rect> rectOf(std::string_view id);
    static void reset();
    /// Keeps the page variable "scroll.y" at the rounded offset (0 for overscroll).
    static void publishScrollY(double offset);
};

} // namespace talvoapps
