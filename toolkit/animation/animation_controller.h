#pragma once

// AnimationController: a double that runs between lowerBound and upperBound (0..1 by default)
// on a ticker, forward or in reverse over `duration` (or `reverseDuration`), to a target,
// repeatedly, as a fling on a spring, or along any Simulation. Value listeners hear each frame;
// status listeners hear forward/reverse/completed/dismissed changes once each.

#include "toolkit/animation/animation.h"
#include "toolkit/animation/curves.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/animation/simulation.h"
#include "toolkit/animation/ticker.h"

#include <memory>
#include <optional>

namespace toolkit {

enum class AnimationDirection { forward, reverse };

class AnimationController : public AnimationWithListeners<double> {
public:
    /// Without `vsync` the controller makes a plain ticker on the current scheduler.
    explicit AnimationController(Duration duration = Duration{0}, TickerProvider* vsync = nullptr,
                                 double lowerBound = 0, double upperBound = 1,
                                 std::optional<double> value = std::nullopt);
    /// An unbounded controller (scroll positions, physics).
    static std::shared_ptr<AnimationController> unbounded(double value = 0, TickerProvider* vsync = nullptr);
    ~AnimationController() override;

    Duration duration{0};
    std::optional<Duration> reverseDuration;

    const double& value() const override { return value_; }
    /// Stops any run and jumps to `value` (clamped), notifying listeners.
    void setValue(double value);
    AnimationStatus status() const override { return status_; }
    double lowerBound() const { return lowerBound_; }
    double upperBound() const { return upperBound_; }
    /// Units per second of the current run (0 when idle).
    double velocity() const;
    bool isAnimating() const { return ticker_ && ticker_->isActive(); }
    /// Time into the current run.
    std::optional<Duration> lastElapsedDuration() const { return lastElapsed_; }

    void forward(std::optional<double> from = std::nullopt);
    void reverse(std::optional<double> from = std::nullopt);
    void animateTo(double target, std::optional<Duration> duration = std::nullopt, Curve curve = Curves::linear);
    void animateBack(double target, std::optional<Duration> duration = std::nullopt, Curve curve = Curves::linear);
    /// Runs min → max over `period` (default: duration) forever; with `reverse`, back and forth.
    void repeat(std::optional<double> min = std::nullopt, std::optional<double> max = std::nullopt,
                bool reverse = false, std::optional<Duration> period = std::nullopt);
    /// A critically damped spring towards the upper bound (velocity > 0) or lower bound.
    void fling(double velocity = 1, std::optional<SpringDescription> spring = std::nullopt);
    /// Drives the value by `simulation` until it is done (the status follows its direction).
    void animateWith(std::shared_ptr<Simulation> simulation);
    void stop(bool canceled = true);
    /// Jumps to the lower bound (dismissed).
    void reset() { setValue(lowerBound_); }

    /// Replaces the ticker with one from `vsync` (a widget's state moving to a new subtree).
    void resync(TickerProvider* vsync);
    /// Stops and releases the ticker; the controller must not be started again.
    void dispose();

private:
    void animateToInternal(double target, std::optional<Duration> duration, Curve curve);
    void startSimulation(std::shared_ptr<Simulation> simulation);
    void onTick(Duration elapsed);
    void checkStatusChanged();
    void makeTicker(TickerProvider* vsync);

    double lowerBound_;
    double upperBound_;
    double value_ = 0;
    AnimationStatus status_ = AnimationStatus::dismissed;
    AnimationStatus lastReportedStatus_ = AnimationStatus::dismissed;
    AnimationDirection direction_ = AnimationDirection::forward;
    std::shared_ptr<Simulation> simulation_;
    std::unique_ptr<Ticker> ticker_;
    std::optional<Duration> lastElapsed_;
};

} // namespace toolkit
