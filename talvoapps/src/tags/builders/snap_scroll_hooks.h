#pragma once

// SnapScrollHooks: what a scrolling row or page asks of snapping: the snap settings a style asks
// for along an axis (`RyxSnap::specOf`), and the scroller that aligns its content to the snap
// items inside it (`RyxSnapScroller`). A test may put others in. UI thread only.

#include "talvoapps/src/tags/builders/ryx_snap.h"

#include "toolkit/rendering/render_flex.h"
#include "toolkit/scrolling/scroll_physics.h"
#include "toolkit/widgets/widget.h"

#include <functional>
#include <optional>
#include <string_view>

namespace talvoapps {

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
    /// Both members back to snapping.
    static void reset();
};

} // namespace talvoapps
