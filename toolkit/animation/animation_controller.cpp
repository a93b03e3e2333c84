/*
 * Drives a clamped double by sampling a Simulation on ticker callbacks. The run methods set
 * direction_, stop the run in progress and hand a simulation to startSimulation; onTick then
 * samples it at the elapsed time until it is done. A run takes its status from direction_, while
 * the constructor and setValue look at the bounds. In a tick or a jump, value listeners are told
 * before status listeners, and checkStatusChanged drops a status equal to the last one reported.
 */
#include "toolkit/animation/animation_controller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace toolkit {

namespace {

double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// begin → end over `duration` seconds along `curve`.
class InterpolationSimulation : public Simulation {
public:
    InterpolationSimulation(double begin, double end, double duration, Curve curve)
        : begin_(begin), end_(end), duration_(duration), curve_(std::move(curve)) {}
    double x(double t) const override {
        // duration_ is above zero here, because animateToInternal handles zero and negative
        // lengths without a simulation.
        double p = std::clamp(t / duration_, 0.0, 1.0);
        if (p == 0) return begin_;
        if (p == 1) return end_;
        return begin_ + (end_ - begin_) * curve_.transform(p);
    }
    double dx(double t) const override {
        double h = tolerance.time;
        return (x(t + h) - x(t - h)) / (2 * h);
    }
    bool isDone(double t) const override { return t >= duration_; }

private:
    double begin_, end_, duration_;
    Curve curve_;
};

// min → max every `period` seconds, or back and forth when `reverse`; never done.
class RepeatingSimulation : public Simulation {
public:
    RepeatingSimulation(double initial, double min, double max, bool reverse, double period)
        : min_(min), max_(max), reverse_(reverse), period_(period) {
        // Starts the cycle at the point that matches the current value: 0.25 in 0..1 with a 2 s
        // period gives 0.5 s. An empty range starts at 0, avoiding a division by zero.
        initialT_ = max > min ? (std::clamp(initial, min, max) - min) / (max - min) * period : 0;
    }
    double x(double t) const override {
        double total = t + initialT_;
        double cycles = total / period_;
        double p = cycles - std::floor(cycles);
        // Odd cycles run backwards: at a total of 2.5 s with a 2 s period, cycles is 1.25 and p is
        // 0.25, so 0..1 gives 0.75.
        bool backwards = reverse_ && (static_cast<long long>(std::floor(cycles)) % 2 == 1);
        return backwards ? max_ + (min_ - max_) * p : min_ + (max_ - min_) * p;
    }
    double dx(double t) const override { return (max_ - min_) / period_; }
    bool isDone(double) const override { return false; }

private:
    double min_, max_;
    bool reverse_;
    double period_;
    double initialT_ = 0;
};

} // namespace

AnimationController::AnimationController(Duration duration, TickerProvider* vsync, double lowerBound, double upperBound,
                                         std::optional<double> value)
    : duration(duration), lowerBound_(lowerBound), upperBound_(upperBound) {
    makeTicker(vsync);
    value_ = std::clamp(value.value_or(lowerBound_), lowerBound_, upperBound_);
    // The upper bound is tested first, so equal bounds start as completed; a value in between
    // counts as forward although nothing is running.
    if (value_ == upperBound_) status_ = AnimationStatus::completed;
    else if (value_ == lowerBound_) status_ = AnimationStatus::dismissed;
    else status_ = AnimationStatus::forward;
    // Taken as already reported, so the first notification is for a real change.
    lastReportedStatus_ = status_;
}

// The duration is zero, so a run to a target jumps there unless it is given a duration or the
// field is set later.
std::shared_ptr<AnimationController> AnimationController::unbounded(double value, TickerProvider* vsync) {
    double inf = std::numeric_limits<double>::infinity();
    return std::make_shared<AnimationController>(Duration{0}, vsync, -inf, inf, value);
}

AnimationController::~AnimationController() = default;

void AnimationController::makeTicker(TickerProvider* vsync) {
    TickerCallback cb = [this](Duration elapsed) { onTick(elapsed); };
    ticker_ = vsync ? vsync->createTicker(std::move(cb)) : std::make_unique<Ticker>(std::move(cb));
}

void AnimationController::resync(TickerProvider* vsync) {
    // The old ticker is moved out first because makeTicker overwrites ticker_, and the new one
    // still has to absorb it.
    std::unique_ptr<Ticker> old = std::move(ticker_);
    makeTicker(vsync);
    if (old) ticker_->absorbTicker(*old);
}

void AnimationController::dispose() {
    stop();
    ticker_.reset();
}

void AnimationController::setValue(double value) {
    // Ends the run first, or the next tick would overwrite the value.
    stop();
    value_ = std::clamp(value, lowerBound_, upperBound_);
    if (value_ == lowerBound_) status_ = AnimationStatus::dismissed;
    else if (value_ == upperBound_) status_ = AnimationStatus::completed;
    else status_ = direction_ == AnimationDirection::forward ? AnimationStatus::forward : AnimationStatus::reverse;
    notifyListeners();
    checkStatusChanged();
}

double AnimationController::velocity() const {
    if (!isAnimating() || !simulation_ || !lastElapsed_) return 0;
    return simulation_->dx(seconds(*lastElapsed_));
}

