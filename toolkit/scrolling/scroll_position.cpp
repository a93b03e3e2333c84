/*
 * Holds one scroll offset and moves it by jumps, wheel steps, drags, animations and flings,
 * reporting each movement to listeners and to the notification sink. One lazily made animation
 * controller drives both timed and ballistic motion, and activity_ says which source is in charge.
 * Apart from jumps and layout corrections, moves go through setPixels, where the physics may
 * refuse a part; what wheels, drags and flings leave unused is offered to the enclosing position.
 * Offsets grow towards the end, while drag deltas and drag velocities are content movement with
 * the opposite sign.
 */
#include "toolkit/scrolling/scroll_position.h"

#include "toolkit/animation/animation_controller.h"
#include "toolkit/scrolling/scroll_notification.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace toolkit {

// Null physics are replaced by clamping ones, because the methods below dereference physics_
// without a check.
ScrollPosition::ScrollPosition(ScrollPhysicsPtr physics, Axis axis, double initialPixels, TickerProvider* vsync)
    : physics_(physics ? std::move(physics) : ClampingScrollPhysics::make()), axis_(axis), vsync_(vsync),
      pixels_(initialPixels) {}

ScrollPosition::~ScrollPosition() { disposePosition(); }

// Also run by the destructor, so it must tolerate a second call. It sets the activity directly
// instead of calling goIdle, so no end notification is sent and a pending animation callback is
// not run.
void ScrollPosition::disposePosition() {
    if (controller_) {
        controller_->dispose();
        controller_.reset();
    }
    setActivity(ScrollActivityKind::idle);
    notificationSink = nullptr;
    enclosingPosition = nullptr;
    dragOuter_.reset();
    passingDrag_ = false;
}

ScrollMetrics ScrollPosition::metrics() const {
    return {.pixels = pixels_,
            .minScrollExtent = minScrollExtent_,
            .maxScrollExtent = maxScrollExtent_,
            .viewportDimension = viewportDimension_,
            .axis = axis_,
            .viewportFraction = viewportFraction};
}

// Returns the refused part. With clamping physics and a maximum of 1000, moving from 990 to 1030
// stores 1000, reports an update of 10 and an overscroll of 30, and returns 30. Unchanged,
// infinite and NaN values return 0 and report nothing.
double ScrollPosition::setPixels(double value) {
    if (value == pixels_ || !std::isfinite(value)) return 0;
    double overscroll = physics_->applyBoundaryConditions(metrics(), value);
    double old = pixels_;
    pixels_ = value - overscroll;
    if (pixels_ != old) {
        notifyListeners();
        notifyUpdate(pixels_ - old);
    }
    if (overscroll != 0) notifyOverscroll(overscroll, activityVelocity_);
    return overscroll;
}

void ScrollPosition::jumpTo(double value) {
    if (!std::isfinite(value)) return;
    // Comes before the equality check so that a jump to the current offset still stops a running
    // motion.
    goIdle();
    if (value == pixels_) return;
    double old = pixels_;
    // Written without asking the physics, so a jump may land out of range. Once the extents are
    // known, the zero-velocity release below lets the physics bring it back.
    pixels_ = value;
    notifyListeners();
    notifyStart();
    notifyUpdate(pixels_ - old);
    notifyEnd();
    if (hasContentDimensions_ && metrics().outOfRange()) goBallistic(0);
}

void ScrollPosition::setActivity(ScrollActivityKind kind) {
    activity_ = kind;
    isScrollingNotifier_.setValue(kind != ScrollActivityKind::idle);
}

void ScrollPosition::stopController() {
    if (controller_ && controller_->isAnimating()) controller_->stop();
}

// Switches the source of movement. A start is sent just when leaving idle, so a drag that takes
// over a fling continues the same scroll, without a second start.
void ScrollPosition::beginActivity(ScrollActivityKind kind) {
    bool wasIdle = activity_ == ScrollActivityKind::idle;
    stopController();
    if (onAnimationDone_ && activity_ == ScrollActivityKind::animate) {
        // Moved out and cleared before the call, so that a callback which re-enters this object
        // can't trigger itself again.
        auto done = std::move(onAnimationDone_);
        onAnimationDone_ = nullptr;
        done();
    }
    setActivity(kind);
    if (wasIdle) notifyStart();
}

