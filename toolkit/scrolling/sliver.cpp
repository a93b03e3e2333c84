/*
 * Lays out, paints and hit-tests the sections of a scroll view. The viewport turns its scroll
 * position into SliverConstraints, and layoutRun passes each sliver its share, reads back the
 * geometry and stores a paintOffset in the child's parent data. Painting, transforms and hit tests
 * then rely on those stored offsets, so they are valid only after a layout, and a change of scroll
 * position asks for layout rather than just paint. A group is both a sliver and a container, so it
 * runs the same layoutRun one level down. The container owns the children, while the render object
 * deriving from it adopts and drops them.
 */
#include "toolkit/scrolling/sliver.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/rendering/hit_test.h"

#include <algorithm>

namespace toolkit {

BoxConstraints SliverConstraints::asBoxConstraints(double minExtent, double maxExtent) const {
    return axis == Axis::vertical ? BoxConstraints(crossAxisExtent, crossAxisExtent, minExtent, maxExtent)
                                  : BoxConstraints(minExtent, maxExtent, crossAxisExtent, crossAxisExtent);
}

// RenderSliver.

RenderSliver::~RenderSliver() = default;

// The cast relies on parents passing SliverConstraints. hasConstraints_ makes the first call
// report a change even when the incoming values equal the defaults.
bool RenderSliver::updateConstraints(const Constraints& constraints) {
    const auto& c = static_cast<const SliverConstraints&>(constraints);
    bool changed = !hasConstraints_ || !(c == constraints_);
    constraints_ = c;
    hasConstraints_ = true;
    return changed;
}

Rect RenderSliver::paintBounds() const {
    return constraints_.axis == Axis::vertical
               ? Rect::fromLTWH(0, 0, constraints_.crossAxisExtent, geometry_.paintExtent)
               : Rect::fromLTWH(0, 0, geometry_.paintExtent, constraints_.crossAxisExtent);
}

// Sliver children need SliverParentData because data() later casts to it without a check. Parent
// data that already has the right type is kept, along with the offset stored in it.
void RenderSliver::setupParentData(RenderObject& child) {
    if (dynamic_cast<RenderSliver*>(&child)) {
        if (!dynamic_cast<SliverParentData*>(child.parentData()))
            child.setParentData(std::make_unique<SliverParentData>());
        return;
    }
    if (!dynamic_cast<BoxParentData*>(child.parentData())) child.setParentData(std::make_unique<BoxParentData>());
}

Offset RenderSliver::toOffset(double main, double cross) const {
    return constraints_.axis == Axis::vertical ? Offset{cross, main} : Offset{main, cross};
}

// The range is half open, so a point on the border between two adjoining slivers belongs to the
// later one. This sliver is added only after a child was hit, behind the child's own entries; a
// miss adds nothing here and lets the caller try the next sliver.
bool RenderSliver::hitTest(HitTestResult& result, double main, double cross) {
    if (main < 0 || main >= geometry_.paintExtent || cross < 0 || cross >= constraints_.crossAxisExtent) return false;
    if (!hitTestChildren(result, main, cross)) return false;
    result.add(*this, toOffset(main, cross));
    return true;
}

void RenderSliver::debugDescribe(std::vector<std::string>& properties) const {
    properties.push_back("scrollExtent=" + std::to_string(geometry_.scrollExtent));
    properties.push_back("paintExtent=" + std::to_string(geometry_.paintExtent));
}

// One box child.

RenderSliverWithBox::~RenderSliverWithBox() {
    // Dropped while the child is still alive; the unique_ptr frees it afterwards.
    if (child_) dropChild(*child_);
}

// The former child goes back to the caller, who then owns it, or null if there was none. It is
// dropped before the new one is adopted, and passing null just empties the slot.
std::unique_ptr<RenderBox> RenderSliverWithBox::setChild(std::unique_ptr<RenderBox> child) {
    std::unique_ptr<RenderBox> old = std::move(child_);
    if (old) dropChild(*old);
    child_ = std::move(child);
    if (child_) adoptChild(*child_);
    markNeedsLayout();
    return old;
}

void RenderSliverWithBox::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    if (child_) visitor(*child_);
}

void RenderSliverWithBox::paint(PaintingContext& context, Offset offset) {
    if (!child_ || geometry().paintExtent <= 0) return;
    Offset at = toOffset(childMainAxisPosition_, 0);
    context.paintChild(*child_, {offset.dx + at.dx, offset.dy + at.dy});
}