void AnimationController::forward(std::optional<double> from) {
    // Set before setValue, which derives the status of a value between the bounds from it;
    // otherwise forward(0.3) after a reverse run would first report reverse.
    direction_ = AnimationDirection::forward;
    if (from) setValue(*from);
    animateToInternal(upperBound_, std::nullopt, Curves::linear);
}

void AnimationController::reverse(std::optional<double> from) {
    direction_ = AnimationDirection::reverse;
    if (from) setValue(*from);
    animateToInternal(lowerBound_, std::nullopt, Curves::linear);
}

void AnimationController::animateTo(double target, std::optional<Duration> d, Curve curve) {
    direction_ = AnimationDirection::forward;
    animateToInternal(target, d, std::move(curve));
}

void AnimationController::animateBack(double target, std::optional<Duration> d, Curve curve) {
    direction_ = AnimationDirection::reverse;
    animateToInternal(target, d, std::move(curve));
}

void AnimationController::animateToInternal(double target, std::optional<Duration> d, Curve curve) {
    Duration simDuration{0};
    if (d) {
        simDuration = *d;
    } else if (target != value_) {
        double range = upperBound_ - lowerBound_;
        // Scales the full duration by the distance left: from 0.75 to 1 in 0..1 with 300 ms takes
        // 75 ms. An infinite or empty range uses the whole duration.
        double remaining = std::isfinite(range) && range > 0 ? std::abs(target - value_) / range : 1.0;
        Duration directionDuration =
            direction_ == AnimationDirection::reverse && reverseDuration ? *reverseDuration : duration;
        simDuration = Duration{static_cast<Duration::rep>(std::llround(double(directionDuration.count()) * remaining))};
    }
    stop();
    if (simDuration.count() <= 0) {
        if (value_ != target) {
            value_ = std::clamp(target, lowerBound_, upperBound_);
            notifyListeners();
        }
        // The status follows the direction and not the target, so animateTo(0.5) also ends as
        // completed.
        status_ = direction_ == AnimationDirection::forward ? AnimationStatus::completed : AnimationStatus::dismissed;
        checkStatusChanged();
        return;
    }
    startSimulation(std::make_shared<InterpolationSimulation>(value_, target, seconds(simDuration), std::move(curve)));
}

void AnimationController::repeat(std::optional<double> min, std::optional<double> max, bool reverse,
                                 std::optional<Duration> period) {
    double lo = min.value_or(lowerBound_);
    double hi = max.value_or(upperBound_);
    double p = seconds(period.value_or(duration));
    // Returning before stop() leaves a run in progress untouched.
    if (p <= 0) return; // nothing sensible to repeat
    stop();
    direction_ = AnimationDirection::forward;
    startSimulation(std::make_shared<RepeatingSimulation>(value_, lo, hi, reverse, p));
}

void AnimationController::fling(double velocity, std::optional<SpringDescription> spring) {
    SpringDescription s = spring.value_or(SpringDescription::withDampingRatio(1, 500, 1));
    direction_ = velocity < 0 ? AnimationDirection::reverse : AnimationDirection::forward;
    Tolerance tolerance;
    // Aim just past the bound so the clamped value lands exactly on it.
    double target = velocity < 0 ? lowerBound_ - tolerance.distance : upperBound_ + tolerance.distance;
    stop();
    startSimulation(std::make_shared<SpringSimulation>(s, value_, target, velocity, tolerance));
}

void AnimationController::animateWith(std::shared_ptr<Simulation> simulation) {
    stop();
    direction_ = AnimationDirection::forward;
    startSimulation(std::move(simulation));
}

void AnimationController::startSimulation(std::shared_ptr<Simulation> simulation) {
    simulation_ = std::move(simulation);
    lastElapsed_ = Duration{0};
    // Value listeners are not told of this first sample; they hear from onTick.
    value_ = std::clamp(simulation_->x(0), lowerBound_, upperBound_);
    if (ticker_) ticker_->start();
    status_ = direction_ == AnimationDirection::forward ? AnimationStatus::forward : AnimationStatus::reverse;
    // Reported last, when the simulation and ticker are in place, so a listener may stop or
    // restart the run.
    checkStatusChanged();
}

// Leaves value_ and status_ as they are and notifies no listener, so a run stopped halfway still
// reads forward or reverse.
void AnimationController::stop(bool canceled) {
    simulation_.reset();
    lastElapsed_.reset();
    if (ticker_) ticker_->stop(canceled);
}

void AnimationController::onTick(Duration elapsed) {
    if (!simulation_) return;
    lastElapsed_ = elapsed;
    double t = seconds(elapsed);
    std::shared_ptr<Simulation> sim = simulation_; // a listener may start another run
    value_ = std::clamp(sim->x(t), lowerBound_, upperBound_);
    if (sim->isDone(t)) {
        // Status and ticker are settled before the listeners run, so a value listener sees the
        // finished state and can start a new run that nothing below undoes.
        status_ = direction_ == AnimationDirection::forward ? AnimationStatus::completed : AnimationStatus::dismissed;
        stop(false);
    }
    notifyListeners();
    checkStatusChanged();
}

void AnimationController::checkStatusChanged() {
    if (status_ == lastReportedStatus_) return;
    // Recorded before notifying, because a listener may start another run and re-enter here.
    lastReportedStatus_ = status_;
    notifyStatusListeners(status_);
}

} // namespace toolkit
