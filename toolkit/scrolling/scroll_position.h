#pragma once

// A scroll position: the offset of one scrollable, its extents and viewport size (set by the
// viewport during layout), its physics and its current activity. Drags move it through the
// physics, a release runs the physics' ballistic simulation, animateTo runs a curve, and a
// wheel moves it at once. Listeners hear every change of `pixels`; the notification sink (the
// Scrollable) turns starts, updates, overscrolls and ends into scroll notifications.
//
// Nested scroll views on one axis chain: what a drag, a wheel or a fling cannot move this
// position by (it is at its edge, or it does not scroll) goes on to the enclosing position
// that `enclosingPosition` names.

#include "base/notifier.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/scrolling/scroll_physics.h"

#include <functional>
#include <memory>
#include <optional>

namespace toolkit {

class AnimationController;
class ViewportNotification;
class TickerProvider;

class ScrollPosition : public base::ChangeNotifier, public std::enable_shared_from_this<ScrollPosition> {
public:
    ScrollPosition(ScrollPhysicsPtr physics, Axis axis, double initialPixels = 0, TickerProvider* vsync = nullptr);
    ~ScrollPosition() override;

    double pixels() const { return pixels_; }
    double minScrollExtent() const { return minScrollExtent_; }
    double maxScrollExtent() const { return maxScrollExtent_; }
    double viewportDimension() const { return viewportDimension_; }
    bool hasContentDimensions() const { return hasContentDimensions_; }
    Axis axis() const { return axis_; }
    ScrollMetrics metrics() const;
    const ScrollPhysicsPtr& physics() const { return physics_; }
    void setPhysics(ScrollPhysicsPtr physics) { physics_ = std::move(physics); }
    ScrollDirection userScrollDirection() const { return userScrollDirection_; }
    ScrollActivityKind activity() const { return activity_; }
    bool isScrolling() const { return activity_ != ScrollActivityKind::idle; }
    /// Follows `isScrolling`: raised when any activity (a drag, a fling, an animation) begins on
    /// an idle position and lowered when it goes idle; a jump leaves it down.
    base::ValueListenable<bool>& isScrollingNotifier() { return isScrollingNotifier_; }

    /// Moves to `value` through the physics' boundary conditions and notifies; returns the
    /// refused overscroll (0 when the whole move was taken).
    double setPixels(double value);
    /// Changes the offset without notifying (layout corrections).
    void correctPixels(double value) { pixels_ = value; }
    void correctBy(double delta) { pixels_ += delta; }

    /// Stops any activity and moves to `value` at once (start, update and end notifications).
    void jumpTo(double value);
    /// Runs to `value` over `duration` along `curve`; `onDone` runs when it arrives or is stopped.
    void animateTo(double value, Duration duration, Curve curve = Curves::ease, std::function<void()> onDone = {});
    /// Applies a wheel or trackpad scroll of `delta` (logical pixels, offset direction) at once,
    /// kept within the extents; the part beyond them goes on to the enclosing position.
    void pointerScroll(double delta);
    /// Whether a user scroll of `delta` (offset direction) would move this position itself.
    bool canScrollBy(double delta) const;

    // Drags (offsets are content movement: positive moves the content down or right). A
    // position that refuses user scrolling takes no part itself but passes the drag on.
    void beginDrag();
    /// Moves by `delta`; what the physics refuse goes on to the enclosing position's drag.
    void updateDrag(double delta);
    /// Ends a drag; `velocity` is the pointer's (content movement, pixels per second). A fling
    /// this position cannot take (it rests on the edge it is thrown at) goes outwards.
    void endDrag(double velocity);
    void cancelDrag() { endDrag(0); }

    /// Starts the physics' ballistic motion at `velocity` (offset direction), or goes idle.
    /// Returns the velocity left unused: all of it when this position rests on the edge the
    /// motion heads for, else 0.
    double goBallistic(double velocity);
    void goIdle();

    // Called by the viewport during layout.
    /// Returns true when the dimension changed.
    virtual bool applyViewportDimension(double viewportDimension);
    /// Returns true when the extents changed. Out-of-range offsets settle after the frame.
    bool applyContentDimensions(double minScrollExtent, double maxScrollExtent);

    /// Where notifications go (the Scrollable dispatches them from its element).
    std::function<void(const ViewportNotification&)> notificationSink;
    /// Page views: a page's share of the viewport, seen by page physics.
    double viewportFraction = 1;
    /// The nearest enclosing position on the same axis, which takes what this one cannot (set
    /// by the Scrollable; looked up when needed, so it follows the tree).
    std::function<std::shared_ptr<ScrollPosition>()> enclosingPosition;

    /// Stops activities; the position must not be used afterwards.
    void disposePosition();

private:
    void beginActivity(ScrollActivityKind kind);
    void setActivity(ScrollActivityKind kind);
    void runSimulation(std::shared_ptr<Simulation> simulation, ScrollActivityKind kind, double velocity);
    void setUserScrollDirection(ScrollDirection direction);
    void send(ViewportNotification&& notification);
    void notifyStart();
    void notifyUpdate(double delta);
    void notifyOverscroll(double overscroll, double velocity);
    void notifyEnd();
    void notifyMetricsAfterFrame();
    void stopController();
    void settleOnEdge();
    std::shared_ptr<ScrollPosition> enclosing() const;
    /// Passes a drag movement this position could not take to the enclosing position.
    void passDrag(double delta);
    /// Hands a fling's unused velocity (offset direction) to the enclosing positions.
    void passBallistic(double velocity);

    ScrollPhysicsPtr physics_;
    Axis axis_;
    TickerProvider* vsync_;
    double pixels_ = 0;
    double minScrollExtent_ = 0;
    double maxScrollExtent_ = 0;
    double viewportDimension_ = 0;
    bool hasContentDimensions_ = false;
    bool hasViewportDimension_ = false;
    bool settlePending_ = false;
    bool metricsPending_ = false;
    ScrollDirection userScrollDirection_ = ScrollDirection::idle;
    ScrollActivityKind activity_ = ScrollActivityKind::idle;
    base::ValueNotifier<bool> isScrollingNotifier_{false};
    double activityVelocity_ = 0;
    std::shared_ptr<AnimationController> controller_;
    std::function<void()> onAnimationDone_;
    std::weak_ptr<ScrollPosition> dragOuter_; ///< the enclosing position this drag moves too
    bool passingDrag_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using ScrollPositionPtr = std::shared_ptr<ScrollPosition>;

/// Keeps a viewport render object subscribed to its scroll position while it is attached:
/// `onChange` runs on every move (relayout or repaint).
class ViewportPositionListener {
public:
    ViewportPositionListener(ScrollPositionPtr position, std::function<void()> onChange)
        : position_(std::move(position)), onChange_(std::move(onChange)) {}
    ~ViewportPositionListener() { stop(); }
    ViewportPositionListener(const ViewportPositionListener&) = delete;
    ViewportPositionListener& operator=(const ViewportPositionListener&) = delete;

    const ScrollPositionPtr& position() const { return position_; }
    explicit operator bool() const { return position_ != nullptr; }
    ScrollPosition* operator->() const { return position_.get(); }
    /// Switches to `position` (listening again when `attached`); false when it is the same.
    bool set(ScrollPositionPtr position, bool attached);
    void start();
    void stop();

private:
    ScrollPositionPtr position_;
    std::function<void()> onChange_;
    base::ListenerId listener_ = 0;
};

} // namespace toolkit