void RenderSliverWithBox::applyPaintTransform(RenderObject&, Matrix4& transform) const {
    Offset at = toOffset(childMainAxisPosition_, 0);
    transform = transform.multiplied(Matrix4::translationValues(at.dx, at.dy, 0));
}

// childMainAxisPosition_ is negative when the child's start is scrolled out: at -120, a point 10
// into the sliver reaches the child at 130.
bool RenderSliverWithBox::hitTestChildren(HitTestResult& result, double main, double cross) {
    if (!child_) return false;
    return result.addWithPaintOffset(toOffset(childMainAxisPosition_, 0), toOffset(main, cross),
                                     [&](HitTestResult& r, Offset p) { return child_->hitTest(r, p); });
}

void RenderSliverToBoxAdapter::performLayout() {
    const SliverConstraints& c = sliverConstraints();
    if (!child()) {
        setGeometry({});
        return;
    }
    child()->layout(c.asBoxConstraints(), ParentUsesSize::yes);
    double extent = c.axis == Axis::vertical ? child()->size().height : child()->size().width;
    // What is left after scrolling, limited to the room in view: a box of 300 scrolled by 120
    // paints 180, or 100 if only 100 remains. Once scrolled past its end it paints 0, but its
    // scrollExtent stays 300 so the slivers after it keep their place in the scroll range.
    double painted = std::clamp(extent - c.scrollOffset, 0.0, c.remainingPaintExtent);
    setGeometry({.scrollExtent = extent, .paintExtent = painted, .layoutExtent = painted, .maxPaintExtent = extent});
    childMainAxisPosition_ = -c.scrollOffset;
}

RenderSliverPersistentHeader::RenderSliverPersistentHeader(double minExtent, double maxExtent, bool pinned)
    : minExtent_(std::max(0.0, minExtent)), maxExtent_(std::max(minExtent, maxExtent)), pinned_(pinned) {}

void RenderSliverPersistentHeader::configure(double minExtent, double maxExtent, bool pinned) {
    // Clamped before the comparison, so input that clamps to the current values causes no layout.
    // A maximum below the minimum is raised to it.
    minExtent = std::max(0.0, minExtent);
    maxExtent = std::max(minExtent, maxExtent);
    if (minExtent == minExtent_ && maxExtent == maxExtent_ && pinned == pinned_) return;
    minExtent_ = minExtent;
    maxExtent_ = maxExtent;
    pinned_ = pinned;
    markNeedsLayout();
}

void RenderSliverPersistentHeader::performLayout() {
    const SliverConstraints& c = sliverConstraints();
    // With extents 50 and 200, the child is 80 high at scroll offset 120 and stays at 50 from
    // offset 150 on.
    double childExtent = std::max(minExtent_, maxExtent_ - c.scrollOffset);
    if (child()) child()->layout(c.asBoxConstraints(childExtent, childExtent), ParentUsesSize::yes);
    // Unlike the child's height, the room taken keeps falling to 0. At offset 180 it is 20 while
    // the child is 50 high; a pinned header still paints all 50 if there is room, and the extra 30
    // reaches the next sliver as overlap.
    double layoutExtent = std::clamp(maxExtent_ - c.scrollOffset, 0.0, c.remainingPaintExtent);
    if (pinned_) {
        // Stays at the top below what earlier pinned slivers cover, at least minExtent high.
        setGeometry({.scrollExtent = maxExtent_,
                     .paintExtent = std::min(childExtent, c.remainingPaintExtent),
                     .paintOrigin = c.overlap,
                     .layoutExtent = layoutExtent,
                     .maxPaintExtent = maxExtent_});
        childMainAxisPosition_ = 0;
        return;
    }
    setGeometry({.scrollExtent = maxExtent_,
                 .paintExtent = layoutExtent,
                 .layoutExtent = layoutExtent,
                 .maxPaintExtent = maxExtent_});
    // At offset 180 this is 20 - 50 = -30, so the last 20 of the child stay in view.
    childMainAxisPosition_ = layoutExtent - childExtent; // slides out once at its smallest
}

// Runs of slivers.

RenderSliverContainer::~RenderSliverContainer() = default;

