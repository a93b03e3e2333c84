// Render-object elements: creating, updating and placing render objects, and the linear
// reconciliation of a child list.

#include "toolkit/widgets/element.h"

#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/build_owner.h"

#include <cassert>
#include <unordered_map>
#include <vector>

namespace toolkit {
namespace {

// Moves ownership from a RenderObject pointer to a RenderBox one. The source is released only once
// the box is known, so no path leaves two owners or none. An object that is not a box trips the
// assert; with asserts off it is destroyed on return and the caller gets null.
std::unique_ptr<RenderBox> asBox(std::unique_ptr<RenderObject> object) {
    if (!object) return nullptr;
    RenderBox* box = object->asRenderBox();
    assert(box && "A box parent takes box children only.");
    if (!box) return nullptr;
    object.release();
    return std::unique_ptr<RenderBox>(box);
}

// Virtual queries instead of dynamic casts: these run for every render object mounted.
RenderBox* boxOf(RenderObject* object) { return object ? object->asRenderBox() : nullptr; }

// Among several children a slot is the element of the previous sibling, and its box is the one to
// insert or move after. Null stands for the front of the list.
RenderBox* slotBox(Slot slot) { return slot ? boxOf(slot->renderObject()) : nullptr; }

RenderBoxWithChild* boxWithChildOf(RenderObject* object) {
    RenderBox* box = boxOf(object);
    return box ? box->asBoxWithChild() : nullptr;
}

RenderBoxContainer* boxContainerOf(RenderObject* object) {
    RenderBox* box = boxOf(object);
    return box ? box->asBoxContainer() : nullptr;
}

} // namespace

// RenderObjectElement

RenderObjectElement::RenderObjectElement() : Element(kRenderObject) {}

RenderObjectElement::~RenderObjectElement() = default;

const RenderObjectWidget& RenderObjectElement::renderObjectWidget() const {
    return static_cast<const RenderObjectWidget&>(widget());
}

// The raw pointer stays usable after ownership has moved into the parent's render object. From
// then on ownedRenderObject_ is empty, and that is how the other methods tell a placed object from
// a detached one.
void RenderObjectElement::adoptRenderObject(std::unique_ptr<RenderObject> renderObject) {
    renderObject_ = renderObject.get();
    ownedRenderObject_ = std::move(renderObject);
}

// The order matters: the object must exist before it is handed to the ancestor, and subclasses
// call this before they build children, because those insert their own render objects into this
// one. An object adopted earlier is kept rather than made again.
void RenderObjectElement::mount(Element* parent, Slot slot) {
    Element::mount(parent, slot);
    if (!renderObject_) adoptRenderObject(renderObjectWidget().createRenderObject(*this));
    attachRenderObject(slot);
    Element::performRebuild(); // clears the dirty flag; the render object is fresh
}

void RenderObjectElement::update(const WidgetPtr& newWidget) {
    // Comes first because renderObjectWidget() reads widget(), which has to be the new one by the
    // next line.
    Element::update(newWidget);
    renderObjectWidget().updateRenderObject(*this, *renderObject_);
    Element::performRebuild();
}

// The widget is the same as before, but updateRenderObject gets this element as its context, so
// what it looks up there is read afresh.
void RenderObjectElement::performRebuild() {
    renderObjectWidget().updateRenderObject(*this, *renderObject_);
    Element::performRebuild();
}

void RenderObjectElement::unmount() {
    Element::unmount();
    // Has to run before the reset below, which may destroy the object passed here.
    if (renderObject_) renderObjectWidget().didUnmountRenderObject(*renderObject_);
    // Only the top of a removed subtree still owns its render object (and those below it).
    ownedRenderObject_.reset();
    renderObject_ = nullptr;
}

// Finds the nearest element above that has a render object of its own. The flag is set for
// parent-data elements passed on the way and is never cleared, so the caller must start it at
// false.
RenderObjectElement* RenderObjectElement::findAncestorRenderObjectElement(bool* parentDataOnTheWay) const {
    for (Element* e = parent(); e; e = e->parent()) {
        if (auto* ro = e->asRenderObjectElement()) return ro;
        if (parentDataOnTheWay && e->asParentDataElement()) *parentDataOnTheWay = true;
    }
    return nullptr;
}

// Goes from the nearest parent-data widget outwards, so if two write the same field the outer one
// wins. It stops at the render ancestor, since parent-data widgets above that one concern the
// ancestor's render object and not this one.
void RenderObjectElement::applyParentDataFromAncestors() {
    for (Element* e = parent(); e && e != ancestorRenderObjectElement_; e = e->parent()) {
        auto* pd = e->asParentDataElement();
        if (pd && renderObject_->parentData()) {
            static_cast<const ParentDataWidget&>(pd->widget()).applyParentData(*renderObject_);
        }
    }
}

void RenderObjectElement::attachRenderObject(Slot newSlot) {
    Element::updateSlot(newSlot);
    // Parent-data widgets sit between few render objects and their parents: the way up is walked
    // again to apply theirs only when the first walk met one.
    bool parentData = false;
    ancestorRenderObjectElement_ = findAncestorRenderObjectElement(&parentData);
    // With no render ancestor this element stays the owner of its object. With nothing owned, the
    // object already sits in a parent and must not be inserted again.
    if (!ancestorRenderObjectElement_ || !ownedRenderObject_) return;
    ancestorRenderObjectElement_->insertRenderObjectChild(std::move(ownedRenderObject_), newSlot);
    if (parentData) applyParentDataFromAncestors();
}

// Undoes attachRenderObject by taking ownership back, so the object lives on outside the tree and
// can be attached elsewhere. Clearing the ancestor makes a second call do nothing.
void RenderObjectElement::detachRenderObject() {
    if (!ancestorRenderObjectElement_) return;
    ownedRenderObject_ = ancestorRenderObjectElement_->removeRenderObjectChild(*renderObject_, slot());
    ancestorRenderObjectElement_ = nullptr;
}

void RenderObjectElement::updateSlot(Slot newSlot) {
    // Read before the base call overwrites it.
    Slot oldSlot = slot();
    Element::updateSlot(newSlot);
    // Only an object placed in a parent is moved. A detached one is still owned here and gets its
    // position when it is attached.
    if (ancestorRenderObjectElement_ && renderObject_ && !ownedRenderObject_) {
        ancestorRenderObjectElement_->moveRenderObjectChild(*renderObject_, oldSlot, newSlot);
    }
}

// LeafRenderObjectElement

void LeafRenderObjectElement::insertRenderObjectChild(std::unique_ptr<RenderObject>, Slot) {
    assert(false && "A leaf render object has no children.");
}
void LeafRenderObjectElement::moveRenderObjectChild(RenderObject&, Slot, Slot) {}
std::unique_ptr<RenderObject> LeafRenderObjectElement::removeRenderObjectChild(RenderObject&, Slot) { return nullptr; }

// SingleChildRenderObjectElement

SingleChildRenderObjectElement::~SingleChildRenderObjectElement() = default;

WidgetPtr SingleChildRenderObjectElement::childWidget() const {
    return static_cast<const SingleChildRenderObjectWidget&>(widget()).child();
}

void SingleChildRenderObjectElement::visitChildren(base::FunctionRef<void(Element&)> visitor) {
    if (child_) visitor(*child_);
}

void SingleChildRenderObjectElement::updateChildWidget() {
    // The slot is null because an only child has no previous sibling.
    child_ = updateChild(std::move(child_), childWidget(), nullptr);
}

void SingleChildRenderObjectElement::mount(Element* parent, Slot slot) {
    RenderObjectElement::mount(parent, slot);
    updateChildWidget();
}

void SingleChildRenderObjectElement::update(const WidgetPtr& newWidget) {
    RenderObjectElement::update(newWidget);
    updateChildWidget();
}

// Gives up the child without unmounting it, so another parent can take it over with its state.
// Null means that the element is not this one's child.
std::unique_ptr<Element> SingleChildRenderObjectElement::releaseChild(Element& child) {
    if (child_.get() != &child) return nullptr;
    return std::move(child_);
}

void SingleChildRenderObjectElement::insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot) {
    auto* parent = boxWithChildOf(renderObject());
    assert(parent && "A single-child widget makes a RenderBoxWithChild.");
    if (parent) parent->setChild(asBox(std::move(child)));
}

