#pragma once

// Global keys: unique across the whole element tree. A widget with a global key finds its
// element from anywhere (currentContext, currentWidget, currentState) and, when it moves to
// another parent within one frame, keeps its element, state and render subtree.

#include "toolkit/foundation/key.h"
#include "toolkit/widgets/widget.h"

#include <memory>
#include <string>

namespace toolkit {

class BuildContext;
class Element;

class GlobalKeyBase : public Key {
public:
    explicit GlobalKeyBase(std::string debugLabel = {}) : debugLabel_(std::move(debugLabel)) {}
    ~GlobalKeyBase() override;

    bool equals(const Key& other) const override { return this == &other; }
    std::size_t hash() const override { return std::hash<const void*>{}(this); }
    std::string toString() const override;
    const GlobalKeyBase* asGlobalKey() const override { return this; }

    /// The element built from the widget with this key, while it is mounted.
    Element* currentElement() const { return element_; }
    BuildContext* currentContext() const;
    const Widget* currentWidget() const;
    /// The state of the element when it is stateful.
    State<>* currentStateBase() const;

private:
    friend class Element;
    mutable Element* element_ = nullptr; // set while an element with this key is mounted
    std::string debugLabel_;
};

template <typename T = State<>>
class GlobalKey final : public GlobalKeyBase {
public:
    using GlobalKeyBase::GlobalKeyBase;
    T* currentState() const { return dynamic_cast<T*>(currentStateBase()); }
};

/// A new global key held as a KeyPtr-compatible shared pointer.
template <typename T = State<>>
std::shared_ptr<GlobalKey<T>> makeGlobalKey(std::string debugLabel = {}) {
    return std::make_shared<GlobalKey<T>>(std::move(debugLabel));
}

} // namespace toolkit
