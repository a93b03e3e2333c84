#pragma once

// Elements: the mounted instances of widgets. An element owns its child elements and either
// its State (stateful), nothing extra (stateless, proxies) or its render object (render-object
// elements; the render object is owned by the parent render object once inserted there).
// Rebuilding diffs new widgets against the children by type and key; children of a
// multi-child element are reconciled in one linear pass that keeps the elements (and state)
// of keyed children that moved. A child's slot is its previous sibling element (null for the
// first, and for the only child of a single-child parent).

#include "base/function_ref.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/inline_list.h"
#include "toolkit/widgets/widget.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace toolkit {

class BuildOwner;
class Element;
class InheritedElement;
class ParentDataElement;
class RenderObjectElement;

using Slot = const Element*;

/// Identifies an inherited widget's type by one address, whichever copy of its type information
/// a module holds, so a scope is found (or found missing) by comparing pointers, never names.
using InheritedTypeKey = const void*;
InheritedTypeKey inheritedTypeKeyOf(const std::type_info& type);
template <typename T>
InheritedTypeKey inheritedTypeKey() {
    static const InheritedTypeKey key = inheritedTypeKeyOf(typeid(T));
    return key;
}

/// The view of an element that build methods get.
class BuildContext {
public:
    virtual ~BuildContext();

    const Widget& widget() const;
    const WidgetPtr& widgetPtr() const;
    bool mounted() const;
    BuildOwner* owner() const;
    /// The nearest render object at or below this element.
    RenderObject* findRenderObject() const;
    /// The size of findRenderObject() (a laid-out box); zero otherwise.
    Size size() const;

    /// The nearest T above, and rebuild this element when it changes (updateShouldNotify).
    template <typename T>
    const T* dependOnInheritedWidgetOfExactType();
    /// The nearest T above, without a dependency.
    template <typename T>
    const T* getInheritedWidgetOfExactType() const;
    template <typename T>
    const T* findAncestorWidgetOfExactType() const;
    template <typename T>
    T* findAncestorStateOfType() const;
    template <typename T>
    T* findAncestorRenderObjectOfType() const;
    /// Walks the ancestors, nearest first, while `visitor` returns true.
    void visitAncestorElements(base::FunctionRef<bool(Element&)> visitor) const;

    /// The nearest inherited scope whose widget's type has `key` (see inheritedTypeKey).
    InheritedElement* inheritedElementOfType(InheritedTypeKey key) const;
    const InheritedWidget& dependOnInheritedElement(InheritedElement& ancestor);

private:
    /// The first non-null `pick(ancestor)`, nearest ancestor first.
    template <typename Fn>
    auto firstAncestor(Fn&& pick) const -> decltype(pick(std::declval<Element&>()));
    const Element& self() const;
    Element& self();
};

enum class ElementLifecycle : std::uint8_t { initial, active, inactive, defunct };

class Element : public BuildContext {
public:
    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element() override;

    const WidgetPtr& widgetPtr() const { return widget_; }
    const Widget& widget() const { return *widget_; }
    Element* parent() const { return parent_; }
    Slot slot() const { return slot_; }
    int depth() const { return depth_; }
    BuildOwner* owner() const { return owner_; }
    ElementLifecycle lifecycle() const { return lifecycle_; }
    bool mounted() const { return lifecycle_ == ElementLifecycle::active; }
    bool dirty() const { return dirty_; }

    /// The render object of this element or of its nearest descendant that has one.
    virtual RenderObject* renderObject() const;
    /// This element as one that owns a render object, or as a parent-data element (null when it
    /// is not one): one byte of the element read, where the tree is walked.
    RenderObjectElement* asRenderObjectElement();
    ParentDataElement* asParentDataElement();
    virtual void visitChildren(base::FunctionRef<void(Element&)> visitor) {}

    /// Marks this element for rebuild in the next build scope and asks for a frame.
    void markNeedsBuild();
    /// Rebuilds now when dirty (called by the build owner).
    void rebuild();

    /// Called when an inherited widget this element depends on changed.
    virtual void didChangeDependencies();

