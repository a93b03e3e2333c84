#include "toolkit/rendering/render_object.h"

#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/image.h"
#include "toolkit/rendering/paint_damage.h"
#include "toolkit/rendering/pipeline_owner.h"
#include "toolkit/rendering/render_box.h"

#include <cassert>

namespace toolkit {

ParentData::~ParentData() = default;

namespace {

// How deep markNeedsLayout is in climbing from children to their parents (the UI thread only).
int layoutClimbs = 0;

// Runs of performLayout since the process started (the UI thread only).
std::uint64_t layoutRuns = 0;

struct LayoutClimb {
    LayoutClimb() { ++layoutClimbs; }
    ~LayoutClimb() { --layoutClimbs; }
    LayoutClimb(const LayoutClimb&) = delete;
    LayoutClimb& operator=(const LayoutClimb&) = delete;
};

} // namespace

// A box's size, and each box child's size and paint transform: what a container's paint depends
// on beside its own properties (whose setters mark the paint themselves).
struct RenderObject::LayoutGeometry {
    struct Child {
        RenderObject* node = nullptr;
        Size size;
        Matrix4 transform;
        bool operator==(const Child&) const = default;
    };
    Size size;
    std::vector<Child> children;
    bool operator==(const LayoutGeometry&) const = default;
};

RenderObject::RenderObject() = default;

RenderObject::~RenderObject() {
    // Children are destroyed by the subclass before this runs; each forgets itself.
    forgetInOwner();
    dropParentData();
}

void RenderObject::dropParentData() {
    if (!parentData_) return;
    if (parentDataInline_) parentData_->~ParentData();
    else delete parentData_;
    parentData_ = nullptr;
    parentDataInline_ = false;
}

void RenderObject::forgetInOwner() {
    if (owner_ && (inLayoutList_ || inPaintList_)) owner_->forget(*this);
    inLayoutList_ = inPaintList_ = false;
}

void RenderObject::attach(PipelineOwner& owner) {
    assert(owner_ == nullptr && "attach: node is already attached");
    owner_ = &owner;
    // A node dirtied while detached could not reach an owner then; bring it in now.
    if (needsLayout_ && (isRelayoutBoundary_ || parent_ == nullptr)) {
        needsLayout_ = false;
        markNeedsLayout();
    }
    if (needsPaint_ && isRepaintBoundary()) {
        needsPaint_ = false;
        markNeedsPaint();
    }
    if (adoptedChildren_) visitChildren([&](RenderObject& child) { child.attach(owner); });
}

void RenderObject::detach() {
    assert(owner_ != nullptr && "detach: node is not attached");
    forgetInOwner();
    owner_ = nullptr;
    if (adoptedChildren_) visitChildren([](RenderObject& child) { child.detach(); });
}

void RenderObject::setupParentData(RenderObject& child) {
    if (!child.parentData_) child.emplaceParentData<ParentData>();
}

void RenderObject::adoptChild(RenderObject& child) {
    assert(child.parent_ == nullptr && "adoptChild: child already has a parent");
    setupParentData(child);
    child.parent_ = this;
    adoptedChildren_ = true;
    redepthChild(child);
    if (owner_) child.attach(*owner_);
    markNeedsLayout();
    markNeedsPaint();
}

void RenderObject::dropChild(RenderObject& child) {
    assert(child.parent_ == this && "dropChild: not a child of this node");
    if (child.owner_) child.detach();
    child.parent_ = nullptr;
    child.dropParentData();
    markNeedsLayout();
    markNeedsPaint();
}

void RenderObject::redepthChild(RenderObject& child) {
    if (child.depth_ <= depth_) {
        child.depth_ = depth_ + 1;
        if (child.adoptedChildren_)
            child.visitChildren([&](RenderObject& grandchild) { child.redepthChild(grandchild); });
    }
}

void RenderObject::layout(const Constraints& constraints, ParentUsesSize parentUsesSize) {
    const bool sized = sizedByParent();
    isRelayoutBoundary_ = parentUsesSize == ParentUsesSize::no || sized || constraints.isTight() || parent_ == nullptr;
    bool changed = updateConstraints(constraints);
    if (!needsLayout_ && !changed) return;
    if (!needsPaint_) {
        layoutKeepingPaint(changed, sized);
        return;
    }
    // A paint is due already (a node laid out for the first time, or changed since it painted):
    // there is no paint to keep, and no geometry to compare.
    if (sized) performResize();
    layoutStamp_ = ++layoutRuns;
    performLayout();
    needsLayout_ = false;
    finishLayoutUnderDuePaint();
}

void RenderObject::layoutWithoutResize() {
    if (!needsPaint_) {
        layoutKeepingPaint(false, false);
        return;
    }
    layoutStamp_ = ++layoutRuns;
    performLayout();
    needsLayout_ = false;
    finishLayoutUnderDuePaint();
}

void RenderObject::layoutKeepingPaint(bool constraintsChanged, bool sized) {
    const bool keep = mayKeepPaint(constraintsChanged);
    LayoutGeometry before;
    if (keep) takeGeometry(before);
    if (sized) performResize();
    layoutStamp_ = ++layoutRuns;
    performLayout();
    needsLayout_ = false;
    paintAfterLayout(keep ? &before : nullptr);
}

void RenderObject::finishLayoutUnderDuePaint() {
    const bool kept = paintKeptThroughLayout_;
    paintKeptThroughLayout_ = false;
    layoutCause_ = LayoutCause::none;
    // Marking a paint that is due again changes nothing, but for a repaint boundary that a flush
    // left off its list while it waited for this layout: it goes back on.
    if (!kept && owner_ && !inPaintList_ && isRepaintBoundary()) markNeedsPaint();
}

std::uint64_t RenderObject::layoutsPerformed() { return layoutRuns; }

void RenderObject::noteLayoutCause() {
    if (layoutClimbs == 0) layoutCause_ = LayoutCause::own;
    else if (layoutCause_ == LayoutCause::none) layoutCause_ = LayoutCause::descendant;
}

bool RenderObject::mayKeepPaint(bool constraintsChanged) const {
    if (needsPaint_) return false;
    if (!paintFollowsLayout() && (constraintsChanged || layoutCause_ != LayoutCause::descendant)) return false;
    const RenderBox* box = const_cast<RenderObject*>(this)->asRenderBox();
    return box && box->hasSize();
}

void RenderObject::takeGeometry(LayoutGeometry& geometry) {
    geometry.size = asRenderBox()->size();
    visitChildren([&](RenderObject& child) {
        RenderBox* box = child.asRenderBox();
        Matrix4 transform = Matrix4::identity();
        applyPaintTransform(child, transform);
        geometry.children.push_back({&child, box && box->hasSize() ? box->size() : Size{-1, -1}, transform});
    });
}

void RenderObject::paintAfterLayout(const LayoutGeometry* before) {
    bool kept = paintKeptThroughLayout_;
    paintKeptThroughLayout_ = false;
    layoutCause_ = LayoutCause::none;
    if (!kept && before) {
        LayoutGeometry after;
        takeGeometry(after);
        kept = after == *before || (paintFollowsLayout() && markMovedBoundaries(*before, after));
    }
    if (!kept) markNeedsPaint();
}

bool RenderObject::markMovedBoundaries(const LayoutGeometry& before, const LayoutGeometry& after) {
    if (before.size != after.size || before.children.size() != after.children.size() || !owner_) return false;
    constexpr double kMaxMovedExtent = 1024; // device pixels a side
    const double ratio = owner_->devicePixelRatio();
    std::vector<Rect> areas;
    for (std::size_t i = 0; i < after.children.size(); ++i) {
        const LayoutGeometry::Child& was = before.children[i];
        const LayoutGeometry::Child& is = after.children[i];
        if (was == is) continue;
        if (was.node != is.node || was.size != is.size || !is.node->isRepaintBoundary() || is.node->needsPaint_)
            return false;
        const Rect bounds = is.node->paintBounds();
        if (!(bounds.width() * ratio <= kMaxMovedExtent && bounds.height() * ratio <= kMaxMovedExtent)) return false;
        areas.push_back(was.transform.transformRect(bounds));
        areas.push_back(is.transform.transformRect(bounds));
    }
    for (const Rect& area : areas) markNeedsPaintRect(area);
    return true;
}

void RenderObject::markNeedsLayoutAndClimb() {
    // A parent that read cached intrinsics, dry layouts or baselines depends on them even across
    // a relayout boundary.
    if (holdsLayoutCache_ && dropLayoutCache() && parent_) {
        markParentNeedsLayout();
        return;
    }
    noteLayoutCause();
    if (needsLayout_) return;
    needsLayout_ = true;
    if (parent_ && !isRelayoutBoundary_) {
        LayoutClimb climb;
        parent_->markNeedsLayout();
        return;
    }
    if (owner_) {
        owner_->addNodeNeedingLayout(*this);
        owner_->requestVisualUpdate();
    }
}

void RenderObject::markParentNeedsLayout() {
    noteLayoutCause();
    needsLayout_ = true;
    if (!parent_) return;
    LayoutClimb climb;
    parent_->markNeedsLayout();
}

void RenderObject::scheduleInitialFrame() {
    isRelayoutBoundary_ = true;
    needsLayout_ = true;
    layoutCause_ = LayoutCause::own;
    needsPaint_ = true;
    if (!owner_) return;
    owner_->addNodeNeedingLayout(*this);
    if (isRepaintBoundary()) owner_->addNodeNeedingPaint(*this);
    owner_->requestVisualUpdate();
}

void RenderObject::markNeedsPaint() {
    if (isRepaintBoundary()) {
        // A boundary may be dirty but off the list (skipped by a flush while it needed layout).
        if (needsPaint_ && (inPaintList_ || !owner_)) return;
        needsPaint_ = true;
        if (paintState_) paintState_->damage.clear(); // the whole image is painted again
        if (owner_) {
            owner_->addNodeNeedingPaint(*this);
            owner_->requestVisualUpdate();
        }
        // The enclosing boundary's image holds this one's pixels: it paints them again.
        damageEnclosing();
        return;
    }
    if (needsPaint_) return;
    needsPaint_ = true;
    if (parent_) parent_->markNeedsPaint();
}

void RenderObject::markNeedsPaintRect(const Rect& rect) {
    if (!(rect.width() > 0 && rect.height() > 0)) return;
    if (needsPaint_ || !owner_ || !rect.isFinite()) {
        markNeedsPaint();
        return;
    }
    // The nearest repaint boundary; a node on the way already marked means a whole repaint.
    RenderObject* boundary = this;
    while (!boundary->isRepaintBoundary()) {
        boundary = boundary->parent_;
        if (!boundary || (boundary->needsPaint_ && !boundary->isRepaintBoundary())) {
            markNeedsPaint();
            return;
        }
    }
    if (boundary->needsPaint_) {
        markNeedsPaint();
        return;
    }
    const Rect local = boundary == this ? rect : getTransformTo(boundary).transformRect(rect);
    const Rect bounds = boundary->paintBounds();
    const double ratio = owner_->devicePixelRatio();
    // A pixel more each way for antialiased edges.
    boundary->addDamage(Rect::fromLTRB((local.left - bounds.left) * ratio, (local.top - bounds.top) * ratio,
                                       (local.right - bounds.left) * ratio, (local.bottom - bounds.top) * ratio)
                            .inflate(1));
}

bool RenderObject::hasPendingDamage() const { return paintState_ && !paintState_->damage.empty(); }

BoundaryPaintState& RenderObject::paintState() {
    if (!paintState_) paintState_ = std::make_unique<BoundaryPaintState>();
    return *paintState_;
}

void RenderObject::dropCachedImage() {
    cachedImage_.reset();
    if (!paintState_) return;
    paintState_->serial = 0;
    paintState_->damage.clear();
}

CompositeRecord* RenderObject::validComposite() {
    if (!paintState_) return nullptr;
    CompositeRecord& record = paintState_->composite;
    RenderObject* target = record.target;
    if (!target || record.serial == 0) return nullptr;
    // The target may be gone or elsewhere: it is looked for among this node's ancestors.
    RenderObject* above = parent_;
    while (above && above != target) above = above->parent_;
    if (!above || !target->cachedImage_ || !target->paintState_ || target->paintState_->serial != record.serial)
        return nullptr;
    // The boundaries on the way were painted straight into the target: they hold this change.
    for (above = parent_; above != target; above = above->parent_)
        if (above->isRepaintBoundary() && !above->cachedImage_) above->paintState().changedWithoutImage = true;
    return &record;
}

void RenderObject::damageEnclosing() {
    if (!parent_) return;
    if (CompositeRecord* record = validComposite()) {
        // Outside the clip the last time: nothing of it shows until its target repaints whole.
        if (!record->rect.isEmpty()) record->target->addDamage(record->rect);
        return;
    }
    parent_->markNeedsPaint();
}

void RenderObject::addDamage(const Rect& rect) {
    if (rect.isEmpty() || needsPaint_) return; // a whole repaint is due anyway
    BoundaryPaintState& state = paintState();
    if (!cachedImage_) {
        // Painted straight into the image above (changed at its last paint, or too large for an
        // image): the damage is that image's, where these pixels landed.
        state.changedWithoutImage = true;
        if (CompositeRecord* record = validComposite()) {
            if (!record->rect.isEmpty()) record->target->addDamage(record->map.mapOut(rect).intersect(record->rect));
            return;
        }
        markNeedsPaint();
        return;
    }
    if (state.serial == 0 || state.damageUnsafe) {
        markNeedsPaint();
        return;
    }
    const double width = cachedImage_->width(), height = cachedImage_->height();
    const Rect area = rect.intersect(Rect::fromLTWH(0, 0, width, height));
    if (area.isEmpty()) return;
    state.damage.add(area);
    // Past half the image, one whole repaint costs less than the areas' clips.
    if (state.damage.area() > 0.5 * width * height) {
        markNeedsPaint();
        return;
    }
    if (owner_) {
        owner_->addNodeNeedingPaint(*this);
        owner_->requestVisualUpdate();
    }
    if (!parent_) return;
    if (CompositeRecord* record = validComposite()) {
        if (!record->rect.isEmpty()) record->target->addDamage(record->map.mapOut(area).intersect(record->rect));
        return;
    }
    parent_->markNeedsPaint();
}

Matrix4 RenderObject::getTransformTo(const RenderObject* ancestor) const {
    std::vector<const RenderObject*> chain;
    for (const RenderObject* node = this; node && node != ancestor; node = node->parent_) {
        chain.push_back(node);
    }
    // The ancestor's own step to its child (its offset, scale or transform) is part of the way.
    if (ancestor && !chain.empty() && chain.back()->parent_ == ancestor) chain.push_back(ancestor);
    Matrix4 transform = Matrix4::identity();
    // Apply from the top of the chain down: parent.applyPaintTransform(child) maps child → parent.
    for (size_t i = chain.size(); i-- > 1;) {
        chain[i]->applyPaintTransform(*const_cast<RenderObject*>(chain[i - 1]), transform);
    }
    return transform;
}

std::string RenderObject::toStringDeep() const {
    std::string out;
    debugDump(out, 0);
    return out;
}

void RenderObject::debugDump(std::string& out, int indent) const {
    out.append(static_cast<size_t>(indent) * 2, ' ');
    out += debugName();
    std::vector<std::string> properties;
    debugDescribe(properties);
    for (const std::string& p : properties) {
        out += ' ';
        out += p;
    }
    out += '\n';
    const_cast<RenderObject*>(this)->visitChildren([&](RenderObject& child) { child.debugDump(out, indent + 1); });
}

} // namespace toolkit