void ScrollPosition::runSimulation(std::shared_ptr<Simulation> simulation, ScrollActivityKind kind, double velocity) {
    if (!controller_) {
        controller_ = AnimationController::unbounded(pixels_, vsync_);
        // The listener captures a raw this, and the weak token lets it detect that the position is
        // gone.
        std::weak_ptr<bool> alive = alive_;
        controller_->addListener([this, alive] {
            if (alive.expired() || !controller_) return;
            // A tick that arrives while a drag or idle state is in charge must not move the
            // offset.
            if (activity_ != ScrollActivityKind::ballistic && activity_ != ScrollActivityKind::animate) return;
            double overscroll = setPixels(controller_->value());
            bool finished = !controller_->isAnimating();
            if (overscroll != 0 && activity_ == ScrollActivityKind::ballistic && !finished) {
                // A fling that runs into an edge carries on in the scroll views around.
                double velocity = controller_->velocity();
                // The velocity is read before this call, because going idle stops the controller.
                goIdle();
                passBallistic(velocity);
                return;
            }
            if (overscroll != 0 || finished) {
                // An animation ends when its time is up or when the physics refuse part of a step.
                // The zero-velocity release then lets the physics settle the offset, for example
                // on a whole page, or go idle and send the end.
                if (activity_ == ScrollActivityKind::animate) {
                    auto done = std::move(onAnimationDone_);
                    onAnimationDone_ = nullptr;
                    if (done) done();
                    goBallistic(0);
                    return;
                }
                if (finished) settleOnEdge();
                goIdle();
            }
        });
    }
    // Set before the controller starts, since its listener ignores ticks in other activities.
    setActivity(kind);
    activityVelocity_ = velocity;
    controller_->animateWith(std::move(simulation));
}

void ScrollPosition::settleOnEdge() {
    // A spring that ends within its tolerance of an edge rests on the edge itself.
    double clamped = std::clamp(pixels_, minScrollExtent_, maxScrollExtent_);
    // Just offsets slightly outside are affected: with a tolerance of 0.001 and a maximum of 1000,
    // 1000.0005 becomes 1000, while 999.9995 stays.
    if (clamped != pixels_ && std::abs(clamped - pixels_) <= physics_->tolerance().distance) setPixels(clamped);
}

void ScrollPosition::animateTo(double value, Duration duration, Curve curve, std::function<void()> onDone) {
    if (!std::isfinite(value)) {
        if (onDone) onDone();
        return;
    }
    // Near targets and non-positive durations finish at once, with onDone called before returning.
    // This also keeps the curve below from dividing by zero seconds.
    if (std::abs(value - pixels_) < physics_->tolerance().distance || duration <= Duration{0}) {
        jumpTo(value);
        if (onDone) onDone();
        return;
    }
    beginActivity(ScrollActivityKind::animate);
    setUserScrollDirection(ScrollDirection::idle);
    // Stored after beginActivity, which completes the callback of an animation being replaced;
    // stored earlier, the new one would be called in its place.
    onAnimationDone_ = std::move(onDone);
    // A curve over [pixels, value] as a simulation, so one controller drives every activity.
    class CurveSimulation final : public Simulation {
    public:
        CurveSimulation(double from, double to, double seconds, Curve curve)
            : from_(from), to_(to), seconds_(seconds), curve_(curve) {}
        double x(double t) const override {
            // Time is capped at the duration, so late samples stay at the end of the curve.
            return from_ + (to_ - from_) * curve_.transform(std::min(t / seconds_, 1.0));
        }
        double dx(double t) const override {
            constexpr double h = 1e-3;
            // The slope comes from samples 1 ms either side. Near t = 0 the lower sample is held
            // at 0, and the divisor shrinks to match.
            return (x(t + h) - x(std::max(t - h, 0.0))) / (t + h - std::max(t - h, 0.0));
        }
        bool isDone(double t) const override { return t >= seconds_; }

    private:
        double from_, to_, seconds_;
        Curve curve_;
    };
    double seconds = std::chrono::duration<double>(duration).count();
    runSimulation(std::make_shared<CurveSimulation>(pixels_, value, seconds, curve), ScrollActivityKind::animate, 0);
}

// The delta is in offset direction. It asks whether there is any room that way, not whether the
// whole delta fits.
bool ScrollPosition::canScrollBy(double delta) const {
    if (delta == 0 || !std::isfinite(delta) || !physics_->shouldAcceptUserOffset(metrics())) return false;
    return delta > 0 ? pixels_ < maxScrollExtent_ : pixels_ > minScrollExtent_;
}

std::shared_ptr<ScrollPosition> ScrollPosition::enclosing() const {
    return enclosingPosition ? enclosingPosition() : nullptr;
}

