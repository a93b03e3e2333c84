/*
 * Turns each firing of a notifier into a rebuild of the scope's dependents. The element subscribes
 * on mount, resubscribes when an update brings another listenable and drops the subscription on
 * unmount.
 */
#include "toolkit/widgets/inherited_notifier.h"

namespace toolkit {
namespace {

class InheritedNotifierElement final : public InheritedElement {
public:
    void mount(Element* parent, Slot slot) override {
        InheritedElement::mount(parent, slot);
        listen();
    }
    void update(const WidgetPtr& newWidget) override {
        base::Listenable* before = listening_;
        InheritedElement::update(newWidget);
        if (scope().listenable() != before) listen();
    }
    void unmount() override {
        // Let go first, since the callback captures this element and must not run while it is torn
        // down.
        handle_.reset();
        InheritedElement::unmount();
    }

private:
    const InheritedNotifierBase& scope() const { return static_cast<const InheritedNotifierBase&>(widget()); }
    void listen() {
        // Resetting first also covers a null listenable, which leaves the element with no
        // subscription.
        handle_.reset();
        listening_ = scope().listenable();
        if (listening_) handle_ = base::ListenerHandle(*listening_, [this] { notifyDependents(); });
    }

    base::ListenerHandle handle_;
    base::Listenable* listening_ = nullptr;
};

} // namespace

InheritedNotifierBase::~InheritedNotifierBase() = default;

std::unique_ptr<Element> InheritedNotifierBase::createElement() const {
    return std::make_unique<InheritedNotifierElement>();
}

bool InheritedNotifierBase::updateShouldNotify(const InheritedWidget& oldWidget) const {
    // Compares identity only; changes inside the same notifier reach dependents through the
    // subscription.
    return static_cast<const InheritedNotifierBase&>(oldWidget).listenable_ != listenable_;
}

} // namespace toolkit
