/*
 * Starts numbered loads: a request waits for the next turn of the loop, one made during a load
 * only sets a flag, and the end of that load turns the flag into a single new request.
 */
#include "corvane/ui/history/history_reloads.h"

#include <utility>

namespace corvane {

HistoryReloads::HistoryReloads(std::function<void(int number)> start) : start_(std::move(start)) {}

HistoryReloads::~HistoryReloads() { stop(); }

void HistoryReloads::follow(base::Listenable* session) {
    listener_.reset();
    soon_.cancel();
    stopped_ = false;
    again_ = false;
    if (session) listener_ = base::ListenerHandle(*session, [this] { request(); });
    // A load of the session before is left to end on its own; its number is no longer current.
    begin();
}

void HistoryReloads::request() {
    if (stopped_) return;
    if (running_) {
        again_ = true;
        return;
    }
    if (soon_.isActive()) return;
    soon_ = base::Timer::once(base::Duration::zero(), [this] { begin(); });
}

void HistoryReloads::begin() {
    if (stopped_) return;
    running_ = true;
    again_ = false;
    start_(++started_);
}

// The end of a superseded load is ignored: with load 2 started, `ended(1)` leaves `running_` set,
// so requests still wait for load 2.
void HistoryReloads::ended(int number) {
    if (number != started_) return;
    running_ = false;
    if (!again_) return;
    again_ = false;
    request();
}

void HistoryReloads::stop() {
    stopped_ = true;
    listener_.reset();
    soon_.cancel();
}

} // namespace corvane