// Must run from the destructors of the deriving classes: dropSliver is pure virtual here, and
// their overrides are gone by the time the container's own destructor runs. Children are dropped
// first and freed by the clear.
void RenderSliverContainer::dropAll() {
    for (auto& child : slivers_) dropSliver(*child);
    slivers_.clear();
}

void RenderSliverContainer::insertSliver(std::unique_ptr<RenderObject> child) {
    // Taken before the move, which leaves the pointer null.
    RenderObject& added = *child;
    slivers_.push_back(std::move(child));
    adoptSliver(added);
}

// Hands ownership to the caller, or returns null for an object that is not a child. The child
// leaves the list before dropSliver is called.
std::unique_ptr<RenderObject> RenderSliverContainer::removeSliver(RenderObject& child) {
    auto it = std::find_if(slivers_.begin(), slivers_.end(), [&](const auto& c) { return c.get() == &child; });
    if (it == slivers_.end()) return nullptr;
    std::unique_ptr<RenderObject> out = std::move(*it);
    slivers_.erase(it);
    dropSliver(*out);
    return out;
}

// Pointers that are not children are skipped, and so is a repeated one, because its first match
// has already left slivers_. Unnamed children follow in their former relative order. An empty
// order changes nothing and asks for no layout.
void RenderSliverContainer::reorder(const std::vector<RenderObject*>& order) {
    std::vector<std::unique_ptr<RenderObject>> sorted;
    for (RenderObject* wanted : order) {
        auto it = std::find_if(slivers_.begin(), slivers_.end(), [&](const auto& c) { return c.get() == wanted; });
        if (it == slivers_.end()) continue;
        sorted.push_back(std::move(*it));
        slivers_.erase(it);
    }
    for (auto& rest : slivers_) sorted.push_back(std::move(rest));
    bool same = sorted.size() == slivers_.size();
    slivers_ = std::move(sorted);
    if (!same || !order.empty()) markContainerNeedsLayout();
}

// Walks the children with two running values: the scroll offset still to be used up and the
// position where the next child starts. Take slivers of 100, 300 and 500 scrolled by 150 with 400
// of room. The first gets offset 150 and takes no room, the second gets 50 and takes 250 from
// position 0, and the third gets offset 0, starts at 250 and has 150 of room left.
RenderSliverContainer::Run RenderSliverContainer::layoutRun(const SliverConstraints& c, double leading) {
    Run run;
    double scrollOffset = c.scrollOffset;
    double layoutOffset = leading;
    double preceding = c.precedingScrollExtent;
    run.maxPaintOffset = c.overlap;
    for (auto& object : slivers_) {
        auto* sliver = dynamic_cast<RenderSliver*>(object.get());
        if (!sliver) continue;
        SliverConstraints child = c;
        child.scrollOffset = std::max(0.0, scrollOffset);
        child.precedingScrollExtent = preceding;
        // How far earlier painting reaches past this child's start. A pinned header that paints 50
        // but takes no room gives the next sliver an overlap of 50, and a second pinned header
        // uses that as its paint origin, so the two stack.
        child.overlap = std::max(0.0, run.maxPaintOffset - layoutOffset);
        child.remainingPaintExtent = std::max(0.0, c.remainingPaintExtent - layoutOffset);
        sliver->layout(child, ParentUsesSize::yes);
        const SliverGeometry& g = sliver->geometry();
        data(*sliver).paintOffset = layoutOffset + g.paintOrigin;
        run.maxPaintOffset = std::max(run.maxPaintOffset, layoutOffset + g.paintOrigin + g.paintExtent);
        layoutOffset += g.layoutExtent;
        // Goes negative once a child ends beyond the scroll offset; the floor above then gives
        // later children 0.
        scrollOffset -= g.scrollExtent;
        preceding += g.scrollExtent;
        run.scrollExtent += g.scrollExtent;
    }
    run.layoutExtent = layoutOffset - leading;
    return run;
}

void RenderSliverContainer::paintRun(PaintingContext& context, Offset offset, Axis axis) {
    // Last first, so earlier slivers (pinned headers) paint over the content scrolling under them.
    for (auto it = slivers_.rbegin(); it != slivers_.rend(); ++it) {
        auto* sliver = dynamic_cast<RenderSliver*>(it->get());
        if (!sliver || sliver->geometry().paintExtent <= 0) continue;
        Offset at = axisOffset(axis, data(*sliver).paintOffset);
        context.paintChild(*sliver, {offset.dx + at.dx, offset.dy + at.dy});
    }
}

