#include "toolkit/scrolling/custom_scroll_view.h"

#include "base/downcast.h"

#include <algorithm>

namespace toolkit {

namespace {

/// The element of a sliver with one box child.
class SliverWithBoxElement final : public SingleChildRenderObjectElement {
public:
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot) override {
        auto* sliver = dynamic_cast<RenderSliverWithBox*>(renderObject());
        auto* box = dynamic_cast<RenderBox*>(child.get());
        if (!sliver || !box) return;
        sliver->setChild(base::downcast<RenderBox>(std::move(child)));
    }
    void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot) override {
        auto* sliver = dynamic_cast<RenderSliverWithBox*>(renderObject());
        if (!sliver || sliver->child() != &child) return nullptr;
        return sliver->setChild(nullptr);
    }
};

/// The element of a run of slivers: children matched by position (and key) on update.
class SliverContainerElement final : public RenderObjectElement {
public:
    void mount(Element* parent, Slot slot) override {
        RenderObjectElement::mount(parent, slot);
        updateChildren();
    }
    void update(const WidgetPtr& newWidget) override {
        RenderObjectElement::update(newWidget);
        updateChildren();
    }
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override {
        for (auto& child : children_) visitor(*child);
    }
    std::unique_ptr<Element> releaseChild(Element& child) override {
        auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
        if (it == children_.end()) return nullptr;
        std::unique_ptr<Element> out = std::move(*it);
        children_.erase(it);
        return out;
    }
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot) override {
        if (auto* run = container()) run->insertSliver(std::move(child));
    }
    void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot) override {
        auto* run = container();
        return run ? run->removeSliver(child) : nullptr;
    }

private:
    RenderSliverContainer* container() const { return dynamic_cast<RenderSliverContainer*>(renderObject()); }

    void updateChildren() {
        const WidgetList& widgets = static_cast<const SliverContainerWidget&>(widget()).slivers();
        std::vector<std::unique_ptr<Element>> old = std::move(children_);
        children_.clear();
        for (const WidgetPtr& w : widgets) {
            if (!w) continue;
            // The first old child this widget can update (same type and key) is kept.
            std::unique_ptr<Element> match;
            for (auto& candidate : old) {
                if (candidate && Widget::canUpdate(candidate->widget(), *w)) {
                    match = std::move(candidate);
                    break;
                }
            }
            Element* previous = children_.empty() ? nullptr : children_.back().get();
            if (auto element = updateChild(std::move(match), w, previous)) children_.push_back(std::move(element));
        }
        for (auto& rest : old) {
            if (rest) deactivateChild(std::move(rest));
        }
        std::vector<RenderObject*> order;
        for (auto& child : children_) order.push_back(child->renderObject());
        if (auto* run = container()) run->reorder(order);
    }

    std::vector<std::unique_ptr<Element>> children_;
};

} // namespace

std::unique_ptr<Element> SliverToBoxAdapter::createElement() const { return std::make_unique<SliverWithBoxElement>(); }

std::unique_ptr<RenderObject> SliverToBoxAdapter::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderSliverToBoxAdapter>();
}

std::unique_ptr<Element> SliverPersistentHeader::createElement() const {
    return std::make_unique<SliverWithBoxElement>();
}

std::unique_ptr<RenderObject> SliverPersistentHeader::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderSliverPersistentHeader>(args.minExtent, args.maxExtent, args.pinned);
}

void SliverPersistentHeader::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    static_cast<RenderSliverPersistentHeader&>(renderObject).configure(args.minExtent, args.maxExtent, args.pinned);
}

SliverContainerWidget::SliverContainerWidget(KeyPtr key, WidgetList slivers)
    : RenderObjectWidget(std::move(key)), slivers_(std::move(slivers)) {}

SliverContainerWidget::~SliverContainerWidget() = default;

std::unique_ptr<Element> SliverContainerWidget::createElement() const {
    return std::make_unique<SliverContainerElement>();
}

std::unique_ptr<RenderObject> SliverMainAxisGroup::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderSliverMainAxisGroup>();
}

WidgetPtr SliverList::make(SliverListArgs a) {
    WidgetList slivers;
    for (auto& child : a.children) {
        if (child) slivers.push_back(SliverToBoxAdapter::make({.child = child}));
    }
    return SliverMainAxisGroup::make({.key = a.key, .slivers = std::move(slivers)});
}

std::unique_ptr<RenderObject> SliverViewport::createRenderObject(BuildContext&) const {
    auto viewport = std::make_unique<RenderSliverViewport>(args.position, args.axis);
    viewport->setShrinkWrap(args.shrinkWrap);
    return viewport;
}

void SliverViewport::updateRenderObject(BuildContext&, RenderObject& renderObject) const {
    auto& viewport = static_cast<RenderSliverViewport&>(renderObject);
    viewport.setPosition(args.position);
    viewport.setAxis(args.axis);
    viewport.setShrinkWrap(args.shrinkWrap);
}

WidgetPtr CustomScrollView::build(BuildContext&) const {
    return Scrollable::make({
        .axis = args.scrollDirection,
        .controller = args.controller,
        .physics = args.physics,
        .viewportBuilder =
            [slivers = args.slivers, axis = args.scrollDirection,
             shrinkWrap = args.shrinkWrap](BuildContext&, const ScrollPositionPtr& position) {
                return SliverViewport::make(
                    {.position = position, .axis = axis, .shrinkWrap = shrinkWrap, .slivers = slivers});
            },
    });
}

} // namespace toolkit
