/*
 * Boxes that hold one child and decide where it sits: padded, aligned, sized by a fraction, given
 * other limits than the parent's, or shifted to a baseline. Layout derives the child's
 * constraints, lays the child out, and computes the box's own size and the child's offset from the
 * result. The aligning boxes must set their own size before calling alignChild, which reads both
 * sizes. Where dry layout is provided, it repeats the same arithmetic, mostly through shared
 * helpers such as childConstraints and sizeFor, so the two stay in step.
 */
#include "toolkit/rendering/shifted_box.h"

#include <algorithm>

namespace toolkit {

namespace {

// Compares exactly, so even a tiny difference counts as a change and leads to a new layout.
bool sameInsets(const EdgeInsets& a, const EdgeInsets& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

// ---- padding ----

RenderPadding::RenderPadding(EdgeInsets padding, std::unique_ptr<RenderBox> child)
    : RenderShiftedBox(std::move(child)), padding_(padding) {}

void RenderPadding::setPadding(EdgeInsets padding) {
    if (sameInsets(padding_, padding)) return;
    padding_ = padding;
    markNeedsLayout();
}

void RenderPadding::performLayout() {
    const BoxConstraints& c = boxConstraints();
    double h = padding_.left + padding_.right;
    double v = padding_.top + padding_.bottom;
    // Without a child the box still takes up the padding itself, as far as the constraints allow.
    if (!child()) {
        setSize(c.constrain(Size{h, v}));
        return;
    }
    // The child gets what remains after the padding. With a maximum width of 100 and insets of 10
    // and 20 it may take up to 70; if it takes 50, the box becomes 80 wide.
    child()->layout(c.deflate(padding_), ParentUsesSize::yes);
    setChildOffset(Offset{padding_.left, padding_.top});
    setSize(c.constrain(Size{child()->size().width + h, child()->size().height + v}));
}

// Must mirror performLayout, but asks the child for a size instead of laying it out.
Size RenderPadding::computeDryLayout(const BoxConstraints& c) {
    double h = padding_.left + padding_.right;
    double v = padding_.top + padding_.bottom;
    if (!child()) return c.constrain(Size{h, v});
    Size s = child()->getDryLayout(c.deflate(padding_));
    return c.constrain(Size{s.width + h, s.height + v});
}

// The given height includes the padding, so the vertical insets come off before the child is
// asked. The result is held at zero or more: a height of 30 with insets totalling 40 asks the
// child at 0.
double RenderPadding::computeMinIntrinsicWidth(double height) {
    double h = padding_.left + padding_.right;
    double v = padding_.top + padding_.bottom;
    return child() ? child()->getMinIntrinsicWidth(std::max(0.0, height - v)) + h : h;
}
double RenderPadding::computeMaxIntrinsicWidth(double height) {
    double h = padding_.left + padding_.right;
    double v = padding_.top + padding_.bottom;
    return child() ? child()->getMaxIntrinsicWidth(std::max(0.0, height - v)) + h : h;
}
// The same scheme with the axes swapped: horizontal insets narrow the width passed down, and
// vertical insets are added to the answer.
double RenderPadding::computeMinIntrinsicHeight(double width) {
    double h = padding_.left + padding_.right;
    double v = padding_.top + padding_.bottom;
    return child() ? child()->getMinIntrinsicHeight(std::max(0.0, width - h)) + v : v;
}
double RenderPadding::computeMaxIntrinsicHeight(double width) {
    double h = padding_.left + padding_.right;
    double v = padding_.top + padding_.bottom;
    return child() ? child()->getMaxIntrinsicHeight(std::max(0.0, width - h)) + v : v;
}

// ---- aligning ----

RenderAligningShiftedBox::RenderAligningShiftedBox(Alignment alignment, std::unique_ptr<RenderBox> child)
    : RenderShiftedBox(std::move(child)), alignment_(alignment) {}

void RenderAligningShiftedBox::setAlignment(Alignment alignment) {
    if (alignment_.x == alignment.x && alignment_.y == alignment.y) return;
    alignment_ = alignment;
    markNeedsLayout();
}

// Call only after the child is laid out and this box has its size, since the offset is computed
// from both. Does nothing without a child.
void RenderAligningShiftedBox::alignChild() {
    if (child()) setChildOffset(alignedOffset(alignment_, size(), child()->size()));
}

RenderPositionedBox::RenderPositionedBox(Alignment alignment, std::optional<double> widthFactor,
                                         std::optional<double> heightFactor, std::unique_ptr<RenderBox> child)
    : RenderAligningShiftedBox(alignment, std::move(child)), widthFactor_(widthFactor), heightFactor_(heightFactor) {}

void RenderPositionedBox::setWidthFactor(std::optional<double> factor) {
    if (widthFactor_ == factor) return;
    widthFactor_ = factor;
    markNeedsLayout();
}

void RenderPositionedBox::setHeightFactor(std::optional<double> factor) {
    if (heightFactor_ == factor) return;
    heightFactor_ = factor;
    markNeedsLayout();
}

// An axis shrinks to the child when it has a factor or when the incoming maximum is unbounded;
// otherwise infinity is requested and constrain cuts it to the maximum. With a maximum of 100 and
// a child 40 wide, no factor gives 100 and a factor of 2 gives 80. A missing factor counts as 1
// when shrinking.
Size RenderPositionedBox::sizeFor(const BoxConstraints& c, std::optional<Size> childSize) const {
    bool shrinkWidth = widthFactor_ || c.maxWidth >= kInfinity;
    bool shrinkHeight = heightFactor_ || c.maxHeight >= kInfinity;
    if (!childSize) {
        // With no child to scale, a shrinking axis starts from zero and ends at the minimum.
        return c.constrain(Size{shrinkWidth ? 0 : kInfinity, shrinkHeight ? 0 : kInfinity});
    }
    return c.constrain(Size{shrinkWidth ? childSize->width * widthFactor_.value_or(1) : kInfinity,
                            shrinkHeight ? childSize->height * heightFactor_.value_or(1) : kInfinity});
}

void RenderPositionedBox::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) {
        setSize(sizeFor(c, std::nullopt));
        return;
    }
    // The minimums are dropped so the child can be smaller than this box, which leaves room to
    // align it.
    child()->layout(c.loosen(), ParentUsesSize::yes);
    setSize(sizeFor(c, child()->size()));
    alignChild();
}

Size RenderPositionedBox::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return sizeFor(c, std::nullopt);
    return sizeFor(c, child()->getDryLayout(c.loosen()));
}