// Runs first to last, the reverse of paintRun, so where slivers overlap the one painted on top is
// asked first. The callback ignores its converted point because a sliver is tested by distances
// along and across the axis, measured from its paint start.
bool RenderSliverContainer::hitTestRun(HitTestResult& result, double main, double cross, Axis axis) {
    for (auto& object : slivers_) {
        auto* sliver = dynamic_cast<RenderSliver*>(object.get());
        if (!sliver || sliver->geometry().paintExtent <= 0) continue;
        double start = data(*sliver).paintOffset;
        bool hit = result.addWithPaintOffset(
            axisOffset(axis, start), axisOffset(axis, main, cross),
            [&](HitTestResult& r, Offset) { return sliver->hitTest(r, main - start, cross); });
        if (hit) return true;
    }
    return false;
}

// Groups.

RenderSliverMainAxisGroup::~RenderSliverMainAxisGroup() { dropAll(); }

void RenderSliverMainAxisGroup::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    for (auto& child : slivers_) visitor(*child);
}

void RenderSliverMainAxisGroup::performLayout() {
    const SliverConstraints& c = sliverConstraints();
    Run run = layoutRun(c);
    // Pinned headers stay inside the group: its end pushes them out.
    double end = run.layoutExtent;
    double maxPaint = run.layoutExtent;
    for (auto& object : slivers_) {
        auto* header = dynamic_cast<RenderSliverPersistentHeader*>(object.get());
        if (header && header->pinned()) {
            // Takes a reference so the stored offset itself moves, which painting and hit tests
            // then follow. With a pinned header of 50 and content of 300 scrolled by 320, the
            // content has 30 left, so the end is 30 and the header goes from 0 to 30 - 50 = -20.
            double& at = data(*header).paintOffset;
            at = std::min(at, end - header->geometry().paintExtent);
        }
        if (auto* sliver = dynamic_cast<RenderSliver*>(object.get())) {
            // Measured after the header has been moved, so a header pushed out no longer counts at
            // its old place.
            maxPaint = std::max(maxPaint, data(*sliver).paintOffset + sliver->geometry().paintExtent);
        }
    }
    double paintExtent = std::clamp(maxPaint, 0.0, c.remainingPaintExtent);
    // paintExtent may exceed layoutExtent when a pinned header reaches past the room the group
    // takes; the parent run turns that excess into overlap for the slivers after the group.
    setGeometry({.scrollExtent = run.scrollExtent,
                 .paintExtent = std::max(paintExtent, run.layoutExtent),
                 .layoutExtent = run.layoutExtent,
                 .maxPaintExtent = run.scrollExtent});
}

void RenderSliverMainAxisGroup::paint(PaintingContext& context, Offset offset) {
    paintRun(context, offset, sliverConstraints().axis);
}

// Uses the offset paintRun paints at, so mapped coordinates match the picture. A child without
// sliver parent data leaves the transform as it was.
void RenderSliverMainAxisGroup::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
    auto* data = dynamic_cast<SliverParentData*>(child.parentData());
    if (!data) return;
    Offset at = axisOffset(sliverConstraints().axis, data->paintOffset);
    transform = transform.multiplied(Matrix4::translationValues(at.dx, at.dy, 0));
}

bool RenderSliverMainAxisGroup::hitTestChildren(HitTestResult& result, double main, double cross) {
    return hitTestRun(result, main, cross, sliverConstraints().axis);
}

// The viewport.

RenderSliverViewport::RenderSliverViewport(ScrollPositionPtr position, Axis axis)
    : position_(std::move(position), [this] { markNeedsLayout(); }), axis_(axis) {}

// Listening ends first, since the callback captures this and would mark a half-destroyed object.
RenderSliverViewport::~RenderSliverViewport() {
    position_.stop();
    dropAll();
}

void RenderSliverViewport::attach(PipelineOwner& owner) {
    RenderBox::attach(owner);
    position_.start();
}

void RenderSliverViewport::detach() {
    position_.stop();
    RenderBox::detach();
}

// Layout is needed because performLayout both reads the offset and writes the dimensions of the
// new position.
void RenderSliverViewport::setPosition(ScrollPositionPtr position) {
    if (position_.set(std::move(position), attached())) markNeedsLayout();
}

