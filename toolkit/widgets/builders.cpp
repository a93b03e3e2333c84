/*
 * Supplies the states, element and render object behind the builder widgets. For LayoutBuilder, a
 * changed widget or dependency only marks the render box; its next layout calls back into the
 * element, which builds the child in a build scope and attaches its box before that same layout
 * sizes it. That callback is set after mounting and cleared before unmounting. The listenable
 * builders share ListeningState, which holds one subscription at a time and turns each
 * notification into a rebuild.
 */
#include "toolkit/widgets/builders.h"

#include "base/downcast.h"
#include "toolkit/rendering/proxy_box.h"
#include "toolkit/widgets/build_owner.h"

namespace toolkit {
namespace {

class StatefulBuilderState final : public State<StatefulBuilder> {
public:
    WidgetPtr build(BuildContext& context) override {
        // The setter captures this state by pointer, so a copy kept by the builder must not be
        // called once the state is gone.
        StateSetter setter = [this](const std::function<void()>& fn) { setState(fn); };
        return widget().args.builder(context, setter);
    }
};

template <typename W>
class TransitionState final : public ListeningState {
    // The cast is unchecked; it holds because createState below pairs each W with its own
    // TransitionState.
    const W& typed() const { return static_cast<const W&>(widget()); }
    base::Listenable* listenable() const override;
    WidgetPtr build(BuildContext& context) override {
        const auto& a = typed().args;
        return a.builder ? a.builder(context, a.child) : a.child;
    }
};

// The two widgets name their notifier differently, hence one specialization each, declared before
// make_unique instantiates the class.
template <>
base::Listenable* TransitionState<ListenableBuilder>::listenable() const {
    return typed().args.listenable;
}
template <>
base::Listenable* TransitionState<AnimatedBuilder>::listenable() const {
    return typed().args.animation;
}

/// Runs the element's build callback when laid out with new constraints or after a rebuild
/// request, then lays out the built child like a proxy box.
class RenderLayoutBuilder final : public RenderProxyBox {
public:
    void setCallback(std::function<void(const BoxConstraints&)> callback) { callback_ = std::move(callback); }
    void markNeedsBuild() {
        needsBuild_ = true;
        markNeedsLayout();
    }
    std::string debugName() const override { return "RenderLayoutBuilder"; }
    // A rebuild changes the child, which marks its own paint; this box paints only the child.
    bool paintFollowsLayout() const override { return true; }

protected:
    void performLayout() override {
        const BoxConstraints& c = boxConstraints();
        // A request, the first layout or different constraints cause a build. Laid out twice with
        // a maximum width of 300 and no request between, the builder runs once; a maximum of 200
        // then runs it again.
        if (callback_ && (needsBuild_ || !lastConstraints_ || *lastConstraints_ != c)) {
            // Cleared before the call, so a request made while the callback runs is kept for a
            // later layout.
            needsBuild_ = false;
            lastConstraints_ = c;
            callback_(c);
        }
        // Read after the callback, which may have replaced the child.
        if (RenderBox* box = child()) {
            box->layout(c, ParentUsesSize::yes);
            setSize(c.constrain(box->size()));
        } else {
            setSize(c.smallest());
        }
    }
    // The child depends on the constraints, so intrinsic sizes cannot be known in advance.
    Size computeDryLayout(const BoxConstraints& constraints) override { return constraints.smallest(); }

private:
    std::function<void(const BoxConstraints&)> callback_;
    std::optional<BoxConstraints> lastConstraints_;
    bool needsBuild_ = true;
};

class LayoutBuilderElement final : public RenderObjectElement {
public:
    void visitChildren(base::FunctionRef<void(Element&)> visitor) override {
        if (child_) visitor(*child_);
    }
    void mount(Element* parent, Slot slot) override {
        RenderObjectElement::mount(parent, slot);
        // box() dereferences the render object, so the base mount comes first. The child is not
        // built here but at the first layout.
        box().setCallback([this](const BoxConstraints& c) { rebuildWithConstraints(c); });
    }
    void update(const WidgetPtr& newWidget) override {
        RenderObjectElement::update(newWidget);
        // The new widget may carry another builder, so equal constraints must not skip the build.
        box().markNeedsBuild();
    }
    void unmount() override {
        // The callback captures this element; clearing it first keeps a later layout from calling
        // into an unmounted one.
        box().setCallback(nullptr);
        RenderObjectElement::unmount();
    }
    std::unique_ptr<Element> releaseChild(Element& child) override {
        if (child_.get() != &child) return nullptr;
        return std::move(child_);
    }
    void insertRenderObjectChild(std::unique_ptr<RenderObject> child, Slot) override {
        auto* b = child ? child->asRenderBox() : nullptr;
        if (!b) return;
        box().setChild(base::downcast<RenderBox>(std::move(child)));
    }
    void moveRenderObjectChild(RenderObject&, Slot, Slot) override {}
    std::unique_ptr<RenderObject> removeRenderObjectChild(RenderObject& child, Slot) override {
        if (box().child() != &child) return nullptr;
        return box().takeChild();
    }

protected:
    void performRebuild() override {
        // A dependency changed: build again at the next layout.
        box().markNeedsBuild();
        RenderObjectElement::performRebuild();
    }

private:
    RenderLayoutBuilder& box() const { return static_cast<RenderLayoutBuilder&>(*renderObject()); }

    void rebuildWithConstraints(const BoxConstraints& constraints) {
        auto run = [&] {
            const auto& w = static_cast<const LayoutBuilder&>(widget());
            WidgetPtr built = guardedBuild([&] { return w.args.builder(*this, constraints); });
            child_ = updateChild(std::move(child_), std::move(built), nullptr);
        };
        if (owner()) {
            // After `run`, the scope rebuilds the dirty elements due in it, before performLayout
            // goes on to lay out the child.
            owner()->buildScope(run);
        } else {
            run();
        }
    }

    std::unique_ptr<Element> child_;
};

} // namespace

std::unique_ptr<State<>> StatefulBuilder::createState() const { return std::make_unique<StatefulBuilderState>(); }

std::unique_ptr<Element> LayoutBuilder::createElement() const { return std::make_unique<LayoutBuilderElement>(); }

std::unique_ptr<RenderObject> LayoutBuilder::createRenderObject(BuildContext&) const {
    return std::make_unique<RenderLayoutBuilder>();
}

std::unique_ptr<State<>> ListenableBuilder::createState() const {
    return std::make_unique<TransitionState<ListenableBuilder>>();
}

std::unique_ptr<State<>> AnimatedBuilder::createState() const {
    return std::make_unique<TransitionState<AnimatedBuilder>>();
}

void ListeningState::initState() { listen(); }

void ListeningState::didUpdateWidget(const Widget&) {
    // Compared by address: a new widget with the same notifier keeps its subscription.
    if (listenable() != listening_) listen();
}

void ListeningState::dispose() {
    handle_.reset();
    listening_ = nullptr;
}

void ListeningState::listen() {
    // The old subscription ends before the new one starts, and also when the new notifier is null.
    handle_.reset();
    listening_ = listenable();
    if (!listening_) return;
    handle_ = base::ListenerHandle(*listening_, [this] { setState(); });
}

} // namespace toolkit
