#pragma once

// Tracks which mouse regions each mouse device is over. After each mouse event (and after a
// frame, when regions may have moved) it sends enter/exit to the regions that changed and
// computes the device's cursor: the innermost region's cursor that is not `defer`, else
// `basic`. A changed cursor is reported through `onCursorChange` so the host can set it.

#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/gestures/pointer_event.h"

#include <functional>
#include <map>
#include <vector>

namespace toolkit {

class HitTestResult;

/// A region the tracker reports to; found in hit-test paths by casting the target.
class MouseTrackerAnnotation {
public:
    virtual ~MouseTrackerAnnotation();
    virtual MouseCursor cursor() const { return MouseCursor::defer; }
    virtual void handleEnter(const PointerEvent& event) {}
    virtual void handleExit(const PointerEvent& event) {}
};

class MouseTracker {
public:
    using CursorCallback = std::function<void(int device, MouseCursor cursor)>;

    void setOnCursorChange(CursorCallback fn) { onCursorChange_ = std::move(fn); }

    /// Updates `event`'s device with the regions in `result` (deepest first).
    void updateWithEvent(const PointerEvent& event, const HitTestResult& result);
    /// Sends exit to every region of the device and forgets it (the mouse left the window).
    void removeDevice(const PointerEvent& event);
    /// The last position of each device, for re-evaluation after a frame.
    std::vector<PointerEvent> lastEvents() const;

    MouseCursor cursorFor(int device) const;
    bool mouseIsConnected() const { return !devices_.empty(); }
    /// Drops a region being destroyed (no exit is sent).
    void forget(MouseTrackerAnnotation* annotation);

private:
    struct DeviceState {
        PointerEvent last;
        std::vector<MouseTrackerAnnotation*> annotations; // deepest first
        MouseCursor cursor = MouseCursor::basic;
    };

    void update(DeviceState& state, const PointerEvent& event, std::vector<MouseTrackerAnnotation*> annotations);

    std::map<int, DeviceState> devices_;
    std::vector<MouseTrackerAnnotation*> forgotten_; // destroyed during the current update
    int notifying_ = 0;                              // updates under way (regions to remember)
    CursorCallback onCursorChange_;
};

} // namespace toolkit
