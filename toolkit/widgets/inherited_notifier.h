#pragma once

// InheritedNotifier: an inherited scope over a notifier. Its dependents rebuild whenever the
// notifier fires (and when the scope gets another notifier), without the scope itself
// rebuilding. The notifier is not owned and must outlive the scope's element.

#include "base/notifier.h"
#include "toolkit/widgets/framework.h"

namespace toolkit {

/// The type-independent part: the listenable the element listens to.
class InheritedNotifierBase : public InheritedWidget {
public:
    InheritedNotifierBase(KeyPtr key, base::Listenable* listenable, WidgetPtr child)
        : InheritedWidget(std::move(key), std::move(child)), listenable_(listenable) {}
    ~InheritedNotifierBase() override;
    base::Listenable* listenable() const { return listenable_; }
    std::unique_ptr<Element> createElement() const override;
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

private:
    base::Listenable* listenable_;
};

template <typename T>
class InheritedNotifier : public InheritedNotifierBase {
public:
    InheritedNotifier(KeyPtr key, T* notifier, WidgetPtr child)
        : InheritedNotifierBase(std::move(key), notifier, std::move(child)), notifier(notifier) {}
    T* const notifier;
};

} // namespace toolkit
