#include "toolkit/scrolling/scroll_notification.h"

#include "toolkit/scrolling/scrollable.h"

namespace toolkit {

ScrollNotification::~ScrollNotification() = default;

bool ScrollNotification::visitAncestor(Element& ancestor) const {
    // Listeners above an enclosing scrollable see this as a nested view's notification.
    if (dynamic_cast<const Scrollable*>(&ancestor.widget())) ++depth;
    return Notification::visitAncestor(ancestor);
}

} // namespace toolkit