void ScrollPosition::pointerScroll(double delta) {
    if (delta == 0 || !std::isfinite(delta)) return;
    double moved = 0;
    if (physics_->shouldAcceptUserOffset(metrics())) {
        // The bounds are widened to include the current offset. At 1050 with a maximum of 1000,
        // +30 moves nothing instead of snapping back, and -30 gives 1020.
        double target =
            std::clamp(pixels_ + delta, std::min(minScrollExtent_, pixels_), std::max(maxScrollExtent_, pixels_));
        if (target != pixels_) {
            double old = pixels_;
            // Ends any running motion first, so each wheel step is reported as a scroll of its
            // own, with a start and an end.
            goIdle();
            beginActivity(ScrollActivityKind::drag);
            setUserScrollDirection(delta > 0 ? ScrollDirection::reverse : ScrollDirection::forward);
            setPixels(target);
            goIdle();
            moved = pixels_ - old;
        }
    }
    // At 980 with a maximum of 1000, a step of 50 moves 20 and hands 30 to the enclosing position.
    // If the physics refuse user input, the whole step goes there.
    double rest = delta - moved;
    if (rest == 0) return;
    if (auto outer = enclosing()) outer->pointerScroll(rest);
}

void ScrollPosition::beginDrag() {
    beginActivity(ScrollActivityKind::drag);
    activityVelocity_ = 0;
}

// A positive delta lowers the offset. At 10 with a minimum of 0 and clamping physics, a delta of
// 30 asks for -20; setPixels returns -20, and the remaining 20 goes outwards with its sign
// restored.
void ScrollPosition::updateDrag(double delta) {
    if (delta == 0 || !std::isfinite(delta)) return;
    double rest = delta;
    if (physics_->shouldAcceptUserOffset(metrics())) {
        if (activity_ != ScrollActivityKind::drag) beginDrag();
        setUserScrollDirection(delta > 0 ? ScrollDirection::forward : ScrollDirection::reverse);
        // The refused overscroll, back in content movement.
        rest = -setPixels(pixels_ - physics_->applyPhysicsToUserOffset(metrics(), delta));
    }
    if (rest != 0) passDrag(rest);
}

// The first leftover fixes the receiving position for the rest of the drag. passingDrag_ tells
// "none chosen yet" from "chosen but gone"; in the second case leftovers are dropped instead of
// jumping to another scrollable mid-gesture.
void ScrollPosition::passDrag(double delta) {
    std::shared_ptr<ScrollPosition> outer = dragOuter_.lock();
    if (!outer) {
        if (passingDrag_) return; // the enclosing position went away mid-drag
        outer = enclosing();
        if (!outer) return;
        dragOuter_ = outer;
        passingDrag_ = true;
    }
    outer->updateDrag(delta);
}

void ScrollPosition::endDrag(double velocity) {
    // The hand-over state is taken and cleared before anything else runs, so a drag begun from a
    // callback starts afresh.
    std::shared_ptr<ScrollPosition> outer = dragOuter_.lock();
    dragOuter_.reset();
    bool passed = std::exchange(passingDrag_, false);
    double rest = std::isfinite(velocity) ? -velocity : 0; // offset direction
    if (activity_ == ScrollActivityKind::drag) rest = goBallistic(rest);
    if (outer) {
        // Called even when no velocity is left, because the outer position may be in its drag
        // activity and has to be released from it.
        outer->endDrag(-rest);
    } else if (!passed) {
        passBallistic(rest);
    }
}

// Walks outwards until a position uses the velocity. Positions that refuse user input are skipped,
// but one being dragged or animated stops the walk, so its motion is not disturbed.
void ScrollPosition::passBallistic(double velocity) {
    if (velocity == 0 || !std::isfinite(velocity)) return;
    std::shared_ptr<ScrollPosition> outer = enclosing();
    if (!outer || outer->activity() == ScrollActivityKind::drag || outer->activity() == ScrollActivityKind::animate) {
        return;
    }
    if (!outer->physics()->shouldAcceptUserOffset(outer->metrics())) {
        outer->passBallistic(velocity);
        return;
    }
    // goBallistic returns 0 once a simulation has started, which ends the recursion at the first
    // check.
    outer->passBallistic(outer->goBallistic(velocity));
}

// Returns the velocity this position could not use: non-zero just when the physics give no
// simulation and the offset is at the edge it was heading for. A release too slow to fling in
// mid-content returns 0, so it does not move an outer view.
double ScrollPosition::goBallistic(double velocity) {
    std::shared_ptr<Simulation> simulation =
        hasContentDimensions_ ? physics_->createBallisticSimulation(metrics(), velocity) : nullptr;
    if (!simulation) {
        goIdle();
        bool atEdge = velocity > 0 ? pixels_ >= maxScrollExtent_ : pixels_ <= minScrollExtent_;
        return hasContentDimensions_ && velocity != 0 && std::isfinite(velocity) && atEdge ? velocity : 0;
    }
    if (activity_ == ScrollActivityKind::idle) notifyStart();
    stopController();
    runSimulation(std::move(simulation), ScrollActivityKind::ballistic, velocity);
    return 0;
}

