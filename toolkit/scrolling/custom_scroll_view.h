#pragma once

// CustomScrollView and its sliver widgets: a scroll view made of slivers — boxes
// (SliverToBoxAdapter), lists of boxes (SliverList, built eagerly), headers that shrink and
// may stay pinned (SliverPersistentHeader) and groups whose pinned headers stay only while
// the group is in view (SliverMainAxisGroup).

#include "toolkit/scrolling/scrollable.h"
#include "toolkit/scrolling/sliver.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

namespace toolkit {

struct SliverToBoxAdapterArgs {
    KeyPtr key;
    WidgetPtr child;
};

class SliverToBoxAdapter final : public SingleChildRenderObjectWidget {
public:
    using Args = SliverToBoxAdapterArgs;
    explicit SliverToBoxAdapter(Args a) : SingleChildRenderObjectWidget(a.key, a.child) {}
    static WidgetPtr make(Args a) { return std::make_shared<const SliverToBoxAdapter>(std::move(a)); }
    std::unique_ptr<Element> createElement() const override;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    std::string debugName() const override { return "SliverToBoxAdapter"; }
};

struct SliverPersistentHeaderArgs {
    KeyPtr key;
    double minExtent = 0; ///< logical pixels, the height once shrunk
    double maxExtent = 0; ///< logical pixels, the height unscrolled
    bool pinned = false;
    WidgetPtr child; ///< laid out at the current extent
};

class SliverPersistentHeader final : public SingleChildRenderObjectWidget {
public:
    using Args = SliverPersistentHeaderArgs;
    explicit SliverPersistentHeader(Args a) : SingleChildRenderObjectWidget(a.key, a.child), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const SliverPersistentHeader>(std::move(a)); }
    std::unique_ptr<Element> createElement() const override;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    std::string debugName() const override { return "SliverPersistentHeader"; }
    const Args args;
};

/// The base of widgets whose render object holds a run of slivers.
class SliverContainerWidget : public RenderObjectWidget {
public:
    SliverContainerWidget(KeyPtr key, WidgetList slivers);
    ~SliverContainerWidget() override;
    const WidgetList& slivers() const { return slivers_; }
    std::unique_ptr<Element> createElement() const override;

private:
    WidgetList slivers_;
};

struct SliverMainAxisGroupArgs {
    KeyPtr key;
    WidgetList slivers;
};

class SliverMainAxisGroup final : public SliverContainerWidget {
public:
    using Args = SliverMainAxisGroupArgs;
    explicit SliverMainAxisGroup(Args a) : SliverContainerWidget(a.key, a.slivers) {}
    static WidgetPtr make(Args a) { return std::make_shared<const SliverMainAxisGroup>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    std::string debugName() const override { return "SliverMainAxisGroup"; }
};

struct SliverListArgs {
    KeyPtr key;
    WidgetList children;
};

/// Boxes one after another; every child is built and laid out (use ListView for long lists).
class SliverList final {
public:
    static WidgetPtr make(SliverListArgs a);
};

struct SliverViewportArgs {
    KeyPtr key;
    ScrollPositionPtr position;
    Axis axis = Axis::vertical;
    bool shrinkWrap = false;
    WidgetList slivers;
};

class SliverViewport final : public SliverContainerWidget {
public:
    using Args = SliverViewportArgs;
    explicit SliverViewport(Args a) : SliverContainerWidget(a.key, a.slivers), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const SliverViewport>(std::move(a)); }
    std::unique_ptr<RenderObject> createRenderObject(BuildContext& context) const override;
    void updateRenderObject(BuildContext& context, RenderObject& renderObject) const override;
    std::string debugName() const override { return "SliverViewport"; }
    const Args args;
};

struct CustomScrollViewArgs {
    KeyPtr key;
    Axis scrollDirection = Axis::vertical;
    std::shared_ptr<ScrollController> controller;
    ScrollPhysicsPtr physics;
    /// As long as its slivers (within the constraints) instead of all the room it is given;
    /// it can then sit where the main axis is unbounded.
    bool shrinkWrap = false;
    WidgetList slivers;
};

class CustomScrollView final : public StatelessWidgetOf<CustomScrollView, CustomScrollViewArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
