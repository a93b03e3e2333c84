/*
 * Routes pointer events from the host to hit-tested targets, then to the pointer router, the arena
 * and the scroll signal resolver. A down stores its hit path in paths_, which moves reuse and an
 * up or cancel removes, so a drag keeps reporting to the targets it started on. A shared list of
 * live bindings and a current pointer let code without a binding at hand find one. Destroyed
 * targets are withdrawn from stored paths and from paths being dispatched, including when a
 * handler destroys one mid-event.
 */
#include "toolkit/gestures/gesture_binding.h"

#include "toolkit/rendering/render_box.h"

#include <algorithm>
#include <array>

namespace toolkit {

namespace {

GestureBinding* gCurrent = nullptr;

std::vector<GestureBinding*>& liveBindings() {
    static std::vector<GestureBinding*> live;
    return live;
}

// Makes a binding current for the length of one dispatch.
class CurrentScope {
public:
    explicit CurrentScope(GestureBinding* binding) : previous_(gCurrent) { gCurrent = binding; }
    // If the previous binding was destroyed during the dispatch, gCurrent stays as it is rather
    // than going back to a dead pointer.
    ~CurrentScope() { gCurrent = GestureBinding::isLive(previous_) ? previous_ : gCurrent; }

private:
    GestureBinding* previous_;
};

bool isMouseLike(const PointerEvent& e) {
    return e.deviceKind == PointerDeviceKind::mouse || e.deviceKind == PointerDeviceKind::trackpad;
}

} // namespace

HitTestTarget::~HitTestTarget() {
    GestureBinding::forEachLive([this](GestureBinding& b) { b.forgetTarget(this); });
}

void PointerSignalResolver::registerHandler(const PointerEvent& event, std::function<void(const PointerEvent&)> fn) {
    if (registered_) return;
    first_ = std::move(fn);
    registered_ = true;
}

void PointerSignalResolver::resolve(const PointerEvent& event) {
    if (!registered_) return;
    // The slot is emptied before the call, so a handler registered from inside fn is kept for the
    // next resolve.
    auto fn = std::move(first_);
    first_ = nullptr;
    registered_ = false;
    fn(event);
}

GestureBinding::GestureBinding() {
    liveBindings().push_back(this);
    gCurrent = this;
}

GestureBinding::~GestureBinding() {
    auto& live = liveBindings();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // Falls back to the most recently created binding still alive. With A, B and C made in that
    // order, destroying the current C makes B current.
    if (gCurrent == this) gCurrent = live.empty() ? nullptr : live.back();
}

bool GestureBinding::isLive(const GestureBinding* binding) {
    if (!binding) return false;
    const auto& live = liveBindings();
    return std::find(live.begin(), live.end(), binding) != live.end();
}

void GestureBinding::forEachLive(const std::function<void(GestureBinding&)>& fn) {
    // Called as each hit-test target and mouse region is destroyed: the bindings are few, so the
    // copy (fn may end a binding) stays on the stack unless there are many.
    const auto& live = liveBindings();
    constexpr std::size_t kOnStack = 8;
    if (live.size() <= kOnStack) {
        std::array<GestureBinding*, kOnStack> copy{};
        const std::size_t count = live.size();
        std::copy(live.begin(), live.end(), copy.begin());
        // Each pointer is checked again because an earlier fn may have destroyed that binding.
        for (std::size_t i = 0; i < count; ++i)
            if (isLive(copy[i])) fn(*copy[i]);
        return;
    }
    std::vector<GestureBinding*> copy = live;
    for (GestureBinding* b : copy)
        if (isLive(b)) fn(*b);
}

GestureBinding& GestureBinding::instance() {
    if (gCurrent) return *gCurrent;
    // The constructor makes the fallback current, so later calls normally return it at the check
    // above.
    static GestureBinding* fallback = new GestureBinding(); // lives for the process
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
    CurrentScope current(this);
    switch (event.kind) {
    case PointerEventKind::down:
    case PointerEventKind::hover:
    case PointerEventKind::scroll: {
        HitTestResult result;
        hitTest(result, event.position);
        Path path = targetsOf(result);
        // paths_ keeps its own copy: a destroyed target is erased from this one but only nulled in
        // the path being dispatched.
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
        // The path was copied above, so the up or cancel still reaches its targets after the entry
        // is gone.
        if (event.kind != PointerEventKind::move && it != paths_.end()) paths_.erase(it);
        // The fresh hit test only feeds the mouse tracker; the event itself still goes to the path
        // from the down.
        if (isMouseLike(event) && event.kind != PointerEventKind::cancel) {
            HitTestResult result;
            hitTest(result, event.position);
            mouseTracker_.updateWithEvent(event, result);
        }
        dispatch(event, std::move(path));
        break;
    }
    case PointerEventKind::exit: mouseTracker_.removeDevice(event); return;
    case PointerEventKind::enter: return;
    }
    handleOwnEvent(event);
}

void GestureBinding::dispatch(const PointerEvent& event, Path path) {
    dispatching_.push_back(&path);
    for (size_t i = 0; i < path.size(); ++i) {
        PathEntry& e = path[i];
        if (!e.target) continue; // destroyed by an earlier handler of this event
        e.target->handleEvent(event.transformed(e.entry.transform), e.entry);
    }
    dispatching_.pop_back();
}

void GestureBinding::handleOwnEvent(const PointerEvent& event) {
    // Recognizers see the event through the router before the arena closes or sweeps, so their
    // votes on a down or up count in that decision.
    router_.route(event);
    switch (event.kind) {
    case PointerEventKind::down: arena_.close(event.pointer); break;
    case PointerEventKind::up: arena_.sweep(event.pointer); break;
    case PointerEventKind::scroll: signalResolver_.resolve(event); break;
    default: break;
    }
}

void GestureBinding::updateMouseTracking() {
    CurrentScope current(this);
    for (const PointerEvent& last : mouseTracker_.lastEvents()) {
        HitTestResult result;
        hitTest(result, last.position);
        PointerEvent hover = last;
        // The last event is replayed as a hover to the tracker alone, and no target receives it.
        hover.kind = PointerEventKind::hover;
        mouseTracker_.updateWithEvent(hover, result);
    }
}

void GestureBinding::forgetTarget(HitTestTarget* target) {
    for (auto& [pointer, path] : paths_)
        path.erase(
            std::remove_if(path.begin(), path.end(), [target](const PathEntry& e) { return e.target == target; }),
            path.end());
    // Running dispatches walk these by index, so entries are nulled instead of erased; erasing
    // would shift the next target and skip it.
    for (Path* path : dispatching_)
        for (PathEntry& e : *path)
            if (e.target == target) e.target = nullptr;
}

} // namespace toolkit