// Scales the child's answer as sizeFor scales its size, so a child minimum of 40 with a factor of
// 2 reports 80.
double RenderPositionedBox::computeMinIntrinsicWidth(double height) {
    return child() ? child()->getMinIntrinsicWidth(height) * widthFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMaxIntrinsicWidth(double height) {
    return child() ? child()->getMaxIntrinsicWidth(height) * widthFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMinIntrinsicHeight(double width) {
    return child() ? child()->getMinIntrinsicHeight(width) * heightFactor_.value_or(1) : 0;
}
double RenderPositionedBox::computeMaxIntrinsicHeight(double width) {
    return child() ? child()->getMaxIntrinsicHeight(width) * heightFactor_.value_or(1) : 0;
}

// ---- fractionally sized ----

RenderFractionallySizedBox::RenderFractionallySizedBox(std::optional<double> widthFactor,
                                                       std::optional<double> heightFactor, Alignment alignment,
                                                       std::unique_ptr<RenderBox> child)
    : RenderAligningShiftedBox(alignment, std::move(child)), widthFactor_(widthFactor), heightFactor_(heightFactor) {}

void RenderFractionallySizedBox::setWidthFactor(std::optional<double> factor) {
    if (widthFactor_ == factor) return;
    widthFactor_ = factor;
    markNeedsLayout();
}

void RenderFractionallySizedBox::setHeightFactor(std::optional<double> factor) {
    if (heightFactor_ == factor) return;
    heightFactor_ = factor;
    markNeedsLayout();
}

// A factor makes the child's axis tight at that share of the maximum: 0.5 of 200 forces exactly
// 100. When the maximum is unbounded there is nothing to take a share of, so the incoming limits
// pass through unchanged.
BoxConstraints RenderFractionallySizedBox::childConstraints(const BoxConstraints& c) const {
    double minW = c.minWidth, maxW = c.maxWidth, minH = c.minHeight, maxH = c.maxHeight;
    if (widthFactor_ && c.maxWidth < kInfinity) minW = maxW = c.maxWidth * *widthFactor_;
    if (heightFactor_ && c.maxHeight < kInfinity) minH = maxH = c.maxHeight * *heightFactor_;
    return {minW, maxW, minH, maxH};
}

void RenderFractionallySizedBox::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) {
        setSize(c.constrain(Size{0, 0}));
        return;
    }
    child()->layout(childConstraints(c), ParentUsesSize::yes);
    // A factor above 1 can make the child larger than this box. At 1.5 of a 200 maximum the child
    // is 300 wide while the box stays at 200, and alignment then decides which part sticks out.
    setSize(c.constrain(child()->size()));
    alignChild();
}

