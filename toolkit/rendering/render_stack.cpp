#include "toolkit/rendering/render_stack.h"

#include "toolkit/rendering/hit_test.h"

#include <algorithm>

namespace toolkit {

RenderStack::RenderStack(Alignment alignment, TextDirection textDirection, StackFit fit, Clip clipBehavior)
    : alignment_(alignment), textDirection_(textDirection), fit_(fit), clipBehavior_(clipBehavior) {}

void RenderStack::setAlignment(Alignment value) {
    if (alignment_.x == value.x && alignment_.y == value.y) return;
    alignment_ = value;
    markNeedsLayout();
}

void RenderStack::setTextDirection(TextDirection value) {
    if (textDirection_ == value) return;
    textDirection_ = value;
    markNeedsLayout();
}

void RenderStack::setFit(StackFit value) {
    if (fit_ == value) return;
    fit_ = value;
    markNeedsLayout();
}

void RenderStack::setClipBehavior(Clip value) {
    if (clipBehavior_ == value) return;
    clipBehavior_ = value;
    markNeedsPaint();
}

void RenderStack::setupParentData(RenderObject& child) {
    if (!dynamic_cast<StackParentData*>(child.parentData())) {
        child.setParentData(std::make_unique<StackParentData>());
    }
}

Alignment RenderStack::resolvedAlignment() const { return alignment_; }

Size RenderStack::computeSize(const BoxConstraints& constraints, bool dry) {
    bool hasNonPositioned = false;
    double width = constraints.minWidth;
    double height = constraints.minHeight;
    BoxConstraints inner = constraints;
    if (fit_ == StackFit::loose) inner = constraints.loosen();
    if (fit_ == StackFit::expand) {
        inner = BoxConstraints::tightForFinite(constraints.biggest().width, constraints.biggest().height);
    }
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        if (stackData(child).isPositioned()) continue;
        hasNonPositioned = true;
        Size s = dry ? child.getDryLayout(inner) : (child.layout(inner, ParentUsesSize::yes), child.size());
        width = std::max(width, s.width);
        height = std::max(height, s.height);
    }
    if (hasNonPositioned) return constraints.constrain(Size{width, height});
    Size biggest = constraints.biggest();
    // With nothing to size it and an unbounded axis, the stack takes the minimum there.
    if (biggest.width >= kInfinity) biggest.width = constraints.minWidth;
    if (biggest.height >= kInfinity) biggest.height = constraints.minHeight;
    return biggest;
}

Size RenderStack::computeDryLayout(const BoxConstraints& constraints) { return computeSize(constraints, true); }

bool RenderStack::layoutPositionedChild(RenderBox& child, Size size, Alignment alignment) {
    const StackParentData& data = stackData(child);
    BoxConstraints c;
    if (data.left && data.right) {
        double w = std::max(0.0, size.width - *data.right - *data.left);
        c.minWidth = c.maxWidth = w;
    } else if (data.width) {
        c.minWidth = c.maxWidth = std::max(0.0, *data.width);
    }
    if (data.top && data.bottom) {
        double h = std::max(0.0, size.height - *data.bottom - *data.top);
        c.minHeight = c.maxHeight = h;
    } else if (data.height) {
        c.minHeight = c.maxHeight = std::max(0.0, *data.height);
    }
    child.layout(c, ParentUsesSize::yes);
    Size cs = child.size();
    Offset aligned = alignedOffset(alignment, size, cs);
    double x = data.left ? *data.left : data.right ? size.width - *data.right - cs.width : aligned.dx;
    double y = data.top ? *data.top : data.bottom ? size.height - *data.bottom - cs.height : aligned.dy;
    stackData(child).offset = Offset{x, y};
    return x < 0 || y < 0 || x + cs.width > size.width || y + cs.height > size.height;
}

void RenderStack::performLayout() {
    hasVisualOverflow_ = false;
    Size own = computeSize(boxConstraints(), false);
    setSize(own);
    Alignment alignment = resolvedAlignment();
    for (const auto& owned : children()) {
        RenderBox& child = *owned;
        StackParentData& data = stackData(child);
        if (!data.isPositioned()) {
            data.offset = alignedOffset(alignment, own, child.size());
            continue;
        }
        hasVisualOverflow_ = layoutPositionedChild(child, own, alignment) || hasVisualOverflow_;
    }
}

double RenderStack::largestNonPositioned(base::FunctionRef<double(RenderBox&)> extent) const {
    double r = 0;
    for (const auto& c : children()) {
        if (!stackData(*c).isPositioned()) r = std::max(r, extent(*c));
    }
    return r;
}

double RenderStack::computeMinIntrinsicWidth(double height) {
    return largestNonPositioned([&](RenderBox& c) { return c.getMinIntrinsicWidth(height); });
}
double RenderStack::computeMaxIntrinsicWidth(double height) {
    return largestNonPositioned([&](RenderBox& c) { return c.getMaxIntrinsicWidth(height); });
}
double RenderStack::computeMinIntrinsicHeight(double width) {
    return largestNonPositioned([&](RenderBox& c) { return c.getMinIntrinsicHeight(width); });
}
double RenderStack::computeMaxIntrinsicHeight(double width) {
    return largestNonPositioned([&](RenderBox& c) { return c.getMaxIntrinsicHeight(width); });
}

std::optional<double> RenderStack::computeDistanceToActualBaseline(TextBaseline baseline) {
    return defaultComputeDistanceToHighestActualBaseline(baseline);
}

void RenderStack::paintStack(PaintingContext& context, Offset offset) { defaultPaint(context, offset); }

void RenderStack::paint(PaintingContext& context, Offset offset) {
    if (clipBehavior_ == Clip::none || !hasVisualOverflow_) {
        paintStack(context, offset);
        return;
    }
    context.pushClipRect(
        offset, Rect::fromLTWH(0, 0, size().width, size().height),
        [this](PaintingContext& c, Offset o) { paintStack(c, o); }, clipBehavior_);
}

RenderIndexedStack::RenderIndexedStack(std::optional<int> index, Alignment alignment, TextDirection textDirection,
                                       StackFit fit, Clip clipBehavior)
    : RenderStack(alignment, textDirection, fit, clipBehavior), index_(index) {}

void RenderIndexedStack::setIndex(std::optional<int> index) {
    if (index_ == index) return;
    index_ = index;
    markNeedsPaint();
}

RenderBox* RenderIndexedStack::shownChild() const {
    if (!index_ || *index_ < 0 || *index_ >= childCount()) return nullptr;
    return childAt(*index_);
}

void RenderIndexedStack::paintStack(PaintingContext& context, Offset offset) {
    RenderBox* child = shownChild();
    if (!child) return;
    Offset at = child->parentOffset();
    context.paintChild(*child, Offset{offset.dx + at.dx, offset.dy + at.dy});
}

bool RenderIndexedStack::hitTestChildren(HitTestResult& result, Offset position) {
    RenderBox* child = shownChild();
    if (!child) return false;
    return result.addWithPaintOffset(child->parentOffset(), position,
                                     [&](HitTestResult& r, Offset p) { return child->hitTest(r, p); });
}

} // namespace toolkit
