#include "toolkit/scrolling/notification.h"

#include <typeinfo>

namespace toolkit {

namespace {

class NotificationListenerElement final : public ProxyElement {};

} // namespace

Notification::~Notification() = default;

void Notification::dispatch(const BuildContext& target) const {
    target.visitAncestorElements([&](Element& ancestor) { return visitAncestor(ancestor); });
}

bool Notification::visitAncestor(Element& ancestor) const {
    // Listeners, and only they, make this (final) kind of element: comparing the element's type
    // finds them without a cast of every ancestor's widget.
    if (typeid(ancestor) != typeid(NotificationListenerElement)) return true;
    return !static_cast<const NotificationListenerBase&>(ancestor.widget()).handle(*this);
}

NotificationListenerBase::~NotificationListenerBase() = default;

std::unique_ptr<Element> NotificationListenerBase::createElement() const {
    return std::make_unique<NotificationListenerElement>();
}

} // namespace toolkit