void SingleChildRenderObjectElement::moveRenderObjectChild(RenderObject&, Slot, Slot) {}

std::unique_ptr<RenderObject> SingleChildRenderObjectElement::removeRenderObjectChild(RenderObject& child, Slot) {
    auto* parent = boxWithChildOf(renderObject());
    // Without this check takeChild() could hand out a different child that has since been set in
    // its place.
    if (!parent || parent->child() != &child) return nullptr;
    return parent->takeChild();
}

// MultiChildRenderObjectElement

MultiChildRenderObjectElement::~MultiChildRenderObjectElement() = default;

void MultiChildRenderObjectElement::visitChildren(base::FunctionRef<void(Element&)> visitor) {
    for (auto& child : children_) {
        if (child) visitor(*child);
    }
}

void MultiChildRenderObjectElement::mount(Element* parent, Slot slot) {
    RenderObjectElement::mount(parent, slot);
    const auto& widgets = static_cast<const MultiChildRenderObjectWidget&>(widget()).children();
    children_.reserve(widgets.size());
    if (auto* container = boxContainerOf(renderObject())) container->reserveChildren(static_cast<int>(widgets.size()));
    Element* previous = nullptr;
    for (const auto& w : widgets) {
        // Null widgets take no place: for [A, null, B], B is mounted with A's element as its slot.
        if (!w) continue;
        children_.push_back(inflateWidget(w, previous));
        previous = children_.back().get();
    }
}

