#include "toolkit/widgets/root_element.h"

#include "base/downcast.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/build_owner.h"

namespace toolkit {

std::unique_ptr<Element> RootWidget::createElement() const { return nullptr; }

std::unique_ptr<RenderObject> RootWidget::createRenderObject(BuildContext&) const { return nullptr; }

RootElement::RootElement(BuildOwner& owner, RenderBoxWithChild& container) : container_(container) {
    owner_ = &owner;
    useRenderObject(container);
}

RootElement::~RootElement() { teardown(); }

void RootElement::setChildWidget(WidgetPtr child) {
    auto widget = std::make_shared<RootWidget>(std::move(child));
    if (lifecycle() == ElementLifecycle::initial) {
        setWidget(widget);
        Element::mount(nullptr, nullptr);
        Element::performRebuild();
    } else if (lifecycle() == ElementLifecycle::active) {
        Element::update(widget);
    } else {
        return;
    }
    owner_->buildScope([&] { child_ = updateChild(std::move(child_), widget->child(), nullptr); });
}

void RootElement::teardown() {
    if (lifecycle() != ElementLifecycle::active) return;
    if (child_) discardChild(std::move(child_));
    owner_->finalizeTree();
    Element::unmount();
}

void RootElement::visitChildren(base::FunctionRef<void(Element&)> visitor) {
    if (child_) visitor(*child_);
}

std::unique_ptr<Element> RootElement::releaseChild(Element& child) {
    if (child_.get() != &child) return nullptr;
    return std::move(child_);
}

void RootElement::insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot) {
    auto* box = child ? child->asRenderBox() : nullptr;
    if (!box) return;
    container_.setChild(base::downcast<RenderBox>(std::move(child)));
}

void RootElement::moveRenderObjectChild(RenderObject&, Slot, Slot) {}

std::unique_ptr<RenderObject> RootElement::removeRenderObjectChild(RenderObject& child, Slot) {
    if (container_.child() != &child) return nullptr;
    return container_.takeChild();
}

} // namespace toolkit
