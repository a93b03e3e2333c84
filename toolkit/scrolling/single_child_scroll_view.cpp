/*
 * Builds a scroll view around one child in layers: build hands Scrollable a builder, the builder
 * wraps the content in a private viewport widget, and that widget creates and updates the render
 * object. Layout writes the viewport and content dimensions into the ScrollPosition; painting,
 * transforms and hit tests read its pixels back through paintOffset, so all three must keep using
 * that one method. A scroll costs only a repaint, while a new axis costs a layout.
 */
#include "toolkit/scrolling/single_child_scroll_view.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/widgets/align.h"

#include <algorithm>

namespace toolkit {

namespace {

struct ViewportArgs {
    KeyPtr key;
    ScrollPositionPtr position;
    Axis axis = Axis::vertical;
    Clip clip = Clip::hardEdge;
    WidgetPtr child;
};

class SingleChildViewport final : public SingleChildWidget<SingleChildViewport, ViewportArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<RenderObject> createRenderObject(BuildContext&) const override {
        return std::make_unique<RenderSingleChildViewport>(args.position, args.axis, args.clip);
    }
    // The cast holds because createRenderObject makes exactly this type. setAxis and setClip
    // return early on equal values, so a rebuild that changes nothing in them marks nothing.
    void updateRenderObject(BuildContext&, RenderObject& renderObject) const override {
        auto& viewport = static_cast<RenderSingleChildViewport&>(renderObject);
        viewport.setPosition(args.position);
        viewport.setAxis(args.axis);
        viewport.setClip(args.clip);
    }
    std::string debugName() const override { return "SingleChildViewport"; }
};

} // namespace

// The callback asks only for paint: the child is laid out at full length whatever the offset, so
// scrolling just moves it.
RenderSingleChildViewport::RenderSingleChildViewport(ScrollPositionPtr position, Axis axis, Clip clip)
    : position_(std::move(position), [this] { markNeedsPaint(); }), axis_(axis), clip_(clip) {}

// The callback captures this, so listening has to end before the object goes away.
RenderSingleChildViewport::~RenderSingleChildViewport() { position_.stop(); }

// Listening starts after the base class has attached, and detach stops it before the base
// detaches, so the two calls mirror each other.
void RenderSingleChildViewport::attach(PipelineOwner& owner) {
    RenderBoxWithChild::attach(owner);
    position_.start();
}

void RenderSingleChildViewport::detach() {
    position_.stop();
    RenderBoxWithChild::detach();
}

// A replaced position needs a layout, not just a paint, because performLayout is what gives it its
// dimensions.
void RenderSingleChildViewport::setPosition(ScrollPositionPtr position) {
    if (position_.set(std::move(position), attached())) markNeedsLayout();
}

void RenderSingleChildViewport::setAxis(Axis axis) {
    if (axis == axis_) return;
    axis_ = axis;
    markNeedsLayout();
}

void RenderSingleChildViewport::setClip(Clip clip) {
    if (clip == clip_) return;
    clip_ = clip;
    markNeedsPaint();
}

BoxConstraints RenderSingleChildViewport::childConstraints(const BoxConstraints& c) const {
    return axis_ == Axis::vertical ? c.widthConstraints() : c.heightConstraints();
}

Size RenderSingleChildViewport::computeDryLayout(const BoxConstraints& constraints) {
    if (!child()) return constraints.smallest();
    return constraints.constrain(child()->getDryLayout(childConstraints(constraints)));
}

void RenderSingleChildViewport::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) {
        setSize(c.smallest());
    } else {
        child()->layout(childConstraints(c), ParentUsesSize::yes);
        // Takes the child's length where the constraints allow it: under a maximum height of 400,
        // a child 1000 high gives 400 and one 200 high gives 200, unless the minimum is larger.
        setSize(c.constrain(child()->size()));
    }
    if (!position_) return;
    bool vertical = axis_ == Axis::vertical;
    double viewport = vertical ? size().height : size().width;
    double content = child() ? (vertical ? child()->size().height : child()->size().width) : 0;
    position_->applyViewportDimension(viewport);
    // The largest offset is the part that does not fit: 1000 of content in 400 allows 0 to 600.
    // Shorter content is floored at 0, so the range cannot invert.
    position_->applyContentDimensions(0, std::max(0.0, content - viewport));
}

Offset RenderSingleChildViewport::paintOffset() const {
    double pixels = position_ ? position_->pixels() : 0;
    return axis_ == Axis::vertical ? Offset{0, -pixels} : Offset{-pixels, 0};
}

void RenderSingleChildViewport::paint(PaintingContext& context, Offset offset) {
    RenderBox* box = child();
    if (!box) return;
    Offset shift = paintOffset();
    auto paintContents = [&](PaintingContext& ctx, Offset origin) {
        ctx.paintChild(*box, {origin.dx + shift.dx, origin.dy + shift.dy});
    };
    Size own = size();
    Size inner = box->size();
    // Judged after the shift: a child 200 high in a viewport of 400, overscrolled by 30, ends at
    // 230 and needs no clip, while any negative shift pushes its start out of view.
    bool overflows =
        shift.dx < 0 || shift.dy < 0 || inner.width + shift.dx > own.width || inner.height + shift.dy > own.height;
    if (overflows && clip_ != Clip::none) {
        context.pushClipRect(offset, Rect::fromLTWH(0, 0, own.width, own.height), paintContents, clip_);
        return;
    }
    paintContents(context, offset);
}

void RenderSingleChildViewport::applyPaintTransform(RenderObject&, Matrix4& transform) const {
    Offset shift = paintOffset();
    transform = transform.multiplied(Matrix4::translationValues(shift.dx, shift.dy, 0));
}

bool RenderSingleChildViewport::hitTestChildren(HitTestResult& result, Offset position) {
    RenderBox* box = child();
    if (!box) return false;
    // With 150 scrolled, a touch at 20 in the viewport reaches the child at 170.
    return result.addWithPaintOffset(paintOffset(), position,
                                     [&](HitTestResult& r, Offset p) { return box->hitTest(r, p); });
}

double RenderSingleChildViewport::computeMinIntrinsicWidth(double height) {
    return child() ? child()->getMinIntrinsicWidth(height) : 0;
}
double RenderSingleChildViewport::computeMaxIntrinsicWidth(double height) {
    return child() ? child()->getMaxIntrinsicWidth(height) : 0;
}
double RenderSingleChildViewport::computeMinIntrinsicHeight(double width) {
    return child() ? child()->getMinIntrinsicHeight(width) : 0;
}
double RenderSingleChildViewport::computeMaxIntrinsicHeight(double width) {
    return child() ? child()->getMaxIntrinsicHeight(width) : 0;
}

WidgetPtr SingleChildScrollView::build(BuildContext&) const {
    const Args& a = args;
    WidgetPtr content = a.child;
    // Padding goes inside the scrolled content; with all sides zero the extra widget is left out.
    if (a.padding.left != 0 || a.padding.top != 0 || a.padding.right != 0 || a.padding.bottom != 0) {
        content = Padding::make({.padding = a.padding, .child = content});
    }
    // The builder holds copies of the content, axis and clip, so it does not depend on this widget
    // still existing when it runs.
    return Scrollable::make({
        .axis = a.scrollDirection,
        .controller = a.controller,
        .physics = a.physics,
        .viewportBuilder =
            [content, axis = a.scrollDirection, clip = a.clipBehavior](BuildContext&,
                                                                       const ScrollPositionPtr& position) {
                return SingleChildViewport::make({.position = position, .axis = axis, .clip = clip, .child = content});
            },
    });
}

} // namespace toolkit
