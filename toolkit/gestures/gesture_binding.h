#pragma once

// The pointer dispatcher. On a down (and for hover and scroll events) it hit-tests the render
// tree from the root and, for a down, remembers the path of hit targets for that pointer; the
// pointer's later events go to the same path. After the path, the pointer router delivers the
// event to the recognizers tracking it, and the arena is closed on down and swept on up.
// Mouse events also update the mouse tracker (enter/exit and the cursor).

#include "toolkit/gestures/gesture_arena.h"
#include "toolkit/gestures/mouse_tracker.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/gestures/pointer_router.h"
#include "toolkit/rendering/hit_test.h"

#include <functional>
#include <map>
#include <vector>

namespace toolkit {

class RenderBox;

/// A render object that wants the pointer events of a hit. It unregisters itself from the
/// binding when destroyed, so remembered paths never hold a dead target.
class HitTestTarget {
public:
    virtual ~HitTestTarget();
    /// `event` is in root coordinates with localPosition set for this target.
    virtual void handleEvent(const PointerEvent& event, const HitTestEntry& entry) = 0;
};

/// Lets several handlers bid for one scroll signal; the first to register handles it.
class PointerSignalResolver {
public:
    void registerHandler(const PointerEvent& event, std::function<void(const PointerEvent&)> fn);
    void resolve(const PointerEvent& event);

private:
    std::function<void(const PointerEvent&)> first_;
    bool registered_ = false;
};

class GestureBinding {
public:
    using HitTestRoot = std::function<void(HitTestResult&, Offset)>;

    /// Becomes the current binding (a host makes one). While it dispatches an event it is the
    /// current one, so recognizers join its arena even when several hosts are alive.
    GestureBinding();
    ~GestureBinding();
    GestureBinding(const GestureBinding&) = delete;
    GestureBinding& operator=(const GestureBinding&) = delete;

    /// The current binding; a process-wide default one when no host made one.
    static GestureBinding& instance();
    /// The current binding, or null when none was made.
    static GestureBinding* maybeInstance();
    /// Whether `binding` is still alive.
    static bool isLive(const GestureBinding* binding);
    /// Calls `fn` on every live binding (destructors of targets and recognizers use this).
    static void forEachLive(const std::function<void(GestureBinding&)>& fn);

    /// What the dispatcher hit-tests: a function, or a root box (position in its coordinates).
    void setHitTestRoot(HitTestRoot root) { hitTestRoot_ = std::move(root); }
    void setRootBox(RenderBox* root);

    /// Dispatches one event from the host (root coordinates).
    void handlePointerEvent(const PointerEvent& event);
    /// Re-evaluates hover state and cursors at the last mouse positions (after a frame).
    void updateMouseTracking();

    GestureArenaManager& arena() { return arena_; }
    PointerRouter& pointerRouter() { return router_; }
    PointerSignalResolver& pointerSignalResolver() { return signalResolver_; }
    MouseTracker& mouseTracker() { return mouseTracker_; }

    /// Drops `target` from every remembered path (called by HitTestTarget's destructor).
    void forgetTarget(HitTestTarget* target);

private:
    struct PathEntry {
        HitTestTarget* target;
        HitTestEntry entry;
    };
    using Path = std::vector<PathEntry>;

    void hitTest(HitTestResult& result, Offset position);
    static Path targetsOf(const HitTestResult& result);
    void dispatch(const PointerEvent& event, Path path);
    void handleOwnEvent(const PointerEvent& event);

    HitTestRoot hitTestRoot_;
    std::map<int, Path> paths_;
    std::vector<Path*> dispatching_;
    GestureArenaManager arena_;
    PointerRouter router_;
    PointerSignalResolver signalResolver_;
    MouseTracker mouseTracker_;
};

} // namespace toolkit