void MultiChildRenderObjectElement::update(const WidgetPtr& newWidget) {
    RenderObjectElement::update(newWidget);
    updateChildren(static_cast<const MultiChildRenderObjectWidget&>(widget()).children());
}

std::unique_ptr<Element> MultiChildRenderObjectElement::releaseChild(Element& child) {
    // While updateChildren runs, the old children are held in its local list and not in children_,
    // so that list is searched as well.
    for (auto* list : {&children_, updating_}) {
        if (!list) continue;
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->get() != &child) continue;
            std::unique_ptr<Element> owned = std::move(*it);
            // The list being updated only gets an empty entry: updateChildren walks it by index,
            // and erasing would shift the children not yet handled.
            if (list == &children_) list->erase(it);
            return owned;
        }
    }
    return nullptr;
}

// Reconciles the old elements with the new widgets in three parts: matching head, matching tail
// and the middle between them. Going from keyed [A, B, C, D] to [A, C, B, D], A matches as head
// and D as tail; C and B are then found by key, and each keeps its element.
void MultiChildRenderObjectElement::updateChildren(const WidgetList& allWidgets) {
    WidgetList newWidgets;
    newWidgets.reserve(allWidgets.size());
    for (const auto& w : allWidgets) {
        if (w) newWidgets.push_back(w);
    }
    std::vector<std::unique_ptr<Element>> old = std::move(children_);
    children_.clear();
    // Lets releaseChild reach old children that have not been matched yet.
    updating_ = &old;
    std::vector<std::unique_ptr<Element>> result(newWidgets.size());

    size_t newTop = 0;
    size_t oldTop = 0;
    size_t newBottom = newWidgets.size();
    size_t oldBottom = old.size();
    Element* previous = nullptr;

    // Matching heads are updated in order.
    while (oldTop < oldBottom && newTop < newBottom) {
        // An entry can be emptied by releaseChild while an earlier child is updated. It is passed
        // over without using up a new widget.
        if (!old[oldTop]) {
            ++oldTop;
            continue;
        }
        if (!Widget::canUpdate(old[oldTop]->widget(), *newWidgets[newTop])) break;
        result[newTop] = updateChild(std::move(old[oldTop]), newWidgets[newTop], previous);
        placeAfter(*result[newTop], previous);
        previous = result[newTop].get();
        ++newTop;
        ++oldTop;
    }
    // Matching tails are found now and updated last, once their previous siblings exist.
    while (oldTop < oldBottom && newTop < newBottom) {
        const auto& candidate = old[oldBottom - 1];
        if (!candidate || !Widget::canUpdate(candidate->widget(), *newWidgets[newBottom - 1])) break;
        --oldBottom;
        --newBottom;
    }
    // The middle: keyed old children can be taken by a new widget with the same key anywhere;
    // unkeyed ones go. Siblings that share a key (two players of one file, say) are told apart by
    // their place among those equal siblings: the first new one takes the first old one, and so on.
    // `keyed` holds each key's first old child not yet offered; `nextEqual` chains the later ones,
    // and is made only when a key repeats.
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::unordered_map<KeyPtr, size_t, KeyPtrHash, KeyPtrEqual> keyed;
    std::vector<size_t> nextEqual;
    for (size_t i = oldTop; i < oldBottom; ++i) {
        if (old[i] && !old[i]->widget().key()) deactivateChild(std::move(old[i]));
    }
    // Walking backwards puts each earlier child at the front of its chain. For one key at 1, 3 and
    // 4, keyed ends at 1, nextEqual[1] is 3, nextEqual[3] is 4 and nextEqual[4] is kNone.
    for (size_t i = oldBottom; i-- > oldTop;) {
        if (!old[i]) continue;
        auto [it, first] = keyed.try_emplace(old[i]->widget().key(), i);
        if (first) continue;
        if (nextEqual.empty()) nextEqual.assign(old.size(), kNone);
        nextEqual[i] = it->second;
        it->second = i;
    }
    for (; newTop < newBottom; ++newTop) {
        const WidgetPtr& w = newWidgets[newTop];
        std::unique_ptr<Element> match;
        if (w->key()) {
            auto it = keyed.find(w->key());
            if (it != keyed.end() && it->second != kNone) {
                auto& candidate = old[it->second];
                // The chain advances even if the candidate is then refused, for instance for
                // another widget type, so each old child is offered at most once. A refused one
                // stays in `old` and is deactivated below.
                it->second = nextEqual.empty() ? kNone : nextEqual[it->second];
                if (candidate && Widget::canUpdate(candidate->widget(), *w)) match = std::move(candidate);
            }
        }
        result[newTop] = updateChild(std::move(match), w, previous);
        placeAfter(*result[newTop], previous);
        previous = result[newTop].get();
    }
    // Both bounds stepped back together, so the tails have equal length and pair up by offset.
    // With 5 old and 4 new children and a tail of 2, old[3] goes to new[2] and old[4] to new[3].
    for (size_t n = newBottom, o = oldBottom; n < newWidgets.size(); ++n, ++o) {
        std::unique_ptr<Element> match = o < old.size() ? std::move(old[o]) : nullptr;
        result[n] = updateChild(std::move(match), newWidgets[n], previous);
        placeAfter(*result[n], previous);
        previous = result[n].get();
    }
    // Keyed children that no new widget took. They wait until now so that releaseChild could still
    // give them to a subtree built in the loops above.
    for (size_t i = oldTop; i < oldBottom; ++i) {
        if (old[i]) deactivateChild(std::move(old[i]));
    }
    // Points at a local vector, so it has to be cleared on every way out of this method.
    updating_ = nullptr;
    children_ = std::move(result);
}

