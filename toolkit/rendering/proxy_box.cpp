/*
 * Single-child boxes that sit between a parent and a child and change the constraints passed down,
 * the size reported up, or whether the child is painted and hit tested. The boxes that alter
 * layout apply one rule on two paths: performLayout lays the child out and stores a size, while
 * computeDryLayout works out the size through getDryLayout without storing it. The two must agree,
 * so a change to one needs the same change in the other; helpers such as limit, childConstraints
 * and applyAspectRatio serve both. Setters ignore an unchanged value and otherwise mark layout
 * dirty, so a new value takes effect at the next layout.
 */
#include "toolkit/rendering/proxy_box.h"

#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/painting_context.h"

#include <algorithm>
#include <cmath>

namespace toolkit {

// ---- constrained ----

RenderConstrainedBox::RenderConstrainedBox(BoxConstraints additionalConstraints, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), additional_(additionalConstraints) {}

void RenderConstrainedBox::setAdditionalConstraints(BoxConstraints constraints) {
    if (additional_ == constraints) return;
    additional_ = constraints;
    markNeedsLayout();
}

// The same combined constraints bind both the child and this box, so a child that keeps to them
// decides the size.
void RenderConstrainedBox::performLayout() {
    BoxConstraints c = additional_.enforce(boxConstraints());
    if (!child()) {
        // Constraining a zero size gives the least the constraints allow, not necessarily zero.
        setSize(c.constrain(Size{0, 0}));
        return;
    }
    // The child's size is read just below, so the dependency has to be declared; without it the
    // child could be laid out again with this box keeping a stale size.
    child()->layout(c, ParentUsesSize::yes);
    setSize(c.constrain(child()->size()));
}

Size RenderConstrainedBox::computeDryLayout(const BoxConstraints& constraints) {
    BoxConstraints c = additional_.enforce(constraints);
    if (!child()) return c.constrain(Size{0, 0});
    return c.constrain(child()->getDryLayout(c));
}

// A tight finite width answers without asking the child: 100 to 100 gives 100. The bounded test
// keeps an infinite tight width from being returned as an intrinsic size; that case reports the
// child's own width. Otherwise the child's answer is clamped, so with limits 50 to 200 a child
// wanting 20 gives 50.
double RenderConstrainedBox::computeMinIntrinsicWidth(double height) {
    if (additional_.hasBoundedWidth() && additional_.hasTightWidth()) return additional_.minWidth;
    double w = RenderProxyBox::computeMinIntrinsicWidth(height);
    return additional_.hasInfiniteWidth() ? w : additional_.constrainWidth(w);
}
double RenderConstrainedBox::computeMaxIntrinsicWidth(double height) {
    if (additional_.hasBoundedWidth() && additional_.hasTightWidth()) return additional_.minWidth;
    double w = RenderProxyBox::computeMaxIntrinsicWidth(height);
    return additional_.hasInfiniteWidth() ? w : additional_.constrainWidth(w);
}
// Heights follow the same three cases as widths, with the height limits.
double RenderConstrainedBox::computeMinIntrinsicHeight(double width) {
    if (additional_.hasBoundedHeight() && additional_.hasTightHeight()) return additional_.minHeight;
    double h = RenderProxyBox::computeMinIntrinsicHeight(width);
    return additional_.hasInfiniteHeight() ? h : additional_.constrainHeight(h);
}
double RenderConstrainedBox::computeMaxIntrinsicHeight(double width) {
    if (additional_.hasBoundedHeight() && additional_.hasTightHeight()) return additional_.minHeight;
    double h = RenderProxyBox::computeMaxIntrinsicHeight(width);
    return additional_.hasInfiniteHeight() ? h : additional_.constrainHeight(h);
}

void RenderConstrainedBox::debugDescribe(std::vector<std::string>& properties) const {
    RenderBox::debugDescribe(properties);
    properties.push_back(additional_.toString());
}

// ---- limited ----

RenderLimitedBox::RenderLimitedBox(double maxWidth, double maxHeight, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), maxWidth_(maxWidth), maxHeight_(maxHeight) {}

void RenderLimitedBox::setMaxWidth(double value) {
    if (maxWidth_ == value) return;
    maxWidth_ = value;
    markNeedsLayout();
}

void RenderLimitedBox::setMaxHeight(double value) {
    if (maxHeight_ == value) return;
    maxHeight_ = value;
    markNeedsLayout();
}

// Limits only an axis the parent left unbounded; a bounded maximum passes through even when it is
// larger than the limit. Going through constrainWidth and constrainHeight keeps the maximum from
// falling below the minimum: with a minimum of 150 and a limit of 100, the maximum becomes 150.
BoxConstraints RenderLimitedBox::limit(const BoxConstraints& c) const {
    return {c.minWidth, c.hasBoundedWidth() ? c.maxWidth : c.constrainWidth(maxWidth_), c.minHeight,
            c.hasBoundedHeight() ? c.maxHeight : c.constrainHeight(maxHeight_)};
}

void RenderLimitedBox::performLayout() {
    const BoxConstraints& c = boxConstraints();
    if (!child()) {
        setSize(limit(c).constrain(Size{0, 0}));
        return;
    }
    child()->layout(limit(c), ParentUsesSize::yes);
    // The parent's own constraints are enough here, since a child that kept to limit(c) is already
    // within the limits.
    setSize(c.constrain(child()->size()));
}

Size RenderLimitedBox::computeDryLayout(const BoxConstraints& c) {
    if (!child()) return limit(c).constrain(Size{0, 0});
    return c.constrain(child()->getDryLayout(limit(c)));
}

// ---- intrinsic width / height ----

namespace {

// Rounds up to a multiple of the step: 130 with a step of 50 gives 150, while 100 stays 100. A
// missing, zero or negative step leaves the input as it is, which also avoids dividing by zero,
// and so does an infinite input.
double applyStep(double input, std::optional<double> step) {
    if (!step || *step <= 0 || !std::isfinite(input)) return input;
    return std::ceil(input / *step) * *step;
}

} // namespace

RenderIntrinsicWidth::RenderIntrinsicWidth(std::optional<double> stepWidth, std::optional<double> stepHeight,
                                           std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), stepWidth_(stepWidth), stepHeight_(stepHeight) {}

void RenderIntrinsicWidth::setStepWidth(std::optional<double> value) {
    if (stepWidth_ == value) return;
    stepWidth_ = value;
    markNeedsLayout();
}

void RenderIntrinsicWidth::setStepHeight(std::optional<double> value) {
    if (stepHeight_ == value) return;
    stepHeight_ = value;
    markNeedsLayout();
}

// Layout aims for the child's maximum intrinsic width, so the minimum is the same number.
double RenderIntrinsicWidth::computeMinIntrinsicWidth(double height) { return computeMaxIntrinsicWidth(height); }
double RenderIntrinsicWidth::computeMaxIntrinsicWidth(double height) {
    if (!child()) return 0;
    return applyStep(child()->getMaxIntrinsicWidth(height), stepWidth_);
}
double RenderIntrinsicWidth::computeMinIntrinsicHeight(double width) {
    if (!child()) return 0;
    // The height depends on the width, so an unbounded width is replaced by the stepped width this
    // box would choose for itself.
    if (!std::isfinite(width)) width = computeMaxIntrinsicWidth(kInfinity);
    return applyStep(child()->getMinIntrinsicHeight(width), stepHeight_);
}
double RenderIntrinsicWidth::computeMaxIntrinsicHeight(double width) {
    if (!child()) return 0;
    if (!std::isfinite(width)) width = computeMaxIntrinsicWidth(kInfinity);
    return applyStep(child()->getMaxIntrinsicHeight(width), stepHeight_);
}

// Needs a child; callers check for one first. Width is settled before height because the height
// query reads c.maxWidth, which by then is the chosen width. With a width range of 0 to 300, a
// child wanting 130 and a step of 50, the child is given exactly 150.
BoxConstraints RenderIntrinsicWidth::childConstraints(const BoxConstraints& constraints) {
    BoxConstraints c = constraints;
    if (!c.hasTightWidth()) {
        double w = applyStep(child()->getMaxIntrinsicWidth(c.maxHeight), stepWidth_);
        c = c.tighten(w, std::nullopt);
    }
    // Height is fixed only when a height step is set; otherwise the child picks its own within the
    // range. A step of zero still counts as set and fixes the height at the unrounded intrinsic
    // value.
    if (stepHeight_ && !c.hasTightHeight()) {
        double h = applyStep(child()->getMaxIntrinsicHeight(c.maxWidth), stepHeight_);
        c = c.tighten(std::nullopt, h);
    }
    return c;
}

void RenderIntrinsicWidth::performLayout() {
    if (!child()) {
        setSize(boxConstraints().smallest());
        return;
    }
    child()->layout(childConstraints(boxConstraints()), ParentUsesSize::yes);
    setSize(boxConstraints().constrain(child()->size()));
}

Size RenderIntrinsicWidth::computeDryLayout(const BoxConstraints& constraints) {
    if (!child()) return constraints.smallest();
    return constraints.constrain(child()->getDryLayout(childConstraints(constraints)));
}

RenderIntrinsicHeight::RenderIntrinsicHeight(std::unique_ptr<RenderBox> child) : RenderProxyBox(std::move(child)) {}

// Layout gives the child its maximum intrinsic height, so the minimum reports the same.
double RenderIntrinsicHeight::computeMinIntrinsicHeight(double width) { return computeMaxIntrinsicHeight(width); }

// Needs a child, as callers ensure. A height that is already tight leaves nothing to choose, so
// the intrinsic query over the child is skipped.
BoxConstraints RenderIntrinsicHeight::childConstraints(const BoxConstraints& constraints) {
    if (constraints.hasTightHeight()) return constraints;
    return constraints.tighten(std::nullopt, child()->getMaxIntrinsicHeight(constraints.maxWidth));
}

void RenderIntrinsicHeight::performLayout() {
    if (!child()) {
        setSize(boxConstraints().smallest());
        return;
    }
    child()->layout(childConstraints(boxConstraints()), ParentUsesSize::yes);
    setSize(boxConstraints().constrain(child()->size()));
}

Size RenderIntrinsicHeight::computeDryLayout(const BoxConstraints& constraints) {
    if (!child()) return constraints.smallest();
    return constraints.constrain(child()->getDryLayout(childConstraints(constraints)));
}

// ---- aspect ratio ----

RenderAspectRatio::RenderAspectRatio(double aspectRatio, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), aspectRatio_(aspectRatio > 0 ? aspectRatio : 1) {}

void RenderAspectRatio::setAspectRatio(double value) {
    // The ratio is used as a divisor, so zero and negative values are dropped and the previous
    // ratio stays.
    if (value <= 0 || aspectRatio_ == value) return;
    aspectRatio_ = value;
    markNeedsLayout();
}

// The ratio is width over height. Starts from the largest width, or from the largest height when
// width is unbounded, then corrects one limit at a time and derives the other axis again. With
// ratio 2 and maximums of 300 by 100, 300 by 150 is too tall and becomes 200 by 100. Tight
// constraints win over the ratio.
Size RenderAspectRatio::applyAspectRatio(const BoxConstraints& c, double ratio) {
    if (c.isTight()) return c.smallest();
    double width = c.maxWidth;
    double height;
    if (std::isfinite(width)) {
        height = width / ratio;
    } else {
        height = c.maxHeight;
        width = height * ratio;
    }
    if (width > c.maxWidth) {
        width = c.maxWidth;
        height = width / ratio;
    }
    if (height > c.maxHeight) {
        height = c.maxHeight;
        width = height * ratio;
    }
    // Minimums come after maximums, so growing to a minimum can pass a maximum again; the final
    // constrain then gives up the ratio. With ratio 2, width 150 to 300 and height 0 to 50, the
    // steps give 300 by 150, 100 by 50, 150 by 75, and finally 150 by 50.
    if (width < c.minWidth) {
        width = c.minWidth;
        height = width / ratio;
    }
    if (height < c.minHeight) {
        height = c.minHeight;
        width = height * ratio;
    }
    // Both axes unbounded leave nothing to start from: the smallest size then.
    if (!std::isfinite(width) || !std::isfinite(height)) return c.smallest();
    return c.constrain(Size{width, height});
}

void RenderAspectRatio::performLayout() {
    Size s = applyAspectRatio(boxConstraints(), aspectRatio_);
    setSize(s);
    // The child must fill the size already chosen and its own size is never read, so no dependency
    // on it is declared.
    if (child()) child()->layout(BoxConstraints::tight(s));
}

Size RenderAspectRatio::computeDryLayout(const BoxConstraints& constraints) {
    return applyAspectRatio(constraints, aspectRatio_);
}

// A finite height settles the width without asking the child: height 100 at ratio 1.5 gives 150.
// Only an infinite one falls back to the child.
double RenderAspectRatio::computeMinIntrinsicWidth(double height) {
    if (std::isfinite(height)) return height * aspectRatio_;
    return RenderProxyBox::computeMinIntrinsicWidth(height);
}
double RenderAspectRatio::computeMaxIntrinsicWidth(double height) {
    if (std::isfinite(height)) return height * aspectRatio_;
    return RenderProxyBox::computeMaxIntrinsicWidth(height);
}
// The inverse of the widths: width 150 at ratio 1.5 gives 100.
double RenderAspectRatio::computeMinIntrinsicHeight(double width) {
    if (std::isfinite(width)) return width / aspectRatio_;
    return RenderProxyBox::computeMinIntrinsicHeight(width);
}
double RenderAspectRatio::computeMaxIntrinsicHeight(double width) {
    if (std::isfinite(width)) return width / aspectRatio_;
    return RenderProxyBox::computeMaxIntrinsicHeight(width);
}

// ---- offstage ----

RenderOffstage::RenderOffstage(bool offstage, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), offstage_(offstage) {}

void RenderOffstage::setOffstage(bool value) {
    if (offstage_ == value) return;
    offstage_ = value;
    markNeedsLayout();
    // What paint draws depends on the flag as well, even when the new layout ends with the same
    // size.
    markNeedsPaint();
}

void RenderOffstage::performLayout() {
    if (!offstage_) {
        RenderProxyBox::performLayout();
        return;
    }
    // A hidden child is still laid out, under the constraints it would get anyway, but its size
    // does not affect this box.
    if (child()) child()->layout(boxConstraints());
    setSize(boxConstraints().smallest());
}

Size RenderOffstage::computeDryLayout(const BoxConstraints& constraints) {
    return offstage_ ? constraints.smallest() : RenderProxyBox::computeDryLayout(constraints);
}

double RenderOffstage::computeMinIntrinsicWidth(double height) {
    return offstage_ ? 0 : RenderProxyBox::computeMinIntrinsicWidth(height);
}
double RenderOffstage::computeMaxIntrinsicWidth(double height) {
    return offstage_ ? 0 : RenderProxyBox::computeMaxIntrinsicWidth(height);
}
double RenderOffstage::computeMinIntrinsicHeight(double width) {
    return offstage_ ? 0 : RenderProxyBox::computeMinIntrinsicHeight(width);
}
double RenderOffstage::computeMaxIntrinsicHeight(double width) {
    return offstage_ ? 0 : RenderProxyBox::computeMaxIntrinsicHeight(width);
}

// While hidden, no baseline is reported, so a parent cannot align to content that is not drawn.
std::optional<double> RenderOffstage::computeDistanceToActualBaseline(TextBaseline baseline) {
    return offstage_ ? std::nullopt : RenderProxyBox::computeDistanceToActualBaseline(baseline);
}

void RenderOffstage::paint(PaintingContext& context, Offset offset) {
    if (!offstage_) RenderProxyBox::paint(context, offset);
}

bool RenderOffstage::hitTest(HitTestResult& result, Offset position) {
    return !offstage_ && RenderProxyBox::hitTest(result, position);
}

// ---- pointer ----

RenderIgnorePointer::RenderIgnorePointer(bool ignoring, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), ignoring_(ignoring) {}

// While ignoring, the test reports a miss without visiting the child, so the whole subtree is
// passed over.
bool RenderIgnorePointer::hitTest(HitTestResult& result, Offset position) {
    return !ignoring_ && RenderProxyBox::hitTest(result, position);
}

RenderAbsorbPointer::RenderAbsorbPointer(bool absorbing, std::unique_ptr<RenderBox> child)
    : RenderProxyBox(std::move(child)), absorbing_(absorbing) {}

// While absorbing, a position inside the box counts as a hit although the child is never asked and
// nothing is added to the result here. The right and bottom edges are outside: in a box 100 wide,
// 0 hits and 100 does not.
bool RenderAbsorbPointer::hitTest(HitTestResult& result, Offset position) {
    if (!absorbing_) return RenderProxyBox::hitTest(result, position);
    Size s = size();
    return position.dx >= 0 && position.dy >= 0 && position.dx < s.width && position.dy < s.height;
}

RenderRepaintBoundary::RenderRepaintBoundary(std::unique_ptr<RenderBox> child) : RenderProxyBox(std::move(child)) {}

RenderRepaintBoundary::~RenderRepaintBoundary() = default;

// Paints the subtree afresh at the requested ratio instead of copying the boundary's cached image,
// so the ratio may differ from the device's.
Image RenderRepaintBoundary::toImage(double pixelRatio) { return PaintingContext::paintToImage(*this, pixelRatio); }

} // namespace toolkit
