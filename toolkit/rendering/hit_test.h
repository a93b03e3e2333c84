#pragma once

// Hit testing collects the render objects under a point, deepest first, each with the point in
// its own coordinates and the transform from the root's coordinates to its own.

#include "base/function_ref.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"

#include <optional>
#include <vector>

namespace toolkit {

class RenderObject;

struct HitTestEntry {
    RenderObject* target = nullptr;
    Offset localPosition; ///< the hit point in the target's coordinates (logical pixels)
    Matrix4 transform;    ///< root coordinates → target coordinates
};

class HitTestResult {
public:
    using HitTest = base::FunctionRef<bool(HitTestResult&, Offset)>;

    const std::vector<HitTestEntry>& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    void add(RenderObject& target, Offset localPosition);

    /// Runs `hitTest` with `position` moved into a child painted at `offset` (when given).
    bool addWithPaintOffset(std::optional<Offset> offset, Offset position, HitTest hitTest);
    /// Runs `hitTest` in a child painted through `transform` (child → parent); the position is
    /// mapped through its inverse. A non-invertible transform hits nothing.
    bool addWithPaintTransform(std::optional<Matrix4> transform, Offset position, HitTest hitTest);

    void pushOffset(Offset offset);
    void pushTransform(const Matrix4& parentToChild);
    void popTransform();
    const Matrix4& currentTransform() const;

private:
    std::vector<HitTestEntry> path_;
    std::vector<Matrix4> transforms_;
};

} // namespace toolkit
