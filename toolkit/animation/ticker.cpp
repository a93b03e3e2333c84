/*
 * Drives a callback from one-shot frame requests: scheduleTick asks for a single frame, and tick
 * asks again while the ticker is active. callbackId_ is non-zero while a request is pending, which
 * prevents double scheduling. The first frame seen after start supplies the zero point for elapsed
 * time.
 */
#include "toolkit/animation/ticker.h"

namespace toolkit {

TickerProvider::~TickerProvider() = default;

Ticker::Ticker(TickerCallback onTick, std::string debugLabel)
    : onTick_(std::move(onTick)), debugLabel_(std::move(debugLabel)) {}

Ticker::~Ticker() { unscheduleTick(); }

void Ticker::start() {
    // Restarting an active ticker sets its clock back to zero but keeps a request already pending.
    startTime_.reset();
    pendingStart_ = true;
    if (!muted_) scheduleTick();
}

void Ticker::stop(bool) {
    if (!isActive()) return;
    startTime_.reset();
    pendingStart_ = false;
    unscheduleTick();
}

void Ticker::setMuted(bool muted) {
    if (muted_ == muted) return;
    muted_ = muted;
    if (muted) unscheduleTick();
    else if (isActive()) scheduleTick();
}

void Ticker::absorbTicker(Ticker& other) {
    if (other.startTime_) startTime_ = other.startTime_;
    pendingStart_ = other.pendingStart_;
    if (isActive() && !muted_) scheduleTick();
    other.stop();
}

void Ticker::scheduleTick() {
    if (callbackId_ != 0) return;
    SchedulerBinding* binding = SchedulerBinding::instance();
    if (!binding) return;
    binding_ = binding;
    std::weak_ptr<int> alive = alive_;
    unsigned generation = generation_;
    callbackId_ = binding->scheduleFrameCallback([this, alive, generation](Duration timestamp) {
        // The alive check must come first: generation_ belongs to the ticker and cannot be read
        // once it is destroyed.
        if (!alive.expired() && generation == generation_) tick(timestamp);
    });
    binding->scheduleFrame();
}

void Ticker::unscheduleTick() {
    if (callbackId_ == 0) return;
    ++generation_;
    // Only the binding that took the callback can cancel it; it must still be the current one.
    if (binding_ && binding_ == SchedulerBinding::instance()) binding_->cancelFrameCallback(callbackId_);
    callbackId_ = 0;
    binding_ = nullptr;
}

void Ticker::tick(Duration timestamp) {
    // Cleared first, or scheduleTick below would see a pending request and return.
    callbackId_ = 0;
    binding_ = nullptr;
    if (!isActive()) return;
    if (!startTime_) {
        startTime_ = timestamp;
        pendingStart_ = false;
    }
    // Ask for the next frame first, and call a copy: the callback may stop or destroy us.
    scheduleTick();
    Duration elapsed = timestamp - *startTime_;
    TickerCallback callback = onTick_;
    if (callback) callback(elapsed);
}

} // namespace toolkit