    // Framework: called by parents and the build owner.
    /// Enters the tree under `parent` (null for the root) at `slot`.
    virtual void mount(Element* parent, Slot slot);
    /// Takes a new widget of the same type and key.
    virtual void update(const WidgetPtr& newWidget);
    /// Removes this element for good (children first).
    virtual void unmount();
    virtual void deactivate();
    virtual void activate();
    /// Creates an element for `widget` and mounts it as a child of this one (reusing a
    /// global-keyed element from elsewhere in the tree, state and all). A widget passed as an
    /// rvalue moves into the element.
    std::unique_ptr<Element> inflateWidget(const WidgetPtr& widget, Slot slot);
    std::unique_ptr<Element> inflateWidget(WidgetPtr&& widget, Slot slot);
    /// Updates `child` for `newWidget`: keeps it, updates it, replaces it or removes it.
    std::unique_ptr<Element> updateChild(std::unique_ptr<Element> child, const WidgetPtr& newWidget, Slot newSlot);
    std::unique_ptr<Element> updateChild(std::unique_ptr<Element> child, WidgetPtr&& newWidget, Slot newSlot);
    /// Moves a child out of the tree into the build owner's inactive list.
    void deactivateChild(std::unique_ptr<Element> child);
    /// Hands over a child that a global key moves elsewhere (null when it is not a child).
    virtual std::unique_ptr<Element> releaseChild(Element& child) { return nullptr; }
    void updateSlotForChild(Element& child, Slot newSlot);
    virtual void attachRenderObject(Slot newSlot);
    virtual void detachRenderObject();
    /// Deactivates this subtree (children first on the way back).
    void deactivateRecursively();
    /// Whether unmountRecursively deactivates each element just before unmounting it.
    enum class Deactivate : bool { no, first };
    /// Unmounts this subtree in one walk, children first. With Deactivate::first each active element
    /// is deactivated just before its unmount: for a tree that goes for good at once, which nothing
    /// can take back, instead of one walk to deactivate it all and another to unmount it.
    void unmountRecursively(Deactivate deactivate);

    /// The builder name of this element's widget and element kind ("Padding").
    std::string debugName() const { return widget_ ? widget_->debugName() : "Element"; }

protected:
    /// What an element is, beyond its class, for the walks that ask without a virtual call.
    enum Kind : std::uint8_t { kRenderObject = 1, kParentData = 2, kInheritedScope = 4 };
    explicit Element(std::uint8_t kind) : kind_(kind) {}

    virtual void performRebuild() { dirty_ = false; }
    /// Runs `build`; a failure (or no widget) is logged and shown as an ErrorWidget.
    template <typename Build>
    WidgetPtr guardedBuild(Build&& build) const;
    virtual void updateSlot(Slot newSlot) { slot_ = newSlot; }
    /// Visits children as the tree is first built (all children, including hidden ones).
    virtual void firstBuild() { rebuild(); }

private:
    friend class BuildContext;
    friend class BuildOwner;
    friend class InheritedElement;
    friend class GlobalKeyBase;
    friend class RootElement;

    void setWidget(WidgetPtr widget) { widget_ = std::move(widget); }
    /// Removes a child for good at once, when nothing is left to take it back (the tree is torn
    /// down): its render objects are detached, then it is deactivated and unmounted in one walk.
    void discardChild(std::unique_ptr<Element> child);
    /// Takes the chain of inherited scopes visible from the parent (an inherited scope heads it).
    void updateInheritance();
    template <typename W>
    std::unique_ptr<Element> inflateWith(W&& widget, Slot slot);
    template <typename W>
    std::unique_ptr<Element> updateChildWith(std::unique_ptr<Element> child, W&& newWidget, Slot newSlot);
    enum class BuildFailure : std::uint8_t { noWidget, threw, threwUnknown };
    /// The ErrorWidget shown for a failed build, the failure logged.
    WidgetPtr failedBuild(BuildFailure failure, const char* message = nullptr) const;
    void updateDepth(int parentDepth);
    void activateWithParent(Element* parent, Slot slot);
    std::unique_ptr<Element> retakeGlobalKeyedElement(const WidgetPtr& widget);
    void registerGlobalKey();
    void unregisterGlobalKey();
    void forgetDependencies();

    // What a mount, a build and a teardown read comes first; the dirty-list bookkeeping, read only
    // while an element waits to be rebuilt, last.
    WidgetPtr widget_;
    Element* parent_ = nullptr;
    Slot slot_ = nullptr;
    BuildOwner* owner_ = nullptr;
    /// The nearest inherited element at or above this one: the head of the chain of scopes
    /// visible from here, each linked to the next enclosing one. Scopes are few, so walking the
    /// chain beats copying a map into every scope.
    InheritedElement* inheritedScope_ = nullptr;
    int depth_ = 0;
    ElementLifecycle lifecycle_ = ElementLifecycle::initial;
    std::uint8_t kind_ = 0; // Kind bits
    bool dirty_ = true;
    bool hasGlobalKey_ : 1 = false; // registered under its widget's global key at mount
    bool inDirtyList_ : 1 = false;
    bool hadDependenciesWhileInactive_ : 1 = false;
    /// The scopes this element depends on, each with this element's index in its dependents.
    struct Dependency {
        InheritedElement* scope;
        size_t index;
    };
    /// Nearly every element depends on two scopes at most: those are kept inside the element, and
    /// only a longer list moves (whole) to the heap.
    using DependencyList = InlineList<Dependency, 2>;
    DependencyList dependencies_;
    /// While listed in its owner's dirty list (`inDirtyList_`): the scope to build this element,
    /// the depth it was listed at and the order it was listed in, what the list orders it by.
    /// Otherwise `buildScope_` is the outermost build scope that last took it from the list.
    int dirtyDepth_ = 0;
    std::uint64_t buildScope_ = 0;
    std::uint64_t dirtyOrder_ = 0;
};

