#pragma once

// Tickers call their callback once per frame (through the frame scheduler) with the time
// elapsed since they started. A muted ticker keeps its clock running but stops asking for
// frames and calling back (hidden windows, subtrees with tickers disabled).

#include "toolkit/animation/scheduler.h"

#include <functional>
#include <memory>
#include <string>

namespace toolkit {

using TickerCallback = std::function<void(Duration elapsed)>;

class Ticker {
public:
    explicit Ticker(TickerCallback onTick, std::string debugLabel = {});
    virtual ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    /// Starts ticking from the next frame (elapsed time 0 at that frame).
    void start();
    /// Stops; `canceled` tells the owner whether the run ended early (no effect here, kept for
    /// the controller's bookkeeping).
    void stop(bool canceled = false);

    bool muted() const { return muted_; }
    void setMuted(bool muted);
    /// Started and not stopped (muted or not).
    bool isActive() const { return startTime_.has_value() || pendingStart_; }
    /// Active and not muted: callbacks are being made.
    bool isTicking() const { return isActive() && !muted_; }
    bool scheduled() const { return callbackId_ != 0; }

    /// Moves this ticker's start so its elapsed time continues from `other`'s (used when a
    /// controller switches providers).
    void absorbTicker(Ticker& other);

    const std::string& debugLabel() const { return debugLabel_; }

private:
    void scheduleTick();
    void unscheduleTick();
    void tick(Duration timestamp);

    TickerCallback onTick_;
    std::string debugLabel_;
    std::optional<Duration> startTime_;
    bool pendingStart_ = false; // started, first frame not yet seen
    bool muted_ = false;
    int callbackId_ = 0;
    SchedulerBinding* binding_ = nullptr;
    // A frame callback that could not be cancelled (its scheduler was not current) checks this
    // and does nothing once the ticker is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    unsigned generation_ = 0; // bumped on unschedule, so a stale callback is ignored
};

/// Makes tickers; widgets' states implement it so their tickers follow the subtree's mute.
class TickerProvider {
public:
    virtual ~TickerProvider();
    virtual std::unique_ptr<Ticker> createTicker(TickerCallback onTick) = 0;
};

} // namespace toolkit
