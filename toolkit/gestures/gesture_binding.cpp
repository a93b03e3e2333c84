#include "toolkit/gestures/gesture_binding.h"

#include "toolkit/rendering/render_box.h"

#include <algorithm>

namespace toolkit {

namespace {

GestureBinding* gCurrent = nullptr;

bool isMouseLike(const PointerEvent& e) {
    return e.deviceKind == PointerDeviceKind::mouse || e.deviceKind == PointerDeviceKind::trackpad;
}

} // namespace

HitTestTarget::~HitTestTarget() {
    if (GestureBinding* binding = GestureBinding::maybeInstance()) binding->forgetTarget(this);
}

void PointerSignalResolver::registerHandler(const PointerEvent& event,
                                            std::function<void(const PointerEvent&)> fn) {
    if (registered_) return;
    first_ = std::move(fn);
    registered_ = true;
}

void PointerSignalResolver::resolve(const PointerEvent& event) {
    if (!registered_) return;
    auto fn = std::move(first_);
    first_ = nullptr;
    registered_ = false;
    fn(event);
}

GestureBinding::GestureBinding() : previous_(gCurrent) { gCurrent = this; }

GestureBinding::~GestureBinding() {
    if (gCurrent == this) gCurrent = previous_;
}

GestureBinding& GestureBinding::instance() {
    if (gCurrent) return *gCurrent;
    static GestureBinding* fallback = new GestureBinding();  // lives for the process
    return *fallback;
}

GestureBinding* GestureBinding::maybeInstance() { return gCurrent; }

void GestureBinding::setRootBox(RenderBox* root) {
    if (!root) {
        hitTestRoot_ = nullptr;
        return;
    }
    hitTestRoot_ = [root](HitTestResult& result, Offset position) { root->hitTest(result, position); };
}

void GestureBinding::hitTest(HitTestResult& result, Offset position) {
    if (hitTestRoot_) hitTestRoot_(result, position);
}

GestureBinding::Path GestureBinding::targetsOf(const HitTestResult& result) {
    Path path;
    for (const HitTestEntry& entry : result.path()) {
        if (auto* target = dynamic_cast<HitTestTarget*>(entry.target)) path.push_back({target, entry});
    }
    return path;
}

void GestureBinding::handlePointerEvent(const PointerEvent& event) {
    switch (event.kind) {
    case PointerEventKind::down:
    case PointerEventKind::hover:
    case PointerEventKind::scroll: {
        HitTestResult result;
        hitTest(result, event.position);
        Path path = targetsOf(result);
        if (event.kind == PointerEventKind::down) paths_[event.pointer] = path;
        if (isMouseLike(event)) mouseTracker_.updateWithEvent(event, result);
        dispatch(event, std::move(path));
        break;
    }
    case PointerEventKind::move:
    case PointerEventKind::up:
    case PointerEventKind::cancel: {
        auto it = paths_.find(event.pointer);
        Path path = it == paths_.end() ? Path{} : it->second;
        if (event.kind != PointerEventKind::move && it != paths_.end()) paths_.erase(it);
        if (isMouseLike(event) && event.kind != PointerEventKind::cancel) {
            HitTestResult result;
            hitTest(result, event.position);
            mouseTracker_.updateWithEvent(event, result);
        }
        dispatch(event, std::move(path));
        break;
    }
    case PointerEventKind::exit:
        mouseTracker_.removeDevice(event);
        return;
    case PointerEventKind::enter:
        return;
    }
    handleOwnEvent(event);
}

void GestureBinding::dispatch(const PointerEvent& event, Path path) {
    dispatching_.push_back(&path);
    for (size_t i = 0; i < path.size(); ++i) {
        PathEntry& e = path[i];
        if (!e.target) continue;  // destroyed by an earlier handler of this event
        e.target->handleEvent(event.transformed(e.entry.transform), e.entry);
    }
    dispatching_.pop_back();
}

void GestureBinding::handleOwnEvent(const PointerEvent& event) {
    router_.route(event);
    switch (event.kind) {
    case PointerEventKind::down: arena_.close(event.pointer); break;
    case PointerEventKind::up: arena_.sweep(event.pointer); break;
    case PointerEventKind::scroll: signalResolver_.resolve(event); break;
    default: break;
    }
}

void GestureBinding::updateMouseTracking() {
    for (const PointerEvent& last : mouseTracker_.lastEvents()) {
        HitTestResult result;
        hitTest(result, last.position);
        PointerEvent hover = last;
        hover.kind = PointerEventKind::hover;
        mouseTracker_.updateWithEvent(hover, result);
    }
}

void GestureBinding::forgetTarget(HitTestTarget* target) {
    for (auto& [pointer, path] : paths_)
        path.erase(std::remove_if(path.begin(), path.end(), [target](const PathEntry& e) { return e.target == target; }),
                   path.end());
    for (Path* path : dispatching_)
        for (PathEntry& e : *path)
            if (e.target == target) e.target = nullptr;
}

} // namespace toolkit