/// An element with one child built by `build` (stateless, stateful) or taken from its widget
/// (proxies).
class ComponentElement : public Element {
public:
    ComponentElement() = default;
    ~ComponentElement() override;
    Element* child() const { return child_.get(); }
    RenderObject* renderObject() const override;
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override;
    void mount(Element* parent, Slot slot) override;
    std::unique_ptr<Element> releaseChild(Element& child) override;

protected:
    explicit ComponentElement(std::uint8_t kind) : Element(kind) {}
    virtual WidgetPtr build() = 0;
    void performRebuild() override;

private:
    std::unique_ptr<Element> child_;
};

class StatelessElement final : public ComponentElement {
public:
    void update(const WidgetPtr& newWidget) override;

protected:
    WidgetPtr build() override;
};

class StatefulElement final : public ComponentElement {
public:
    ~StatefulElement() override;
    State<>* state() const { return state_.get(); }
    void update(const WidgetPtr& newWidget) override;
    void unmount() override;
    void deactivate() override;
    void activate() override;
    void didChangeDependencies() override;

protected:
    WidgetPtr build() override;
    void firstBuild() override;
    void performRebuild() override;

private:
    std::unique_ptr<State<>> state_;
    bool didChangeDependenciesPending_ = false;
};

class ProxyElement : public ComponentElement {
public:
    ProxyElement() = default;
    void update(const WidgetPtr& newWidget) override;

protected:
    explicit ProxyElement(std::uint8_t kind) : ComponentElement(kind) {}
    WidgetPtr build() override;
    /// Called with the old widget after a new one was taken, before the child is rebuilt.
    virtual void updated(const ProxyWidget& oldWidget) {}
};

class InheritedElement : public ProxyElement {
public:
    InheritedElement() : ProxyElement(kInheritedScope) {}
    ~InheritedElement() override;
    /// Adds `dependent` (once: the dependent keeps the returned index and hands it back).
    size_t addDependent(Element& dependent);
    void removeDependent(Element& dependent, size_t index);
    void unmount() override;
    /// Tells every dependent that this scope changed.
    void notifyDependents();

protected:
    void updated(const ProxyWidget& oldWidget) override;

private:
    friend class BuildContext;
    friend class Element;

    /// Heads the chain of scopes below it, linked to the chain the parent sees.
    void enterScope();

    // What a look-up reads of each scope on its way up, together.
    InheritedElement* enclosingScope_ = nullptr; ///< the next scope above, if any
    InheritedTypeKey type_ = nullptr;            ///< the widget's type, looked up by descendants
    /// Most scopes have a few dependents: those are kept inside the element.
    InlineList<Element*, 4> dependents_;
};

class ParentDataElement final : public ProxyElement {
public:
    ParentDataElement() : ProxyElement(kParentData) {}
    /// Writes this widget's parent data onto the nearest render objects below.
    void applyParentDataToDescendants();

protected:
    void updated(const ProxyWidget& oldWidget) override;
};

/// The element of a render-object widget: creates, updates and places its render object.
class RenderObjectElement : public Element {
public:
    RenderObjectElement();
    ~RenderObjectElement() override;
    RenderObject* renderObject() const final { return renderObject_; }
    void mount(Element* parent, Slot slot) override;
    void update(const WidgetPtr& newWidget) override;
    void unmount() override;
    void attachRenderObject(Slot newSlot) final;
    void detachRenderObject() final;

    /// Child render-object management, called by descendants' elements.
    virtual void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) = 0;
    virtual void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) = 0;
    virtual std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot slot) = 0;

protected:
    void performRebuild() override;
    void updateSlot(Slot newSlot) override;
    /// Sets the render object before mounting (elements whose render object is made elsewhere).
    void adoptRenderObject(std::unique_ptr<RenderObject> renderObject);
    /// Uses a render object owned elsewhere (the root view of a host).
    void useRenderObject(RenderObject& renderObject) { renderObject_ = &renderObject; }
    const RenderObjectWidget& renderObjectWidget() const;

