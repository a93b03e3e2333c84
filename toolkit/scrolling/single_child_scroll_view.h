#pragma once

// SingleChildScrollView: one child laid out without a limit along the scroll axis (and within
// the viewport across it), painted shifted by the scroll offset and clipped to the viewport.
// Hit tests reach the child through the same shift.

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/widgets/widget_of.h"

namespace toolkit {

class RenderSingleChildViewport final : public RenderBoxWithChild {
public:
    std::optional<double> paintReach() const override { return 0; }
    bool clipsChildren() const override { return clip_ != Clip::none; }
    RenderSingleChildViewport(ScrollPositionPtr position, Axis axis, Clip clip = Clip::hardEdge);
    ~RenderSingleChildViewport() override;

    void setPosition(ScrollPositionPtr position);
    Axis axis() const { return axis_; }
    void setAxis(Axis axis);
    void setClip(Clip clip);
    /// Where the child is painted: minus the offset along the axis.
    Offset paintOffset() const;

    void attach(PipelineOwner& owner) override;
    void detach() override;
    void paint(PaintingContext& context, Offset offset) override;
    void applyPaintTransform(RenderObject& child, Matrix4& transform) const override;
    std::string debugName() const override { return "RenderSingleChildViewport"; }

protected:
    void performLayout() override;
    Size computeDryLayout(const BoxConstraints& constraints) override;
    double computeMinIntrinsicWidth(double height) override;
    double computeMaxIntrinsicWidth(double height) override;
    double computeMinIntrinsicHeight(double width) override;
    double computeMaxIntrinsicHeight(double width) override;
    bool hitTestChildren(HitTestResult& result, Offset position) override;

private:
    BoxConstraints childConstraints(const BoxConstraints& constraints) const;

    ViewportPositionListener position_;
    Axis axis_;
    Clip clip_;
};

struct SingleChildScrollViewArgs {
    KeyPtr key;
    Axis scrollDirection = Axis::vertical;
    std::shared_ptr<ScrollController> controller;
    ScrollPhysicsPtr physics;
    /// Space around the child, scrolled with it.
    EdgeInsets padding;
    Clip clipBehavior = Clip::hardEdge;
    WidgetPtr child;
};

class SingleChildScrollView final : public StatelessWidgetOf<SingleChildScrollView, SingleChildScrollViewArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
