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
    bool builtAlready = building_ && element.builtInScope_ == scope_;
    bool now = building_ && (!builtAlready || element.depth() > buildingDepth_);
    element.dirtyScope_ = now ? scope_ : scope_ + 1;
    element.dirtyDepth_ = element.depth();
    element.dirtyOrder_ = nextOrder_++;
    // Most newcomers are the deepest yet (the dependents a build marks): placed at the end.
    dirty_.insert(dirty_.end(), Listed{element.dirtyScope_, element.dirtyDepth_, element.dirtyOrder_, &element});
    element.inDirtyList_ = true;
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
        element->builtInScope_ = scope_;
        if (!element->dirty()) continue;
        buildingDepth_ = element->depth();
        element->rebuild();
        buildingDepth_ = outerDepth;
        ++rebuildCount_;
    }
    building_ = wasBuilding;
    if (!wasBuilding && !dirty_.empty() && onBuildScheduled_) onBuildScheduled_();
}

namespace {

void unmountSubtree(Element& element) {
    element.visitChildren([](Element& child) { unmountSubtree(child); });
    element.unmount();
}

} // namespace

void BuildOwner::finalizeTree() {
    while (!inactive_.empty()) {
        auto elements = std::move(inactive_);
        inactive_.clear();
        for (auto& element : elements) unmountSubtree(*element);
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
    dirty_.erase(Listed{element.dirtyScope_, element.dirtyDepth_, element.dirtyOrder_, &element});
}

} // namespace toolkit