private:
    /// The nearest render-object element above; sets `*parentDataOnTheWay` when a parent-data
    /// element lies between.
    RenderObjectElement* findAncestorRenderObjectElement(bool* parentDataOnTheWay = nullptr) const;
    void applyParentDataFromAncestors();

    RenderObject* renderObject_ = nullptr;
    std::unique_ptr<RenderObject> ownedRenderObject_; // while not inserted in a parent
    RenderObjectElement* ancestorRenderObjectElement_ = nullptr;
};

class LeafRenderObjectElement final : public RenderObjectElement {
public:
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) override;
    void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) override;
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot slot) override;
};

/// A render-object element whose render object is a RenderBoxWithChild holding one child.
class SingleChildRenderObjectElement : public RenderObjectElement {
public:
    ~SingleChildRenderObjectElement() override;
    Element* child() const { return child_.get(); }
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override;
    void mount(Element* parent, Slot slot) override;
    void update(const WidgetPtr& newWidget) override;
    std::unique_ptr<Element> releaseChild(Element& child) override;
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) override;
    void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) override;
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot slot) override;

protected:
    /// The child widget to show (the widget's child by default).
    virtual WidgetPtr childWidget() const;
    void updateChildWidget();

private:
    std::unique_ptr<Element> child_;
};

/// A render-object element whose render object is a RenderBoxContainer.
class MultiChildRenderObjectElement final : public RenderObjectElement {
public:
    ~MultiChildRenderObjectElement() override;
    const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override;
    void mount(Element* parent, Slot slot) override;
    void update(const WidgetPtr& newWidget) override;
    std::unique_ptr<Element> releaseChild(Element& child) override;
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) override;
    void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) override;
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot slot) override;

private:
    void updateChildren(const WidgetList& newWidgets);
    /// Moves `child`'s render box to just after `previous`'s when it is anywhere else (a slot
    /// that names the same previous sibling does not prove the boxes are still adjacent).
    void placeAfter(Element& child, const Element* previous);

    std::vector<std::unique_ptr<Element>> children_;
    std::vector<std::unique_ptr<Element>>* updating_ = nullptr; // old children mid-update
};

inline RenderObjectElement* Element::asRenderObjectElement() {
    return kind_ & kRenderObject ? static_cast<RenderObjectElement*>(this) : nullptr;
}

inline ParentDataElement* Element::asParentDataElement() {
    return kind_ & kParentData ? static_cast<ParentDataElement*>(this) : nullptr;
}

template <typename Build>
WidgetPtr Element::guardedBuild(Build&& build) const {
    // A broken subtree never ends the frame: it shows an ErrorWidget instead.
    try {
        if (WidgetPtr built = build()) return built;
        return failedBuild(BuildFailure::noWidget);
    } catch (const std::exception& e) {
        return failedBuild(BuildFailure::threw, e.what());
    } catch (...) {
        return failedBuild(BuildFailure::threwUnknown);
    }
}

// BuildContext templates.

template <typename Fn>
auto BuildContext::firstAncestor(Fn&& pick) const -> decltype(pick(std::declval<Element&>())) {
    decltype(pick(std::declval<Element&>())) found = nullptr;
    visitAncestorElements([&](Element& e) {
        found = pick(e);
        return found == nullptr;
    });
    return found;
}

template <typename T>
const T* BuildContext::dependOnInheritedWidgetOfExactType() {
    InheritedElement* ancestor = inheritedElementOfType(inheritedTypeKey<T>());
    if (!ancestor) return nullptr;
    return static_cast<const T*>(&dependOnInheritedElement(*ancestor));
}

template <typename T>
const T* BuildContext::getInheritedWidgetOfExactType() const {
    InheritedElement* ancestor = inheritedElementOfType(inheritedTypeKey<T>());
    if (!ancestor) return nullptr;
    return static_cast<const T*>(&ancestor->widget());
}

template <typename T>
const T* BuildContext::findAncestorWidgetOfExactType() const {
    return firstAncestor([](Element& e) -> const T* {
        return typeid(e.widget()) == typeid(T) ? static_cast<const T*>(&e.widget()) : nullptr;
    });
}

template <typename T>
T* BuildContext::findAncestorStateOfType() const {
    return firstAncestor([](Element& e) -> T* {
        auto* stateful = dynamic_cast<StatefulElement*>(&e);
        return stateful ? dynamic_cast<T*>(stateful->state()) : nullptr;
    });
}

template <typename T>
T* BuildContext::findAncestorRenderObjectOfType() const {
    return firstAncestor([](Element& e) -> T* {
        auto* element = e.asRenderObjectElement();
        return element ? dynamic_cast<T*>(element->renderObject()) : nullptr;
    });
}

} // namespace toolkit
