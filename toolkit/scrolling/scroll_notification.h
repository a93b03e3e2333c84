#pragma once

// Scroll notifications, sent by a Scrollable as its position moves: a start, updates with the
// moved distance, overscrolls where the physics refused a move, and an end.

#include "toolkit/gestures/drag.h"
#include "toolkit/scrolling/notification.h"
#include "toolkit/scrolling/scroll_metrics.h"

#include <memory>
#include <optional>

namespace toolkit {

class ScrollPosition;

/// What every notification from a scrollable carries.
class ViewportNotification : public Notification {
public:
    ViewportNotification(ScrollMetrics metrics, int depth) : metrics(metrics), depth(depth) {}
    ~ViewportNotification() override;
    ScrollMetrics metrics;
    /// The position that moved (for scrollbars that drive it back).
    std::weak_ptr<ScrollPosition> position;
    /// Scrollables passed on the way up (0: sent by the nearest one).
    mutable int depth = 0;

protected:
    bool visitAncestor(Element& ancestor) const override;
};

/// A change of a scrollable's offset or activity.
class ScrollNotification : public ViewportNotification {
public:
    using ViewportNotification::ViewportNotification;
    ~ScrollNotification() override;
};

class ScrollStartNotification final : public ScrollNotification {
public:
    using ScrollNotification::ScrollNotification;
    std::optional<DragStartDetails> dragDetails;
};

class ScrollUpdateNotification final : public ScrollNotification {
public:
    ScrollUpdateNotification(ScrollMetrics metrics, int depth, double scrollDelta)
        : ScrollNotification(metrics, depth), scrollDelta(scrollDelta) {}
    double scrollDelta = 0; ///< logical pixels moved since the last update
};

class OverscrollNotification final : public ScrollNotification {
public:
    OverscrollNotification(ScrollMetrics metrics, int depth, double overscroll, double velocity)
        : ScrollNotification(metrics, depth), overscroll(overscroll), velocity(velocity) {}
    double overscroll = 0; ///< logical pixels the physics refused
    double velocity = 0;   ///< pixels per second of a ballistic motion (0 for drags)
};

class ScrollEndNotification final : public ScrollNotification {
public:
    using ScrollNotification::ScrollNotification;
};

/// Sent after a frame in which the content extents or the viewport size changed (scrollbars
/// size their thumb from it before anything scrolls).
class ScrollMetricsNotification final : public ViewportNotification {
public:
    using ViewportNotification::ViewportNotification;
};

class UserScrollNotification final : public ScrollNotification {
public:
    UserScrollNotification(ScrollMetrics metrics, int depth, ScrollDirection direction)
        : ScrollNotification(metrics, depth), direction(direction) {}
    ScrollDirection direction;
};

} // namespace toolkit