Size RenderFractionallySizedBox::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.constrain(Size{0, 0});
    return c.constrain(child()->getDryLayout(childConstraints(c)));
}

// Reverses the factor: a child that needs 50 and gets half of the box needs a box of 100. A factor
// of zero skips the division and returns the child's own value.
double RenderFractionallySizedBox::computeMinIntrinsicWidth(double height) {
    double r = child() ? child()->getMinIntrinsicWidth(height) : 0;
    return widthFactor_ && *widthFactor_ > 0 ? r / *widthFactor_ : r;
}
double RenderFractionallySizedBox::computeMaxIntrinsicWidth(double height) {
    double r = child() ? child()->getMaxIntrinsicWidth(height) : 0;
    return widthFactor_ && *widthFactor_ > 0 ? r / *widthFactor_ : r;
}
// Only the height factor matters here; the width is handed to the child unscaled.
double RenderFractionallySizedBox::computeMinIntrinsicHeight(double width) {
    double r = child() ? child()->getMinIntrinsicHeight(width) : 0;
    return heightFactor_ && *heightFactor_ > 0 ? r / *heightFactor_ : r;
}
double RenderFractionallySizedBox::computeMaxIntrinsicHeight(double width) {
    double r = child() ? child()->getMaxIntrinsicHeight(width) : 0;
    return heightFactor_ && *heightFactor_ > 0 ? r / *heightFactor_ : r;
}

// ---- overflow and unconstrained ----

RenderConstrainedOverflowBox::RenderConstrainedOverflowBox(Alignment alignment, std::optional<double> minWidth,
                                                           std::optional<double> maxWidth,
                                                           std::optional<double> minHeight,
                                                           std::optional<double> maxHeight,
                                                           std::unique_ptr<RenderBox> child)
    : RenderAligningShiftedBox(alignment, std::move(child)), minWidth_(minWidth), maxWidth_(maxWidth),
      minHeight_(minHeight), maxHeight_(maxHeight) {}

void RenderConstrainedOverflowBox::setLimits(std::optional<double> minWidth, std::optional<double> maxWidth,
                                             std::optional<double> minHeight, std::optional<double> maxHeight) {
    // Comparing optionals also tells an unset limit from one set to zero.
    if (minWidth_ == minWidth && maxWidth_ == maxWidth && minHeight_ == minHeight && maxHeight_ == maxHeight) return;
    minWidth_ = minWidth;
    maxWidth_ = maxWidth;
    minHeight_ = minHeight;
    maxHeight_ = maxHeight;
    markNeedsLayout();
}

// A limit that is set replaces the parent's instead of tightening it, so a maximum of 300 under a
// parent maximum of 100 lets the child grow to 300. Unset limits fall back to the parent's.
BoxConstraints RenderConstrainedOverflowBox::childConstraints(const BoxConstraints& c) const {
    return {minWidth_.value_or(c.minWidth), maxWidth_.value_or(c.maxWidth), minHeight_.value_or(c.minHeight),
            maxHeight_.value_or(c.maxHeight)};
}

// On a bounded axis the box takes the parent's maximum whatever the child's size, so an
// overflowing child does not enlarge it. The child's size counts only where the maximum is
// infinite.
Size RenderConstrainedOverflowBox::sizeFor(const BoxConstraints& c, Size childSize) const {
    Size biggest = c.biggest();
    return c.constrain(Size{biggest.width < kInfinity ? biggest.width : childSize.width,
                            biggest.height < kInfinity ? biggest.height : childSize.height});
}

void RenderConstrainedOverflowBox::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) {
        setSize(sizeFor(c, Size{0, 0}));
        return;
    }
    child()->layout(childConstraints(c), ParentUsesSize::yes);
    setSize(sizeFor(c, child()->size()));
    alignChild();
}

