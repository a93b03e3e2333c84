#pragma once

// The build owner keeps the dirty elements of one element tree and rebuilds them in depth
// order (parents first) in buildScope; elements removed during a frame wait in its inactive
// list (a global key may bring them back) and are unmounted by finalizeTree at frame end.

#include "base/function_ref.h"

#include <functional>
#include <memory>
#include <vector>

namespace toolkit {

class Element;

class BuildOwner {
public:
    /// `onBuildScheduled` runs when the first element becomes dirty since the last build scope.
    explicit BuildOwner(std::function<void()> onBuildScheduled = {});
    BuildOwner(const BuildOwner&) = delete;
    BuildOwner& operator=(const BuildOwner&) = delete;
    ~BuildOwner();

    void setOnBuildScheduled(std::function<void()> callback) { onBuildScheduled_ = std::move(callback); }

    /// Adds `element` to the dirty list (it must be active).
    void scheduleBuildFor(Element& element);
    /// Runs `callback` (when given), then rebuilds every dirty element, shallowest first,
    /// including elements dirtied while building.
    void buildScope(base::FunctionRef<void()> callback);
    void buildScope();
    /// Unmounts the elements still inactive at the end of the frame.
    void finalizeTree();

    bool hasDirtyElements() const { return !dirty_.empty(); }
    bool building() const { return building_; }
    /// Rebuilds run by buildScope since creation (for tests that check what rebuilt).
    int rebuildCount() const { return rebuildCount_; }

private:
    friend class Element;

    void addInactive(std::unique_ptr<Element> element);
    /// Takes `element` back out of the inactive list (null when it is not there).
    std::unique_ptr<Element> takeInactive(Element& element);
    void forgetDirty(Element& element);

    std::function<void()> onBuildScheduled_;
    std::vector<Element*> dirty_;
    std::vector<std::unique_ptr<Element>> inactive_;
    bool dirtyNeedsSort_ = false;
    bool building_ = false;
    int rebuildCount_ = 0;
};

} // namespace toolkit
