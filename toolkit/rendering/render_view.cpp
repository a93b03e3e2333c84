/*
 * Keeps the root of a render tree at a size and pixel ratio given from outside. The constructor
 * and setConfiguration turn the size into tight constraints, performLayout hands that size to the
 * child, and attach passes the ratio to the pipeline owner before the first frame is scheduled.
 */
#include "toolkit/rendering/render_view.h"

#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/pipeline_owner.h"

namespace toolkit {

namespace {

// Descends through nodes that are not boundaries as well, since a boundary may sit below them.
void markBoundariesNeedPaint(RenderObject& node) {
    if (node.isRepaintBoundary()) node.markNeedsPaint();
    node.visitChildren([](RenderObject& child) { markBoundariesNeedPaint(child); });
}

} // namespace

RenderView::RenderView(Size size, double devicePixelRatio, std::unique_ptr<RenderBox> child)
    : configuredSize_(size), devicePixelRatio_(devicePixelRatio) {
    setChild(std::move(child));
    updateConstraints(BoxConstraints::tight(size));
}

void RenderView::attach(PipelineOwner& owner) {
    owner.setDevicePixelRatio(devicePixelRatio_);
    RenderBoxWithChild::attach(owner);
    scheduleInitialFrame();
}

void RenderView::setConfiguration(Size size, double devicePixelRatio) {
    bool newRatio = devicePixelRatio != devicePixelRatio_;
    if (size.width == configuredSize_.width && size.height == configuredSize_.height && !newRatio) {
        return;
    }
    configuredSize_ = size;
    devicePixelRatio_ = devicePixelRatio;
    updateConstraints(BoxConstraints::tight(size));
    if (owner()) owner()->setDevicePixelRatio(devicePixelRatio);
    markNeedsLayout();
    if (newRatio) markBoundariesNeedPaint(*this);
    markNeedsPaint();
}

void RenderView::performLayout() {
    if (child()) child()->layout(BoxConstraints::tight(configuredSize_));
    setSize(configuredSize_);
}

void RenderView::paint(PaintingContext& context, Offset offset) {
    if (child()) context.paintChild(*child(), offset);
}

bool RenderView::hitTest(HitTestResult& result, Offset position) {
    // The child goes first, so entries it adds precede the view's own; the view is added and
    // reports a hit even when the child misses.
    if (child()) child()->hitTest(result, position);
    result.add(*this, position);
    return true;
}

} // namespace toolkit
