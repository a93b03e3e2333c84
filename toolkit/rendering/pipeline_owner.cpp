#include "toolkit/rendering/pipeline_owner.h"

#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/render_object.h"

#include <algorithm>

namespace toolkit {

PipelineOwner::PipelineOwner(std::function<void()> onNeedVisualUpdate)
    : onNeedVisualUpdate_(std::move(onNeedVisualUpdate)) {}

PipelineOwner::~PipelineOwner() {
    if (rootNode_ && rootNode_->attached()) rootNode_->detach();
}

void PipelineOwner::setRootNode(RenderObject* root) {
    if (rootNode_ == root) return;
    if (rootNode_ && rootNode_->attached()) rootNode_->detach();
    rootNode_ = root;
    if (rootNode_) rootNode_->attach(*this);
}

void PipelineOwner::requestVisualUpdate() {
    if (onNeedVisualUpdate_) onNeedVisualUpdate_();
}

void PipelineOwner::addNodeNeedingLayout(RenderObject& node) {
    if (node.inLayoutList_) return;
    node.inLayoutList_ = true;
    needingLayout_.push_back(&node);
    layoutSorted_ = false;
}

void PipelineOwner::addNodeNeedingPaint(RenderObject& node) {
    if (node.inPaintList_) return;
    node.inPaintList_ = true;
    needingPaint_.push_back(&node);
}

void PipelineOwner::forget(RenderObject& node) {
    if (node.inLayoutList_) {
        needingLayout_.erase(std::remove(needingLayout_.begin(), needingLayout_.end(), &node), needingLayout_.end());
    }
    if (node.inPaintList_) {
        needingPaint_.erase(std::remove(needingPaint_.begin(), needingPaint_.end(), &node), needingPaint_.end());
    }
}

void PipelineOwner::flushLayout() {
    doingLayout_ = true;
    // Pop the shallowest node each time; layout may dirty or destroy other nodes, which
    // add or remove themselves from the list (a new entry forces a re-sort).
    while (!needingLayout_.empty()) {
        if (!layoutSorted_) {
            std::sort(needingLayout_.begin(), needingLayout_.end(),
                      [](const RenderObject* a, const RenderObject* b) { return a->depth() > b->depth(); });
            layoutSorted_ = true;
        }
        RenderObject* node = needingLayout_.back();
        needingLayout_.pop_back();
        node->inLayoutList_ = false;
        if (!node->needsLayout_ || node->owner_ != this) continue;
        if (node->parent_ && !node->isRelayoutBoundary_) {
            // No longer a boundary: its parent lays it out.
            node->needsLayout_ = false;
            node->markParentNeedsLayout();
            continue;
        }
        if (!node->constraints()) continue; // a parent has never laid it out
        node->layoutWithoutResize();
    }
    doingLayout_ = false;
}

namespace {

/// Whether a boundary above `node` is still dirty or damaged: it paints `node` when it paints.
bool hasDirtyBoundaryAbove(const RenderObject& node) {
    for (const RenderObject* above = node.parent(); above; above = above->parent())
        if (above->isRepaintBoundary() && (above->needsPaint() || above->hasPendingDamage())) return true;
    return false;
}

} // namespace

void PipelineOwner::flushPaint() {
    doingPaint_ = true;
    ++paintFlushes_;
    rootRepaint_.clear();
    // Shallowest first: a boundary repaints the dirty boundaries inside it as it composites them
    // and leaves those outside its clip dirty, so content scrolled out of view costs nothing.
    // Repainting damaged areas can damage the image above again (a boundary that changed now
    // lands beyond them): those areas are painted in another round; boundaries marked dirty
    // while painting wait for the next frame.
    std::vector<RenderObject*> later;
    for (int round = 0; round < 4 && !needingPaint_.empty(); ++round) {
        std::vector<RenderObject*> dirty;
        dirty.swap(needingPaint_);
        std::sort(dirty.begin(), dirty.end(),
                  [](const RenderObject* a, const RenderObject* b) { return a->depth() < b->depth(); });
        for (RenderObject* node : dirty) {
            node->inPaintList_ = false;
            if (node->owner_ != this || !node->isRepaintBoundary()) continue;
            if (node->needsLayout_) continue; // painted after its next layout
            if (node->needsPaint_) {
                if (round > 0) {
                    later.push_back(node);
                    continue;
                }
                if (node->paintDeferred_ || hasDirtyBoundaryAbove(*node)) continue;
                PaintingContext::repaintCompositedChild(*node, devicePixelRatio_, this);
                continue;
            }
            if (!node->hasPendingDamage() || hasDirtyBoundaryAbove(*node)) continue;
            PaintingContext::repaintDamage(*node, devicePixelRatio_, this);
        }
    }
    for (RenderObject* node : later) {
        if (node->inPaintList_) continue;
        node->inPaintList_ = true;
        needingPaint_.push_back(node);
    }
    doingPaint_ = false;
}

} // namespace toolkit
