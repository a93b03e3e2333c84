#pragma once

// LinkServices: what the link tag needs of the element run time, which fills it in when it
// starts: the focusable wrapper that puts a link into the keyboard's focus order. Until it is
// filled in a link is not focusable. UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

/// How a link joins the focus order.
struct LinkFocusSpec {
    std::function<void()> onActivate; ///< Enter or Space while focused
    std::optional<int> tabOrder;      ///< a place in the traversal order; none for document order
    bool autofocus = false;
    bool showRing = true;
    double ringRadius = 8; ///< logical pixels
};

class LinkServices {
public:
    struct Hooks {
        /// The child inside a focusable control made from `spec`.
        std::function<toolkit::WidgetPtr(LinkFocusSpec spec, toolkit::WidgetPtr child)> focusable;
    };

    static void setHooks(Hooks hooks);
    static const Hooks& hooks();

    /// Whether a `tabindex` text lets the element take focus: only a negative integer refuses.
    static bool focusable(std::optional<std::string_view> tabindex);
};

} // namespace talvoapps