void RenderSliverViewport::setAxis(Axis axis) {
    if (axis == axis_) return;
    axis_ = axis;
    markNeedsLayout();
}

void RenderSliverViewport::visitChildren(base::FunctionRef<void(RenderObject&)> visitor) {
    for (auto& child : slivers_) visitor(*child);
}

void RenderSliverViewport::setupParentData(RenderObject& child) {
    if (!dynamic_cast<SliverParentData*>(child.parentData())) child.setParentData(std::make_unique<SliverParentData>());
}

Size RenderSliverViewport::computeDryLayout(const BoxConstraints& constraints) {
    // A shrink-wrapping viewport's extent needs a layout of its slivers; dry layout gives the least.
    return shrinkWrap_ ? constraints.smallest() : viewportSize(constraints);
}

// The flag also flips sizedByParent: when it is set, performLayout has to choose the size itself.
void RenderSliverViewport::setShrinkWrap(bool shrinkWrap) {
    if (shrinkWrap == shrinkWrap_) return;
    shrinkWrap_ = shrinkWrap;
    markNeedsLayout();
}

void RenderSliverViewport::performLayout() {
    const BoxConstraints& bc = boxConstraints();
    bool vertical = axis_ == Axis::vertical;
    // Without shrink wrap the size is already settled by computeDryLayout. With it, only the cross
    // extent of this value is used, and the length follows from the slivers below.
    Size own = shrinkWrap_ ? viewportSize(bc) : size();
    double mainLimit = vertical ? (shrinkWrap_ ? bc.maxHeight : own.height) : (shrinkWrap_ ? bc.maxWidth : own.width);
    double pixels = position_ ? position_->pixels() : 0;
    // Recorded before the dimensions are applied, so it holds the offset the slivers were really
    // laid out with.
    laidOutPixels_ = pixels;
    SliverConstraints c;
    c.axis = axis_;
    c.scrollOffset = std::max(0.0, pixels);
    c.remainingPaintExtent = mainLimit;
    c.crossAxisExtent = vertical ? own.width : own.height;
    c.viewportMainAxisExtent = mainLimit;
    // Overscroll at the start becomes a gap, not a negative scroll offset: at -30 pixels the
    // slivers get offset 0 and the first one starts at 30.
    Run run = layoutRun(c, std::max(0.0, -pixels));
    double mainExtent = mainLimit;
    if (shrinkWrap_) {
        double minMain = vertical ? bc.minHeight : bc.minWidth;
        // Slivers totalling 250 between limits of 100 and 600 give 250, and 900 gives 600. The
        // inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        mainExtent = std::clamp(run.scrollExtent, minMain, std::max(minMain, mainLimit));
        setSize(vertical ? Size{own.width, mainExtent} : Size{mainExtent, own.height});
    }
    if (position_) {
        position_->applyViewportDimension(mainExtent);
        // 900 of slivers in a viewport of 600 can scroll from 0 to 300; content that fits gives 0.
        position_->applyContentDimensions(0, std::max(0.0, run.scrollExtent - mainExtent));
    }
}

void RenderSliverViewport::paint(PaintingContext& context, Offset offset) {
    Size own = size();
    // Clips on every paint, since slivers can be painted partly outside the box, such as a box
    // child shifted up by the scroll offset.
    context.pushClipRect(offset, Rect::fromLTWH(0, 0, own.width, own.height),
                         [&](PaintingContext& ctx, Offset origin) { paintRun(ctx, origin, axis_); });
}

void RenderSliverViewport::applyPaintTransform(RenderObject& child, Matrix4& transform) const {
    auto* data = dynamic_cast<SliverParentData*>(child.parentData());
    if (!data) return;
    Offset at = axisOffset(axis_, data->paintOffset);
    transform = transform.multiplied(Matrix4::translationValues(at.dx, at.dy, 0));
}

bool RenderSliverViewport::hitTestChildren(HitTestResult& result, Offset position) {
    // Splits the point into main and cross distances, the form slivers are tested in, so one
    // hitTestRun serves both axes.
    double main = axis_ == Axis::vertical ? position.dy : position.dx;
    double cross = axis_ == Axis::vertical ? position.dx : position.dy;
    return hitTestRun(result, main, cross, axis_);
}

} // namespace toolkit