Size RenderConstrainedOverflowBox::computeDryLayout(const BoxConstraints& c) {
    // A missing child counts as zero size, just as in performLayout.
    return sizeFor(c, child() ? child()->getDryLayout(childConstraints(c)) : Size{0, 0});
}

RenderUnconstrainedBox::RenderUnconstrainedBox(Alignment alignment, ConstrainedAxis constrainedAxis, Clip clipBehavior,
                                               std::unique_ptr<RenderBox> child)
    : RenderAligningShiftedBox(alignment, std::move(child)), constrainedAxis_(constrainedAxis),
      clipBehavior_(clipBehavior) {}

void RenderUnconstrainedBox::setConstrainedAxis(ConstrainedAxis axis) {
    if (constrainedAxis_ == axis) return;
    constrainedAxis_ = axis;
    markNeedsLayout();
}

void RenderUnconstrainedBox::setClipBehavior(Clip clip) {
    if (clipBehavior_ == clip) return;
    // The layout result does not depend on the clip mode, so only a repaint is requested.
    clipBehavior_ = clip;
    markNeedsPaint();
}

// Picks which part of the parent's limits reaches the child; with none, nothing from the parent is
// passed on.
BoxConstraints RenderUnconstrainedBox::childConstraints(const BoxConstraints& c) const {
    switch (constrainedAxis_) {
    case ConstrainedAxis::horizontal: return c.widthConstraints();
    case ConstrainedAxis::vertical: return c.heightConstraints();
    case ConstrainedAxis::none: break;
    }
    return BoxConstraints();
}

void RenderUnconstrainedBox::performLayout() {
    const BoxConstraints& c = boxConstraints();
    // Cleared up front so that the early return without a child does not keep the flag from an
    // earlier layout.
    overflow_ = false;
    if (!child()) {
        setSize(c.smallest());
        return;
    }
    child()->layout(childConstraints(c), ParentUsesSize::yes);
    Size cs = child()->size();
    setSize(c.constrain(cs));
    alignChild();
    // Compares the child with the constrained size, so this must follow setSize. The small margin
    // keeps rounding noise from counting as overflow.
    overflow_ = cs.width > size().width + 1e-10 || cs.height > size().height + 1e-10;
}

Size RenderUnconstrainedBox::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return c.smallest();
    return c.constrain(child()->getDryLayout(childConstraints(c)));
}

void RenderUnconstrainedBox::paint(PaintingContext& context, Offset offset) {
    // The clip is skipped when the child fits, even if a clip mode is set.
    if (!overflow_ || clipBehavior_ == Clip::none) {
        RenderShiftedBox::paint(context, offset);
        return;
    }
    context.pushClipRect(
        offset, Rect::fromLTWH(0, 0, size().width, size().height),
        [this](PaintingContext& c, Offset o) { RenderShiftedBox::paint(c, o); }, clipBehavior_);
}

// ---- baseline ----

RenderBaseline::RenderBaseline(double baseline, TextBaseline baselineType, std::unique_ptr<RenderBox> child)
    : RenderShiftedBox(std::move(child)), baseline_(baseline), baselineType_(baselineType) {}

void RenderBaseline::setBaseline(double baseline) {
    if (baseline_ == baseline) return;
    baseline_ = baseline;
    markNeedsLayout();
}

void RenderBaseline::setBaselineType(TextBaseline type) {
    if (baselineType_ == type) return;
    baselineType_ = type;
    markNeedsLayout();
}

// Shifts the child so its baseline falls baseline_ below the top of this box. With baseline_ 30, a
// child 25 high whose baseline is at 20 gets a top of 10, and the box asks for a height of 35.
void RenderBaseline::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) {
        setSize(c.smallest());
        return;
    }
    child()->layout(c.loosen(), ParentUsesSize::yes);
    // Asked after the child's layout, on which its baseline depends. A child that reports no
    // baseline counts as 0, so its top edge lands at baseline_.
    double childBaseline = child()->getDistanceToBaseline(baselineType_).value_or(0);
    // Negative when the child's baseline lies deeper than baseline_; the child then starts above
    // this box, and the height below covers only the part under the top edge.
    double top = baseline_ - childBaseline;
    setChildOffset(Offset{0, top});
    Size cs = child()->size();
    setSize(c.constrain(Size{cs.width, top + cs.height}));
}

} // namespace toolkit
