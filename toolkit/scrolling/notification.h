#pragma once

// Notifications: small messages dispatched from an element that bubble up the element tree to
// each enclosing NotificationListener whose type matches, nearest first, until one returns
// true from its callback.

#include "toolkit/widgets/framework.h"

#include <functional>
#include <memory>

namespace toolkit {

class Notification {
public:
    virtual ~Notification();
    /// Bubbles this notification from `target` (exclusive) up to the root.
    void dispatch(const BuildContext& target) const;

protected:
    /// Offers this notification to one ancestor; false stops the bubbling.
    virtual bool visitAncestor(Element& ancestor) const;
};

/// The type-erased part of a notification listener that dispatch finds among the ancestors.
class NotificationListenerBase : public ProxyWidget {
public:
    using ProxyWidget::ProxyWidget;
    ~NotificationListenerBase() override;
    /// Final: dispatch knows listeners by the kind of element made here.
    std::unique_ptr<Element> createElement() const final;
    /// True stops the bubbling.
    virtual bool handle(const Notification& notification) const = 0;
};

template <typename T>
struct NotificationListenerArgs {
    KeyPtr key;
    /// Called with every notification of type T (or a subtype); true stops it here.
    std::function<bool(const T&)> onNotification;
    WidgetPtr child;
};

template <typename T>
class NotificationListener final : public NotificationListenerBase {
public:
    using Args = NotificationListenerArgs<T>;
    explicit NotificationListener(Args a) : NotificationListenerBase(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const NotificationListener>(std::move(a)); }
    bool handle(const Notification& notification) const override {
        auto* typed = dynamic_cast<const T*>(&notification);
        return typed && args.onNotification && args.onNotification(*typed);
    }
    std::string debugName() const override { return "NotificationListener"; }
    const Args args;
};

} // namespace toolkit
