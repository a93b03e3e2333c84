#pragma once

// SnapScrollHooks: what a horizontally scrolling row needs of the snapping scroller that the
// scroll helpers provide: the snap settings a style asks for along an axis, and the scroller
// that aligns its content to the snap items inside it. Until that scroller is installed the
// stand-ins ask for no snapping, so such a row scrolls freely. UI thread only.

#include "toolkit/rendering/render_flex.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string_view>

namespace talvoapps {

/// The snap settings of one scroll axis.
struct RyxSnapSpec {
    toolkit::Axis axis = toolkit::Axis::horizontal;
    bool mandatory = true; ///< false for "snap-proximity"
    double startInset = 0; ///< logical pixels
    double endInset = 0;   ///< logical pixels

    bool operator==(const RyxSnapSpec&) const = default;
};

struct SnapScrollHooks {
    /// Builds the scroller's content from the snapping physics and the function that puts a
    /// control into the scope the snap items register with.
    using ContentBuilder = std::function<toolkit::WidgetPtr(
        toolkit::ScrollPhysicsPtr physics, const std::function<toolkit::WidgetPtr(toolkit::WidgetPtr)>& wrap)>;

    /// The snap settings a style text asks for along `axis`, or none.
    std::function<std::optional<RyxSnapSpec>(std::string_view style, toolkit::Axis axis)> specOf;
    /// The snapping scroller round the content the builder makes.
    std::function<toolkit::WidgetPtr(const RyxSnapSpec& spec, ContentBuilder content)> scroller;

    static SnapScrollHooks& instance();
    /// Both members back to their stand-ins.
    static void reset();
};

} // namespace talvoapps
