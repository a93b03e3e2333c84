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
    paintSorted_ = false;
}

void PipelineOwner::forget(RenderObject& node) {
    if (node.inLayoutList_) {
        needingLayout_.erase(std::remove(needingLayout_.begin(), needingLayout_.end(), &node),
                             needingLayout_.end());
    }
    if (node.inPaintList_) {
        needingPaint_.erase(std::remove(needingPaint_.begin(), needingPaint_.end(), &node),
                            needingPaint_.end());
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
        if (!node->constraints()) continue;  // a parent has never laid it out
        node->layoutWithoutResize();
    }
    doingLayout_ = false;
}

void PipelineOwner::flushPaint() {
    doingPaint_ = true;
    // Deepest first, so that a boundary composites the fresh images of the ones inside it.
    while (!needingPaint_.empty()) {
        if (!paintSorted_) {
            std::sort(needingPaint_.begin(), needingPaint_.end(),
                      [](const RenderObject* a, const RenderObject* b) { return a->depth() < b->depth(); });
            paintSorted_ = true;
        }
        RenderObject* node = needingPaint_.back();
        needingPaint_.pop_back();
        node->inPaintList_ = false;
        if (!node->needsPaint_ || node->owner_ != this || !node->isRepaintBoundary()) continue;
        if (node->needsLayout_) continue;  // painted after its next layout
        PaintingContext::repaintCompositedChild(*node, devicePixelRatio_, this);
    }
    doingPaint_ = false;
}

} // namespace toolkit
