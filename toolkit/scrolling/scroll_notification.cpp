#include "toolkit/scrolling/scroll_notification.h"

#include "toolkit/scrolling/scrollable.h"

namespace toolkit {

ViewportNotification::~ViewportNotification() = default;
ScrollNotification::~ScrollNotification() = default;

bool ViewportNotification::visitAncestor(Element& ancestor) const {
    // Listeners above an enclosing scrollable see this as a nested view's notification.
    if (dynamic_cast<const Scrollable*>(&ancestor.widget())) ++depth;
    return Notification::visitAncestor(ancestor);
}

} // namespace toolkit
