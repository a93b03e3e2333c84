#pragma once

// The build owner keeps the dirty elements of one element tree and rebuilds them in depth
// order (parents first) in buildScope; elements removed during a frame wait in its inactive
// list (a global key may bring them back) and are unmounted by finalizeTree at frame end.
//
// The dirty list is kept ordered as it grows, by depth and then by when an element was listed:
// an element dirtied while others build takes its place among those not yet built in a number
// of steps that grows with the logarithm of the list, so a build that dirties thousands of
// shallower elements one by one costs no more than listing them.
//
// An element dirtied again in the scope that already built it is built again in that scope when
// it is deeper than the element building (it comes after it in the list); otherwise it waits,
// listed, for the next scope, and the owner asks for one: a build that dirties itself or an
// ancestor cannot loop, and nothing dirtied is left unbuilt.

#include "base/function_ref.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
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
    /// including elements dirtied while building; those it leaves for the next scope stay listed.
    void buildScope(base::FunctionRef<void()> callback);
    void buildScope();
    /// Unmounts the elements still inactive at the end of the frame.
    void finalizeTree();

    /// Adds a check that reads the laid-out tree (what lies in view) after each frame's layout,
    /// before its paint. A check may change state: the frame builds and lays out what it dirtied
    /// before painting. The handle removes it.
    std::uint64_t addLayoutCheck(std::function<void()> check);
    void removeLayoutCheck(std::uint64_t id);
    bool hasLayoutChecks() const { return !layoutChecks_.empty(); }
    /// Runs each check once, in the order they were added; one removed by another is skipped.
    void runLayoutChecks();

    bool hasDirtyElements() const { return !dirty_.empty(); }
    bool building() const { return building_; }
    /// Rebuilds run by buildScope since creation (for tests that check what rebuilt).
    int rebuildCount() const { return rebuildCount_; }
    /// Comparisons of two listed elements made to keep the dirty list in order since creation
    /// (for tests that bound the work of a build).
    std::size_t orderingSteps() const { return orderingSteps_; }

private:
    friend class Element;

    void addInactive(std::unique_ptr<Element> element);
    /// Takes `element` back out of the inactive list (null when it is not there).
    std::unique_ptr<Element> takeInactive(Element& element);
    void forgetDirty(Element& element);

    /// A listed element, by the scope that is to build it, then the depth and order it was
    /// listed at.
    struct Listed {
        std::uint64_t scope;
        int depth;
        std::uint64_t order;
        Element* element;
    };
    struct ListedOrder {
        std::size_t* steps;
        bool operator()(const Listed& a, const Listed& b) const {
            ++*steps;
            if (a.scope != b.scope) return a.scope < b.scope;
            return a.depth != b.depth ? a.depth < b.depth : a.order < b.order;
        }
    };

    std::function<void()> onBuildScheduled_;
    std::size_t orderingSteps_ = 0;
    std::set<Listed, ListedOrder> dirty_{ListedOrder{&orderingSteps_}};
    std::vector<std::unique_ptr<Element>> inactive_;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> layoutChecks_; // by handle, ascending
    std::uint64_t nextLayoutCheck_ = 1;
    std::uint64_t nextOrder_ = 1;
    std::uint64_t scope_ = 0; // the outermost build scope running, or the last one
    int buildingDepth_ = -1;  // the depth of the element rebuilding, -1 between rebuilds
    bool building_ = false;
    int rebuildCount_ = 0;
};

} // namespace toolkit
