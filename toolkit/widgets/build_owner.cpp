#include "toolkit/widgets/build_owner.h"

#include "toolkit/widgets/element.h"

#include <algorithm>
#include <functional>

namespace toolkit {

BuildOwner::BuildOwner(std::function<void()> onBuildScheduled) : onBuildScheduled_(std::move(onBuildScheduled)) {}

BuildOwner::~BuildOwner() { finalizeTree(); }

void BuildOwner::scheduleBuildFor(Element& element) {
    if (element.inDirtyList_) return;
    if (dirty_.empty() && onBuildScheduled_ && !building_) onBuildScheduled_();
    // Listed outside a scope, or again in the scope that built it without coming after the element
    // building (itself, an ancestor, an earlier one): the next scope builds it.
    // Not listed, the element's scope is the one that last took it from the list.
    bool builtAlready = building_ && element.buildScope_ == scope_;
    bool now = building_ && (!builtAlready || element.depth() > buildingDepth_);
    element.buildScope_ = now ? scope_ : scope_ + 1;
    element.dirtyDepth_ = element.depth();
    element.dirtyOrder_ = nextOrder_++;
    // Most newcomers are the deepest yet (the dependents a build marks): placed at the end.
    dirty_.insert(dirty_.end(), Listed{element.buildScope_, element.dirtyDepth_, element.dirtyOrder_, &element});
    element.inDirtyList_ = true;
}

std::uint64_t BuildOwner::addLayoutCheck(std::function<void()> check) {
    const std::uint64_t id = nextLayoutCheck_++;
    layoutChecks_.emplace_back(id, std::move(check));
    return id;
}

void BuildOwner::removeLayoutCheck(std::uint64_t id) {
    auto at = std::lower_bound(layoutChecks_.begin(), layoutChecks_.end(), id,
                               [](const auto& entry, std::uint64_t wanted) { return entry.first < wanted; });
    if (at != layoutChecks_.end() && at->first == id) layoutChecks_.erase(at);
}

void BuildOwner::runLayoutChecks() {
    // By handle, so that a check may add or remove checks: those added wait for the next frame.
    const std::uint64_t end = nextLayoutCheck_;
    for (std::uint64_t last = 0;;) {
        auto next = std::upper_bound(layoutChecks_.begin(), layoutChecks_.end(), last,
                                     [](std::uint64_t after, const auto& entry) { return after < entry.first; });
        if (next == layoutChecks_.end() || next->first >= end) return;
        last = next->first;
        std::function<void()> check = next->second; // the check may remove itself
        check();
    }
}

void BuildOwner::buildScope() {
    buildScope([] {});
}

void BuildOwner::buildScope(base::FunctionRef<void()> callback) {
    bool wasBuilding = building_;
    int outerDepth = buildingDepth_;
    if (!wasBuilding) ++scope_;
    building_ = true;
    callback();
    // Elements dirtied while building join the part not yet built, in their place; those left for
    // the next scope sort after all of it.
    while (!dirty_.empty() && dirty_.begin()->scope <= scope_) {
        Element* element = dirty_.begin()->element;
        dirty_.erase(dirty_.begin());
        element->inDirtyList_ = false;
        element->buildScope_ = scope_;
        if (!element->dirty()) continue;
        buildingDepth_ = element->depth();
        element->rebuild();
        buildingDepth_ = outerDepth;
        ++rebuildCount_;
    }
    building_ = wasBuilding;
    if (!wasBuilding && !dirty_.empty() && onBuildScheduled_) onBuildScheduled_();
}

void BuildOwner::finalizeTree() {
    while (!inactive_.empty()) {
        auto elements = std::move(inactive_);
        inactive_.clear();
        for (auto& element : elements) element->unmountRecursively(Element::Deactivate::no);
    }
}

void BuildOwner::addInactive(std::unique_ptr<Element> element) { inactive_.push_back(std::move(element)); }

std::unique_ptr<Element> BuildOwner::takeInactive(Element& element) {
    for (auto it = inactive_.begin(); it != inactive_.end(); ++it) {
        if (it->get() != &element) continue;
        std::unique_ptr<Element> owned = std::move(*it);
        inactive_.erase(it);
        return owned;
    }
    return nullptr;
}

void BuildOwner::forgetDirty(Element& element) {
    if (!element.inDirtyList_) return;
    element.inDirtyList_ = false;
    dirty_.erase(Listed{element.buildScope_, element.dirtyDepth_, element.dirtyOrder_, &element});
}

} // namespace toolkit
