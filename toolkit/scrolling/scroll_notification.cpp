#include "toolkit/scrolling/scroll_notification.h"

#include "toolkit/scrolling/scrollable.h"

#include <typeinfo>

namespace toolkit {

ViewportNotification::~ViewportNotification() = default;
ScrollNotification::~ScrollNotification() = default;

bool ViewportNotification::visitAncestor(Element& ancestor) const {
    // Listeners above an enclosing scrollable see this as a nested view's notification.
    // Scrollable is final: comparing types is the cast, without its walk of the hierarchy.
    if (typeid(ancestor.widget()) == typeid(Scrollable)) ++depth;
    return Notification::visitAncestor(ancestor);
}

} // namespace toolkit
