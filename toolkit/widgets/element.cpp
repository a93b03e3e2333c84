/*
 * Keeps a tree of mounted elements in step with widget descriptions. A rebuild asks an element for
 * its widget, then updateChild keeps, updates, replaces or removes the child element, and updating
 * a child usually rebuilds it in turn, so changes travel downwards. Removed children go inactive
 * in the build owner's list, where a global key can still claim them with their state, and are
 * unmounted later. Inherited scopes form a linked chain that each element reaches through its
 * parent, with dependents recorded on both sides. An element must be mounted before it builds, and
 * deactivated before it is activated under another parent.
 */
#include "toolkit/widgets/element.h"

#include "base/log.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/build_owner.h"
#include "toolkit/widgets/global_key.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <exception>
#include <mutex>

namespace toolkit {
namespace {

void logBuildFailure(const Element& element, const char* message) {
    base::log("Widgets", "Building " + element.debugName() + " failed: " + message);
}

// Null when the widget has no key at all; callers read null as "not global" and skip the registry.
const GlobalKeyBase* globalKeyOf(const Widget& widget) {
    const Key* key = widget.key().get();
    return key ? key->asGlobalKey() : nullptr;
}

} // namespace

// Only `threw` reads `message`, so the other two cases may leave it null. The result is never
// null, which lets guardedBuild always hand a widget to its caller.
WidgetPtr Element::failedBuild(BuildFailure failure, const char* message) const {
    switch (failure) {
    case BuildFailure::noWidget: return std::make_shared<ErrorWidget>("The build returned no widget.");
    case BuildFailure::threw: logBuildFailure(*this, message); return std::make_shared<ErrorWidget>(message);
    case BuildFailure::threwUnknown: break;
    }
    logBuildFailure(*this, "unknown error");
    return std::make_shared<ErrorWidget>("The build failed.");
}

// BuildContext

BuildContext::~BuildContext() = default;

// The static cast holds only while every BuildContext is the base of an Element. Going through
// self() also picks Element's own widget(), owner() and so on, which hide the functions of the
// same name here; without it the forwarding calls below would call themselves.
const Element& BuildContext::self() const { return static_cast<const Element&>(*this); }
Element& BuildContext::self() { return static_cast<Element&>(*this); }

const Widget& BuildContext::widget() const { return self().widget(); }
const WidgetPtr& BuildContext::widgetPtr() const { return self().widgetPtr(); }
bool BuildContext::mounted() const { return self().mounted(); }
BuildOwner* BuildContext::owner() const { return self().owner(); }
RenderObject* BuildContext::findRenderObject() const { return self().renderObject(); }

// Zero covers three cases: no render object at or below, one that is not a box, and a box that has
// no size yet.
Size BuildContext::size() const {
    RenderObject* object = findRenderObject();
    RenderBox* box = object ? object->asRenderBox() : nullptr;
    return box && box->hasSize() ? box->size() : Size{0, 0};
}

// Starts at the parent, so the element itself is not offered to the visitor.
void BuildContext::visitAncestorElements(base::FunctionRef<bool(Element&)> visitor) const {
    for (Element* e = self().parent(); e; e = e->parent()) {
        if (!visitor(*e)) return;
    }
}

// The key is the address of the first type information seen for a type. If one module's copy at
// 0x10 comes first, byType stores 0x10. Another module's copy at 0x20 then misses byInfo, but
// try_emplace finds the equal type_index and returns 0x10, and byInfo remembers 0x20 -> 0x10 for
// next time.
InheritedTypeKey inheritedTypeKeyOf(const std::type_info& type) {
    // Each module may hold its own copy of a type's information: the first one seen under a type's
    // name stands for all of them. Never destroyed, so scopes can be made during shutdown.
    struct Keys {
        std::mutex mutex;
        std::unordered_map<const std::type_info*, InheritedTypeKey> byInfo;
        std::unordered_map<std::type_index, InheritedTypeKey> byType;
    };
    static Keys& keys = *new Keys;
    // A type's key never changes once given: each thread keeps the keys it last asked for, so a
    // scope mounted of a type seen before finds its key without the lock.
    struct Recent {
        const std::type_info* info = nullptr;
        InheritedTypeKey key{};
    };
    thread_local std::array<Recent, 32> recent;
    // One slot per address, with the low four bits dropped: 0x1230 gives 0x123 = 291, and 291 % 32
    // = slot 3. 0x1430 lands in slot 3 as well; such types evict each other, which costs a trip
    // through the lock but never a wrong key, since the full address is compared.
    Recent& slot = recent[(reinterpret_cast<std::uintptr_t>(&type) >> 4) % recent.size()];
    if (slot.info == &type) return slot.key;
    std::lock_guard lock(keys.mutex);
    InheritedTypeKey key;
    if (auto found = keys.byInfo.find(&type); found != keys.byInfo.end()) {
        key = found->second;
    } else {
        // try_emplace leaves an existing entry alone, so a later copy of the type cannot replace a
        // key that scopes already hold.
        key = keys.byType.try_emplace(std::type_index(type), &type).first->second;
        keys.byInfo.emplace(&type, key);
    }
    slot = {&type, key};
    return key;
}

// The walk begins with the element's own inheritedScope_, which for an inherited element is that
// element itself.
InheritedElement* BuildContext::inheritedElementOfType(InheritedTypeKey key) const {
    for (InheritedElement* scope = self().inheritedScope_; scope; scope = scope->enclosingScope_) {
        if (scope->type_ == key) return scope;
    }
    return nullptr;
}

// Registers at most one dependency per scope, however often a build asks. removeDependent relies
// on this: it corrects the first entry it finds for a scope and stops there.
const InheritedWidget& BuildContext::dependOnInheritedElement(InheritedElement& ancestor) {
    auto& dependencies = self().dependencies_;
    bool known = std::any_of(dependencies.begin(), dependencies.end(),
                             [&](const Element::Dependency& d) { return d.scope == &ancestor; });
    if (!known) dependencies.push_back({&ancestor, ancestor.addDependent(self())});
    return static_cast<const InheritedWidget&>(ancestor.widget());
}

// Element

Element::~Element() = default;

// The visitor cannot stop the walk, so later children are still visited, but only the first render
// object found is kept.
RenderObject* Element::renderObject() const {
    RenderObject* found = nullptr;
    const_cast<Element*>(this)->visitChildren([&](Element& child) {
        if (!found) found = child.renderObject();
    });
    return found;
}

// A new element starts out dirty, so marking it before its first build does nothing. The same goes
// for an element marked during its own build, as the flag is cleared only afterwards.
void Element::markNeedsBuild() {
    if (lifecycle_ != ElementLifecycle::active || dirty_) return;
    dirty_ = true;
    if (owner_) owner_->scheduleBuildFor(*this);
}

void Element::rebuild() {
    if (lifecycle_ != ElementLifecycle::active || !dirty_) return;
    performRebuild();
}

void Element::didChangeDependencies() { markNeedsBuild(); }

// widget_ must be set before this call, because the key is read from it. A root (null parent) gets
// depth 1 and keeps whatever owner_ it already has; a child of the root gets depth 2 and the
// root's owner.
void Element::mount(Element* parent, Slot slot) {
    assert(lifecycle_ == ElementLifecycle::initial && "An element mounts once.");
    parent_ = parent;
    slot_ = slot;
    lifecycle_ = ElementLifecycle::active;
    depth_ = parent ? parent->depth_ + 1 : 1;
    if (parent) owner_ = parent->owner_;
    updateInheritance();
    // Few widgets carry a key at all: the rest skip the global-key bookkeeping without a call.
    if (widget_->key()) registerGlobalKey();
}

void Element::update(const WidgetPtr& newWidget) { widget_ = newWidget; }

// Handles this element alone; unmountRecursively takes care of the children. After a deactivate
// the dependency list is already empty, so forgetting it again is harmless.
void Element::unmount() {
    unregisterGlobalKey();
    forgetDependencies();
    if (inDirtyList_) owner_->forgetDirty(*this);
    lifecycle_ = ElementLifecycle::defunct;
}

void Element::deactivate() {
    // Must be read before forgetDependencies empties the list; activate uses it to decide whether
    // to report changed dependencies.
    hadDependenciesWhileInactive_ = !dependencies_.empty();
    forgetDependencies();
    lifecycle_ = ElementLifecycle::inactive;
}

void Element::activate() {
    lifecycle_ = ElementLifecycle::active;
    updateInheritance();
    // Ancestors may have changed: anything inherited must be looked up again.
    if (hadDependenciesWhileInactive_) didChangeDependencies();
    hadDependenciesWhileInactive_ = false;
    if (dirty_ && owner_) {
        // markNeedsBuild returns early for a dirty element, so the flag is cleared first to let
        // the call reach the owner and schedule the build.
        dirty_ = false;
        markNeedsBuild();
    }
}

// Copies the parent's head of the chain, so the parent must be up to date first. Mounting and
// activateWithParent both work from the top down for that reason.
void Element::updateInheritance() {
    if (kind_ & kInheritedScope) {
        static_cast<InheritedElement*>(this)->enterScope();
        return;
    }
    inheritedScope_ = parent_ ? parent_->inheritedScope_ : nullptr;
}

void Element::forgetDependencies() {
    // removeDependent may rewrite an index in another element's list, but not in this one, so the
    // loop's list stays unchanged while it runs.
    for (const Dependency& d : dependencies_) d.scope->removeDependent(*this, d.index);
    dependencies_.clear();
}

// With a duplicate key the element registered last wins, and the earlier one stays mounted without
// being reachable through the key.
void Element::registerGlobalKey() {
    const GlobalKeyBase* key = globalKeyOf(*widget_);
    if (!key) return;
    hasGlobalKey_ = true;
    if (key->element_ && key->element_ != this) {
        base::log("Widgets", "The global key " + key->toString() + " is used by more than one widget.");
    }
    key->element_ = this;
}

void Element::unregisterGlobalKey() {
    // An update keeps the key, so only an element that registered one looks at its widget again:
    // a torn-down tree is left without reading each widget once more.
    if (!hasGlobalKey_) return;
    hasGlobalKey_ = false;
    const GlobalKeyBase* key = globalKeyOf(*widget_);
    // A duplicate mounted later may have taken the key over; its registration must survive this
    // element's removal.
    if (key && key->element_ == this) key->element_ = nullptr;
}

// Finds the element registered under the widget's global key and takes ownership of it from
// wherever it sits: the owner's inactive list, a removed subtree, or a live parent. Null tells the
// caller to create a new element. A returned element is inactive and has no parent, ready for
// activateWithParent.
std::unique_ptr<Element> Element::retakeGlobalKeyedElement(const WidgetPtr& widget) {
    const GlobalKeyBase* key = globalKeyOf(*widget);
    if (!key || !key->element_) return nullptr;
    Element* existing = key->element_;
    if (!Widget::canUpdate(*existing->widget_, *widget) || existing->owner_ != owner_) return nullptr;
    // A key used twice under one parent is a mistake: build the second one afresh (the
    // duplicate is logged when it registers) instead of tearing the first one out.
    if (existing->lifecycle_ == ElementLifecycle::active && existing->parent_ == this) return nullptr;
    // Never take an ancestor of the new position.
    for (Element* e = this; e; e = e->parent_) {
        if (e == existing) return nullptr;
    }
    std::unique_ptr<Element> owned;
    if (existing->lifecycle_ == ElementLifecycle::inactive) {
        // Only the top of a removed subtree is in the owner's list, and deactivateChild cleared
        // its parent. An element deeper down still has its parent_, which is how the next step
        // reaches it.
        owned = owner_->takeInactive(*existing);
        // Inside a removed subtree: take it out of its (inactive) parent.
        if (!owned && existing->parent_) {
            owned = existing->parent_->releaseChild(*existing);
            if (owned) owned->detachRenderObject();
        }
    } else if (existing->lifecycle_ == ElementLifecycle::active && existing->parent_) {
        owned = existing->parent_->releaseChild(*existing);
        if (owned) {
            owned->detachRenderObject();
            owned->deactivateRecursively();
        }
    }
    if (owned) owned->parent_ = nullptr;
    return owned;
}

void Element::activateWithParent(Element* parent, Slot slot) {
    parent_ = parent;
    // Depths are corrected before anything is activated, since activation can schedule builds and
    // the dirty list is ordered by depth.
    updateDepth(parent->depth_);
    // Activate the subtree top-down so each element sees its new ancestors' scopes.
    std::function<void(Element&)> activateAll = [&](Element& e) {
        e.activate();
        e.visitChildren(activateAll);
    };
    activateAll(*this);
    attachRenderObject(slot);
}

void Element::updateDepth(int parentDepth) {
    int expected = parentDepth + 1;
    // A subtree's depths are consistent among themselves, so a matching depth here means
    // everything below matches too. Moved from depth 5 to under a parent at depth 2, the element
    // becomes 3 and its children 4.
    if (depth_ == expected) return;
    depth_ = expected;
    visitChildren([&](Element& child) { child.updateDepth(expected); });
}

void Element::deactivateRecursively() {
    visitChildren([](Element& child) { child.deactivateRecursively(); });
    deactivate();
}

void Element::unmountRecursively(Deactivate deactivateFirst) {
    visitChildren([deactivateFirst](Element& child) { child.unmountRecursively(deactivateFirst); });
    // Elements that are already inactive are not deactivated a second time.
    if (deactivateFirst == Deactivate::first && lifecycle_ == ElementLifecycle::active) deactivate();
    unmount();
}

// A retaken element is first activated in its new place and then run through updateChild, which
// gives it the new widget. retakeGlobalKeyedElement has already checked canUpdate, so it is
// updated rather than replaced.
template <typename W>
std::unique_ptr<Element> Element::inflateWith(W&& widget, Slot slot) {
    if (widget->key()) {
        if (auto retaken = retakeGlobalKeyedElement(widget)) {
            retaken->activateWithParent(this, slot);
            return updateChild(std::move(retaken), widget, slot);
        }
    }
    std::unique_ptr<Element> element = widget->createElement();
    // Forwarding may empty `widget`, so createElement has to come first. mount reads the key from
    // widget_, so it has to come after.
    element->widget_ = std::forward<W>(widget);
    element->mount(this, slot);
    return element;
}

std::unique_ptr<Element> Element::inflateWidget(const WidgetPtr& widget, Slot slot) {
    return inflateWith(widget, slot);
}

std::unique_ptr<Element> Element::inflateWidget(WidgetPtr&& widget, Slot slot) {
    return inflateWith(std::move(widget), slot);
}

// Takes ownership of `child` and returns the element that now belongs in the place, or null when
// there is no new widget. The caller must store the result, as its own pointer was moved from.
template <typename W>
std::unique_ptr<Element> Element::updateChildWith(std::unique_ptr<Element> child, W&& newWidget, Slot newSlot) {
    if (!newWidget) {
        if (child) deactivateChild(std::move(child));
        return nullptr;
    }
    if (!child) return inflateWith(std::forward<W>(newWidget), newSlot);
    if (child->widget_ == newWidget) {
        // The same widget object: nothing below can have changed.
        if (child->slot_ != newSlot) updateSlotForChild(*child, newSlot);
        return child;
    }
    if (Widget::canUpdate(*child->widget_, *newWidget)) {
        // The slot is changed before the update because a component's rebuild passes its own
        // slot() on to its child.
        if (child->slot_ != newSlot) updateSlotForChild(*child, newSlot);
        child->update(newWidget);
        return child;
    }
    // The old child goes first, so that a global-keyed element inside it is already inactive when
    // the new widget's subtree looks for it.
    deactivateChild(std::move(child));
    return inflateWith(std::forward<W>(newWidget), newSlot);
}

std::unique_ptr<Element> Element::updateChild(std::unique_ptr<Element> child, const WidgetPtr& newWidget,
                                              Slot newSlot) {
    return updateChildWith(std::move(child), newWidget, newSlot);
}

std::unique_ptr<Element> Element::updateChild(std::unique_ptr<Element> child, WidgetPtr&& newWidget, Slot newSlot) {
    return updateChildWith(std::move(child), std::move(newWidget), newSlot);
}

// `child` must not be null. It is kept alive by the owner, state included, until the owner
// disposes of it or a global key takes it back. The cleared parent marks it as the top of a
// removed subtree.
void Element::deactivateChild(std::unique_ptr<Element> child) {
    child->parent_ = nullptr;
    child->detachRenderObject();
    child->deactivateRecursively();
    child->parent_ = nullptr;
    if (owner_) {
        owner_->addInactive(std::move(child));
        return;
    }
    // Without an owner (a tree built by hand) the child goes at once.
    child->unmountRecursively(Deactivate::no);
}

void Element::discardChild(std::unique_ptr<Element> child) {
    // Elements already waiting to go are unmounted before the ones removed after them: with any
    // waiting, the child joins them.
    if (owner_ && !owner_->inactive_.empty()) {
        deactivateChild(std::move(child));
        return;
    }
    child->parent_ = nullptr;
    child->detachRenderObject();
    child->unmountRecursively(Deactivate::first);
}

// Stops at the first render-object element on the way down: the slots beneath it name siblings
// among its own children, which do not change when the whole subtree moves.
void Element::updateSlotForChild(Element& child, Slot newSlot) {
    std::function<void(Element&)> visit = [&](Element& e) {
        e.updateSlot(newSlot);
        // Component elements pass their slot down to the element that owns a render object.
        if (!e.asRenderObjectElement()) e.visitChildren(visit);
    };
    visit(child);
}

// Elements without a render object of their own only record the slot and hand it on;
// RenderObjectElement overrides this and detachRenderObject.
void Element::attachRenderObject(Slot newSlot) {
    slot_ = newSlot;
    visitChildren([&](Element& child) { child.attachRenderObject(newSlot); });
}

void Element::detachRenderObject() {
    visitChildren([](Element& child) { child.detachRenderObject(); });
}

// ComponentElement

ComponentElement::~ComponentElement() = default;

RenderObject* ComponentElement::renderObject() const { return child_ ? child_->renderObject() : nullptr; }

void ComponentElement::visitChildren(base::FunctionRef<void(Element&)> visitor) {
    if (child_) visitor(*child_);
}

// The base mount makes the element active, without which rebuild() would return at once. The flag
// that starts out dirty then lets the first build through.
void ComponentElement::mount(Element* parent, Slot slot) {
    Element::mount(parent, slot);
    firstBuild();
}

// Leaves child_ empty, so this element's next rebuild inflates a new child in place of the one
// that moved away.
std::unique_ptr<Element> ComponentElement::releaseChild(Element& child) {
    if (child_.get() != &child) return nullptr;
    return std::move(child_);
}

void ComponentElement::performRebuild() {
    // guardedBuild turns a throw or a null widget into an ErrorWidget, so `built` is never null
    // and the child is never simply removed here.
    WidgetPtr built = guardedBuild([this] { return build(); });
    // Clears the dirty flag before the child is updated: a markNeedsBuild on this element from
    // below then schedules another build instead of being dropped.
    Element::performRebuild();
    child_ = updateChild(std::move(child_), std::move(built), slot());
}

// StatelessElement

void StatelessElement::update(const WidgetPtr& newWidget) {
    Element::update(newWidget);
    // rebuild() does nothing for a clean element, so it is marked first. The rebuild runs at once,
    // and a later call from the owner's list finds the flag clear and returns.
    markNeedsBuild();
    rebuild();
}

WidgetPtr StatelessElement::build() { return static_cast<const StatelessWidget&>(widget()).build(*this); }

// StatefulElement

StatefulElement::~StatefulElement() = default;

// The state is linked to its element and widget before initState, so it can use both there. If
// initState throws a std::exception, didChangeDependencies is skipped, but the build still runs.
void StatefulElement::firstBuild() {
    const auto& w = static_cast<const StatefulWidget&>(widget());
    state_ = w.createState();
    state_->element_ = this;
    state_->widget_ = &w;
    try {
        state_->initState();
        state_->didChangeDependencies();
    } catch (const std::exception& e) {
        logBuildFailure(*this, e.what());
    }
    ComponentElement::firstBuild();
}

void StatefulElement::performRebuild() {
    if (didChangeDependenciesPending_) {
        // Cleared before the call, so a change reported during it is kept for the next rebuild.
        // Several changes reported before one rebuild lead to a single call.
        didChangeDependenciesPending_ = false;
        try {
            state_->didChangeDependencies();
        } catch (const std::exception& e) {
            logBuildFailure(*this, e.what());
        }
    }
    ComponentElement::performRebuild();
}

WidgetPtr StatefulElement::build() { return state_->build(*this); }

void StatefulElement::update(const WidgetPtr& newWidget) {
    // A copy of the pointer, not a reference: the next line overwrites widget_, and this keeps the
    // old widget alive for didUpdateWidget.
    WidgetPtr old = widgetPtr();
    Element::update(newWidget);
    // The state holds a raw pointer, kept valid by the element's widget_. It must be moved to the
    // new widget before the old one is released.
    state_->widget_ = static_cast<const StatefulWidget*>(newWidget.get());
    try {
        state_->didUpdateWidget(*old);
    } catch (const std::exception& e) {
        logBuildFailure(*this, e.what());
    }
    markNeedsBuild();
    rebuild();
}

// Only records the change; the state hears of it in performRebuild, just before its build.
void StatefulElement::didChangeDependencies() {
    didChangeDependenciesPending_ = true;
    Element::didChangeDependencies();
}

// The state is told first, while the element is still active and has its dependencies. activate
// runs in the reverse order, so the state sees the restored element.
void StatefulElement::deactivate() {
    state_->deactivate();
    ComponentElement::deactivate();
}

void StatefulElement::activate() {
    ComponentElement::activate();
    state_->activate();
}

// dispose runs when the element is already defunct, so mounted() is false there, yet element_ is
// still set and is cleared only afterwards.
void StatefulElement::unmount() {
    ComponentElement::unmount();
    try {
        state_->dispose();
    } catch (const std::exception& e) {
        logBuildFailure(*this, e.what());
    }
    state_->element_ = nullptr;
}

// ProxyElement, InheritedElement, ParentDataElement

void ProxyElement::update(const WidgetPtr& newWidget) {
    WidgetPtr old = widgetPtr();
    Element::update(newWidget);
    // Runs with the new widget in place but before the rebuild, so an inherited scope marks its
    // dependents before the subtree below is updated.
    updated(static_cast<const ProxyWidget&>(*old));
    markNeedsBuild();
    rebuild();
}

// A null child counts as a failed build in guardedBuild and shows an ErrorWidget.
WidgetPtr ProxyElement::build() { return static_cast<const ProxyWidget&>(widget()).child(); }

InheritedElement::~InheritedElement() = default;

// With scope A around scope B around an element, the element's inheritedScope_ is B, B's
// enclosingScope_ is A, and A's is null. It runs again on activation, which relinks a moved scope
// to its new surroundings.
void InheritedElement::enterScope() {
    enclosingScope_ = parent() ? parent()->inheritedScope_ : nullptr;
    // An update keeps the widget's type, so the key is looked up once.
    if (!type_) type_ = inheritedTypeKeyOf(typeid(widget()));
    inheritedScope_ = this;
}

size_t InheritedElement::addDependent(Element& dependent) {
    dependents_.push_back(&dependent);
    return dependents_.size() - 1;
}

// Constant-time removal from the list. Taking b (index 1) out of [a, b, c, d] moves d into its
// place, giving [a, d, c], and d's stored index changes from 3 to 1. Order among dependents is not
// kept.
void InheritedElement::removeDependent(Element& dependent, size_t index) {
    assert(index < dependents_.size() && dependents_[index] == &dependent && "removeDependent: stale index");
    // The last dependent takes the freed place and learns its new index.
    Element* moved = dependents_.back();
    dependents_[index] = moved;
    dependents_.pop_back();
    // The removed dependent was itself the last one, so nobody moved and no index needs
    // correcting.
    if (moved == &dependent) return;
    for (Element::Dependency& d : moved->dependencies_) {
        if (d.scope == this) {
            d.index = index;
            return;
        }
    }
}

void InheritedElement::updated(const ProxyWidget& oldWidget) {
    const auto& w = static_cast<const InheritedWidget&>(widget());
    if (w.updateShouldNotify(static_cast<const InheritedWidget&>(oldWidget))) notifyDependents();
}

void InheritedElement::notifyDependents() {
    // Copy: a dependent may drop its dependency while being told.
    std::vector<Element*> dependents(dependents_.begin(), dependents_.end());
    // Each call only marks the dependent and schedules it; nothing is rebuilt inside this loop.
    for (Element* dependent : dependents) dependent->didChangeDependencies();
}

// Dependents still listed hold a pointer to this scope, and would later call removeDependent on it
// after it is gone. Their entries are erased directly, with no index corrections, because the
// whole list is cleared next. Their other entries stay valid, as an index counts positions in the
// scope's list, not in theirs.
void InheritedElement::unmount() {
    for (Element* dependent : dependents_) {
        auto& dependencies = dependent->dependencies_;
        dependencies.eraseFrom(std::remove_if(dependencies.begin(), dependencies.end(),
                                              [&](const Dependency& d) { return d.scope == this; }));
    }
    dependents_.clear();
    ProxyElement::unmount();
}

// Each branch is followed down to its first render-object element and no further. One whose render
// object is missing or has no parent data is passed over.
void ParentDataElement::applyParentDataToDescendants() {
    const auto& w = static_cast<const ParentDataWidget&>(widget());
    std::function<void(Element&)> visit = [&](Element& e) {
        if (auto* ro = e.asRenderObjectElement()) {
            if (ro->renderObject() && ro->renderObject()->parentData()) w.applyParentData(*ro->renderObject());
            return;
        }
        e.visitChildren(visit);
    };
    visitChildren(visit);
}

void ParentDataElement::updated(const ProxyWidget& oldWidget) { applyParentDataToDescendants(); }

} // namespace toolkit
