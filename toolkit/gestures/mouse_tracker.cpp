/*
 * Turns hit-test paths into enter and exit calls by comparing each device's new list of regions
 * with its stored one, then works out the device's cursor. Callbacks may destroy regions, and a
 * region's destructor calls back into the tracker to be dropped. The stored lists are purged at
 * once, while the local copies being walked are checked against a list of regions destroyed during
 * the update.
 */
#include "toolkit/gestures/mouse_tracker.h"

#include "toolkit/gestures/gesture_binding.h"
#include "toolkit/rendering/hit_test.h"
#include "toolkit/rendering/render_object.h"

#include <algorithm>

namespace toolkit {
namespace {

// Counts an update under way, so regions destroyed by its callbacks are remembered (and only then:
// outside one, nothing would ever clear the list).
class Notifying {
public:
    // A counter rather than a flag, so that an update started from inside a callback doesn't end
    // the outer one's bookkeeping when it finishes.
    explicit Notifying(int& depth) : depth_(depth) { ++depth_; }
    ~Notifying() { --depth_; }
    Notifying(const Notifying&) = delete;
    Notifying& operator=(const Notifying&) = delete;

private:
    int& depth_;
};

} // namespace

MouseTrackerAnnotation::~MouseTrackerAnnotation() {
    GestureBinding::forEachLive([this](GestureBinding& b) { b.mouseTracker().forget(this); });
}

void MouseTracker::updateWithEvent(const PointerEvent& event, const HitTestResult& result) {
    std::vector<MouseTrackerAnnotation*> found;
    for (const HitTestEntry& entry : result.path()) {
        auto* annotation = dynamic_cast<MouseTrackerAnnotation*>(entry.target);
        // Keeps the first, deepest occurrence, so a region that is in the path twice gets one
        // enter or exit.
        if (annotation && std::find(found.begin(), found.end(), annotation) == found.end()) found.push_back(annotation);
    }
    DeviceState& state = devices_[event.device];
    update(state, event, std::move(found));
}

void MouseTracker::update(DeviceState& state, const PointerEvent& event,
                          std::vector<MouseTrackerAnnotation*> annotations) {
    Notifying notifying(notifying_);
    forgotten_.clear();
    std::vector<MouseTrackerAnnotation*> previous = std::move(state.annotations);
    // Stored before any callback runs, so that a region destroyed by one is also removed from the
    // list the cursor is computed from.
    state.annotations = annotations;
    state.last = event;

    PointerEvent exitEvent = event;
    exitEvent.kind = PointerEventKind::exit;
    for (MouseTrackerAnnotation* old : previous) {
        // With old regions {A, B} and new ones {C, B}, A gets an exit, C gets an enter and B gets
        // neither.
        if (std::find(annotations.begin(), annotations.end(), old) != annotations.end()) continue;
        // A region destroyed by an earlier callback is forgotten from `state` but may still be in
        // this local copy; skip it.
        if (std::find(forgotten_.begin(), forgotten_.end(), old) != forgotten_.end()) continue;
        old->handleExit(exitEvent);
    }
    PointerEvent enterEvent = event;
    enterEvent.kind = PointerEventKind::enter;
    // Enter from the outermost region inwards.
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        if (std::find(previous.begin(), previous.end(), *it) != previous.end()) continue;
        if (std::find(forgotten_.begin(), forgotten_.end(), *it) != forgotten_.end()) continue;
        (*it)->handleEnter(enterEvent);
    }
    forgotten_.clear();

    MouseCursor cursor = MouseCursor::basic;
    // Looked up again because a callback may have removed the device, which would leave `state`
    // dangling.
    auto live = devices_.find(event.device);
    if (live == devices_.end()) return;
    // The list is deepest first, so cursors defer, click, text give click.
    for (MouseTrackerAnnotation* a : live->second.annotations) {
        MouseCursor c = a->cursor();
        if (c != MouseCursor::defer) {
            cursor = c;
            break;
        }
    }
    // A new device starts at basic, so resolving to basic on its first event reports nothing.
    if (cursor != live->second.cursor) {
        live->second.cursor = cursor;
        if (onCursorChange_) onCursorChange_(event.device, cursor);
    }
}

void MouseTracker::removeDevice(const PointerEvent& event) {
    auto it = devices_.find(event.device);
    if (it == devices_.end()) return;
    std::vector<MouseTrackerAnnotation*> previous = std::move(it->second.annotations);
    // Erased before the exits are sent, so callbacks already see the device as gone; the regions
    // live on in the local list.
    devices_.erase(it);
    PointerEvent exitEvent = event;
    exitEvent.kind = PointerEventKind::exit;
    Notifying notifying(notifying_);
    forgotten_.clear();
    for (MouseTrackerAnnotation* old : previous) {
        if (std::find(forgotten_.begin(), forgotten_.end(), old) != forgotten_.end()) continue;
        old->handleExit(exitEvent);
    }
    forgotten_.clear();
}

std::vector<PointerEvent> MouseTracker::lastEvents() const {
    std::vector<PointerEvent> events;
    for (const auto& [device, state] : devices_) events.push_back(state.last);
    return events;
}

MouseCursor MouseTracker::cursorFor(int device) const {
    auto it = devices_.find(device);
    return it == devices_.end() ? MouseCursor::basic : it->second.cursor;
}

void MouseTracker::forget(MouseTrackerAnnotation* annotation) {
    if (notifying_ > 0) forgotten_.push_back(annotation);
    for (auto& [device, state] : devices_) {
        auto& list = state.annotations;
        list.erase(std::remove(list.begin(), list.end(), annotation), list.end());
    }
}

} // namespace toolkit
