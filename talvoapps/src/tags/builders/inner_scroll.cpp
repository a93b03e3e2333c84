#include "talvoapps/src/tags/builders/inner_scroll.h"

#include "talvoapps/src/controls/language/ryx_run_once.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "toolkit/scrolling/scroll_notification.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

namespace {

// The page's vertical scroll position above the context, or null.
ScrollPositionPtr verticalOuter(BuildContext& context) {
    ScrollableState* scrollable = ScrollableState::maybeOf(context);
    if (!scrollable || !scrollable->position()) return nullptr;
    if (scrollable->widget().args.axis != Axis::vertical) return nullptr;
    return scrollable->position();
}

// The inner area's own overscrolls stop here: the toolkit has already handed what the inner view
// refused to the page (`outer`), which reports its own movement.
WidgetPtr chainToOuter(const ScrollPositionPtr& outer, WidgetPtr child) {
    std::weak_ptr<ScrollPosition> weak = outer;
    return NotificationListener<OverscrollNotification>::make({
        .onNotification =
            [weak](const OverscrollNotification& notification) {
                if (notification.depth != 0 || notification.metrics.axis != Axis::vertical) return false;
                return !weak.expired();
            },
        .child = std::move(child),
    });
}

} // namespace

RyxInnerScroll::~RyxInnerScroll() = default;

std::string RyxInnerScroll::warningFor(std::string_view label) {
    return std::string(label) +
           " inside the page's scroll has no height of its own, so it can't scroll by itself: it scrolls with the "
           "page. Give it a height (h-400, max-h-…) to make it a scroller of its own.";
}

WidgetPtr RyxInnerScroll::build(BuildContext&) const {
    RyxInnerScrollArgs a = args;
    return LayoutBuilder::make({.builder = [a](BuildContext& context, const BoxConstraints& constraints) -> WidgetPtr {
        if (!a.builder) return SizedBox::shrink();
        if (constraints.hasBoundedHeight()) {
            WidgetPtr area = a.builder(context, true);
            if (ScrollPositionPtr outer = verticalOuter(context)) return chainToOuter(outer, std::move(area));
            return area;
        }
        if (RyxRunOnce::first("RyxInnerScroll", a.label))
            RyxWarnings::warn(RyxWarningKind::scroll, warningFor(a.label));
        return a.builder(context, false);
    }});
}

RyxScrollChain::~RyxScrollChain() = default;

WidgetPtr RyxScrollChain::build(BuildContext& context) const {
    if (ScrollPositionPtr outer = verticalOuter(context)) return chainToOuter(outer, args.child);
    return args.child;
}

} // namespace talvoapps