// Moves the child's box only when it does not already follow the previous sibling's, so an
// unchanged order costs no moves. With boxes a, b, c and the new order a, c, b, c is moved behind
// a; b then already follows c and stays.
void MultiChildRenderObjectElement::placeAfter(Element& child, const Element* previous) {
    auto* container = boxContainerOf(renderObject());
    auto* box = boxOf(child.renderObject());
    // Only a box that sits in this container can be reordered by it.
    if (!container || !box || box->parent() != container) return;
    RenderBox* after = slotBox(previous);
    RenderBox* expected = after ? RenderBoxContainer::childAfter(*after) : container->firstChild();
    if (expected != box) container->move(*box, after);
}

void MultiChildRenderObjectElement::insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) {
    auto* parent = boxContainerOf(renderObject());
    assert(parent && "A multi-child widget makes a RenderBoxContainer.");
    if (parent) parent->insert(asBox(std::move(child)), slotBox(slot));
}

// The old slot is not needed: the container is given the box itself and the one it should follow.
void MultiChildRenderObjectElement::moveRenderObjectChild(RenderObject& child, Slot, Slot newSlot) {
    auto* parent = boxContainerOf(renderObject());
    auto* box = child.asRenderBox();
    if (parent && box) parent->move(*box, slotBox(newSlot));
}

std::unique_ptr<RenderObject> MultiChildRenderObjectElement::removeRenderObjectChild(RenderObject& child, Slot) {
    auto* parent = boxContainerOf(renderObject());
    auto* box = child.asRenderBox();
    // A box that has already left this container is not removed again; the caller gets null.
    if (!parent || !box || box->parent() != parent) return nullptr;
    return parent->remove(*box);
}

} // namespace toolkit
