#include "toolkit/scrolling/notification.h"

namespace toolkit {

namespace {

class NotificationListenerElement final : public ProxyElement {};

} // namespace

Notification::~Notification() = default;

void Notification::dispatch(const BuildContext& target) const {
    target.visitAncestorElements([&](Element& ancestor) { return visitAncestor(ancestor); });
}

bool Notification::visitAncestor(Element& ancestor) const {
    auto* listener = dynamic_cast<const NotificationListenerBase*>(&ancestor.widget());
    return !(listener && listener->handle(*this));
}

NotificationListenerBase::~NotificationListenerBase() = default;

std::unique_ptr<Element> NotificationListenerBase::createElement() const {
    return std::make_unique<NotificationListenerElement>();
}

} // namespace toolkit
