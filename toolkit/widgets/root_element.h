#pragma once

// The top of an element tree: shows one child widget inside a render box owned elsewhere (a
// host's RenderView), with the build owner that rebuilds the tree.

#include "toolkit/widgets/element.h"

namespace toolkit {

class RenderBoxWithChild;

class RootWidget final : public RenderObjectWidget {
public:
    explicit RootWidget(WidgetPtr child) : child_(std::move(child)) {}
    const WidgetPtr& child() const { return child_; }
    std::unique_ptr<Element> createElement() const override;
    /// Never called: the root's render object belongs to the host.
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;

private:
    WidgetPtr child_;
};

class RootElement final : public RenderObjectElement {
public:
    /// `container` (not owned) receives the root child's render object.
    RootElement(BuildOwner& owner, RenderBoxWithChild& container);
    ~RootElement() override;

    /// Mounts on first call, then updates; a null child empties the tree.
    void setChildWidget(WidgetPtr child);
    /// Unmounts the whole tree (render objects are released from the container first).
    void teardown();
    Element* child() const { return child_.get(); }

    void visitChildren(base::FunctionRef<void(Element&)> visitor) override;
    std::unique_ptr<Element> releaseChild(Element& child) override;
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot slot) override;
    void moveRenderObjectChild(RenderObject& child, Slot oldSlot, Slot newSlot) override;
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot slot) override;

private:
    RenderBoxWithChild& container_;
    std::unique_ptr<Element> child_;
};

} // namespace toolkit
