#pragma once

// The pipeline owner keeps the dirty lists of one render tree and flushes them each frame:
// layout of dirty relayout boundaries in depth order (parents first), then repaint of dirty
// repaint boundaries (parents first; each repaints the dirty ones inside it that it can show) and
// of the damaged areas of the others.

#include "toolkit/rendering/paint_damage.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace toolkit {

class RenderObject;

class PipelineOwner {
public:
    explicit PipelineOwner(std::function<void()> onNeedVisualUpdate = {});
    PipelineOwner(const PipelineOwner&) = delete;
    PipelineOwner& operator=(const PipelineOwner&) = delete;
    ~PipelineOwner();

    /// The root of the tree (not owned). Attaches it to this owner; null detaches the old root.
    void setRootNode(RenderObject* root);
    RenderObject* rootNode() const { return rootNode_; }

    /// Called whenever a node becomes dirty and a new frame is needed.
    void setOnNeedVisualUpdate(std::function<void()> callback) { onNeedVisualUpdate_ = std::move(callback); }
    void requestVisualUpdate();

    /// The device pixel ratio repaint boundaries paint at (set by the root view).
    void setDevicePixelRatio(double ratio) { devicePixelRatio_ = ratio; }
    double devicePixelRatio() const { return devicePixelRatio_; }

    void flushLayout();
    void flushPaint();
    bool debugDoingLayout() const { return doingLayout_; }
    bool debugDoingPaint() const { return doingPaint_; }
    bool hasDirtyNodes() const { return !needingLayout_.empty() || !needingPaint_.empty(); }

    /// Repaint-boundary image allocations (a new surface); stays flat while sizes are stable.
    int surfaceAllocations() const { return surfaceAllocations_; }
    /// Repaint-boundary repaints since creation.
    int boundaryRepaints() const { return boundaryRepaints_; }
    /// Repaints of damaged areas of a boundary's image (not whole) since creation.
    int damageRepaints() const { return damageRepaints_; }
    /// The areas of the root's image (the frame, device pixels) that the last flushPaint painted;
    /// empty when it painted nothing. A host needs to show only these again.
    const DamageRects& lastRootRepaint() const { return rootRepaint_; }

private:
    friend class RenderObject;
    friend class PaintingContext;

    void addNodeNeedingLayout(RenderObject& node);
    void addNodeNeedingPaint(RenderObject& node);
    void forget(RenderObject& node);

    std::function<void()> onNeedVisualUpdate_;
    RenderObject* rootNode_ = nullptr;
    std::vector<RenderObject*> needingLayout_;
    std::vector<RenderObject*> needingPaint_;
    double devicePixelRatio_ = 1;
    bool layoutSorted_ = true;
    bool doingLayout_ = false;
    bool doingPaint_ = false;
    int surfaceAllocations_ = 0;
    int boundaryRepaints_ = 0;
    int damageRepaints_ = 0;
    std::uint64_t paintFlushes_ = 0; // flushPaint calls so far, the current one included
    DamageRects rootRepaint_;
};

} // namespace toolkit
