#include "toolkit/widgets/build_owner.h"

#include "toolkit/widgets/element.h"

#include <algorithm>
#include <functional>

namespace toolkit {

BuildOwner::BuildOwner(std::function<void()> onBuildScheduled) : onBuildScheduled_(std::move(onBuildScheduled)) {}

BuildOwner::~BuildOwner() { finalizeTree(); }

void BuildOwner::scheduleBuildFor(Element& element) {
    if (element.inDirtyList_) return;
    if (!building_ && dirty_.empty() && onBuildScheduled_) onBuildScheduled_();
    // A list kept in depth order stays so when the newcomer is no shallower than the last entry
    // (the dependents a build marks are deeper), so only an out-of-order newcomer asks for a sort.
    if (dirty_.empty() || !dirty_.back() || element.depth() < dirty_.back()->depth()) dirtyNeedsSort_ = true;
    dirty_.push_back(&element);
    element.inDirtyList_ = true;
}

void BuildOwner::buildScope() {
    buildScope([] {});
}

void BuildOwner::buildScope(base::FunctionRef<void()> callback) {
    bool wasBuilding = building_;
    building_ = true;
    callback();
    auto byDepth = [](const Element* a, const Element* b) {
        if (!a || !b) return a != nullptr && b == nullptr;
        return a->depth() < b->depth();
    };
    for (size_t i = 0; i < dirty_.size(); ++i) {
        if (dirtyNeedsSort_) {
            // Newly dirtied elements join the part not yet built.
            std::stable_sort(dirty_.begin() + static_cast<std::ptrdiff_t>(i), dirty_.end(), byDepth);
            dirtyNeedsSort_ = false;
        }
        Element* element = dirty_[i];
        if (!element || !element->dirty()) continue;
        element->rebuild();
        ++rebuildCount_;
    }
    for (Element* element : dirty_) {
        if (element) element->inDirtyList_ = false;
    }
    dirty_.clear();
    dirtyNeedsSort_ = false;
    building_ = wasBuilding;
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
    auto it = std::find(dirty_.begin(), dirty_.end(), &element);
    if (it == dirty_.end()) return;
    if (building_) {
        *it = nullptr;
    } else {
        dirty_.erase(it);
    }
}

} // namespace toolkit