// The early return keeps the end notification to one per scroll. The state is already idle when
// the callback runs, and the callback also runs for an interrupted animation, so it signals that
// the animation ended, not that it arrived.
void ScrollPosition::goIdle() {
    if (activity_ == ScrollActivityKind::idle) return;
    stopController();
    setActivity(ScrollActivityKind::idle);
    activityVelocity_ = 0;
    setUserScrollDirection(ScrollDirection::idle);
    if (onAnimationDone_) {
        auto done = std::move(onAnimationDone_);
        onAnimationDone_ = nullptr;
        done();
    }
    notifyEnd();
}

bool ScrollPosition::applyViewportDimension(double viewportDimension) {
    hasViewportDimension_ = true;
    if (viewportDimension == viewportDimension_) return false;
    viewportDimension_ = viewportDimension;
    notifyMetricsAfterFrame();
    return true;
}

bool ScrollPosition::applyContentDimensions(double minScrollExtent, double maxScrollExtent) {
    bool first = !hasContentDimensions_;
    bool changed = first || minScrollExtent != minScrollExtent_ || maxScrollExtent != maxScrollExtent_;
    minScrollExtent_ = minScrollExtent;
    // Keeps the maximum at or above the minimum, which the std::clamp calls here require.
    maxScrollExtent_ = std::max(minScrollExtent, maxScrollExtent);
    hasContentDimensions_ = true;
    if (changed) notifyMetricsAfterFrame();
    // A moving position is left to its own activity; just an idle one left outside the new range
    // needs correcting.
    if (!changed || activity_ != ScrollActivityKind::idle || !metrics().outOfRange()) return changed;
    if (first) {
        // The initial offset is kept within the content the first layout found.
        pixels_ = std::clamp(pixels_, minScrollExtent_, maxScrollExtent_);
        return changed;
    }
    // The content shrank under an idle position: settle after this frame.
    if (!settlePending_) {
        if (SchedulerBinding* scheduler = SchedulerBinding::instance()) {
            // Allows one pending settle at a time, however many layouts happen before the callback
            // runs.
            settlePending_ = true;
            std::weak_ptr<bool> alive = alive_;
            scheduler->addPostFrameCallback([this, alive] {
                if (alive.expired()) return;
                settlePending_ = false;
                // Checked again because a drag or animation may have begun since the callback was
                // queued.
                if (activity_ == ScrollActivityKind::idle) goBallistic(0);
            });
            scheduler->scheduleFrame();
        }
    }
    return changed;
}

void ScrollPosition::send(ViewportNotification&& notification) {
    if (!notificationSink) return;
    // Weak, so a stored notification does not keep the position alive.
    notification.position = weak_from_this();
    notificationSink(notification);
}

void ScrollPosition::setUserScrollDirection(ScrollDirection direction) {
    // Sends changes only. goIdle resets the direction, so the next gesture reports its direction
    // again even if it is the same.
    if (direction == userScrollDirection_) return;
    userScrollDirection_ = direction;
    send(UserScrollNotification(metrics(), 0, direction));
}

void ScrollPosition::notifyStart() { send(ScrollStartNotification(metrics(), 0)); }

void ScrollPosition::notifyUpdate(double delta) { send(ScrollUpdateNotification(metrics(), 0, delta)); }

void ScrollPosition::notifyOverscroll(double overscroll, double velocity) {
    send(OverscrollNotification(metrics(), 0, overscroll, velocity));
}

void ScrollPosition::notifyMetricsAfterFrame() {
    SchedulerBinding* scheduler = SchedulerBinding::instance();
    if (metricsPending_ || !scheduler) return;
    // Several changes before the callback share one notification, and the metrics are read when it
    // runs, so it carries the latest values.
    metricsPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    scheduler->addPostFrameCallback([this, alive] {
        if (alive.expired()) return;
        metricsPending_ = false;
        send(ScrollMetricsNotification(metrics(), 0));
    });
}

void ScrollPosition::notifyEnd() { send(ScrollEndNotification(metrics(), 0)); }

bool ViewportPositionListener::set(ScrollPositionPtr position, bool attached) {
    if (position == position_) return false;
    // Must precede the assignment: the listener id belongs to the old position and has to be
    // removed there.
    stop();
    position_ = std::move(position);
    if (attached) start();
    return true;
}

void ViewportPositionListener::start() {
    // An id of 0 means not registered, so repeated starts add no second listener.
    if (position_ && listener_ == 0) listener_ = position_->addListener(onChange_);
}

void ViewportPositionListener::stop() {
    if (position_ && listener_ != 0) position_->removeListener(listener_);
    listener_ = 0;
}

} // namespace toolkit
