#pragma once

// HistoryReloads: when a history view reads its session's history again. The view reloads at every
// notification of its session, but a burst of notifications (a save, its history entry, an undo
// and the files read back) makes one reload at the next turn of the loop, and while a load runs the
// notifications that come make one more after it, never a load beside it. Loads are numbered: a
// view applies a load's result only when `current` says no newer load has started (a session
// swapped meanwhile). Loop-thread only.

#include "base/clock.h"
#include "base/notifier.h"

#include <functional>
#include <memory>

namespace corvane {

class HistoryReloads {
public:
    /// `start(number)` begins load `number`; its view calls `ended(number)` once the load is over,
    /// whatever became of it.
    explicit HistoryReloads(std::function<void(int number)> start);
    ~HistoryReloads();
    HistoryReloads(const HistoryReloads&) = delete;
    HistoryReloads& operator=(const HistoryReloads&) = delete;

    /// Listens to `session` (none: to nothing) and starts a load at once.
    void follow(base::Listenable* session);
    /// A notification: a load soon, merged with the others of its burst.
    void request();
    void ended(int number);
    /// Whether `number` is the last load started.
    bool current(int number) const { return number == started_; }
    /// Stops listening; no load starts after it.
    void stop();
    int started() const { return started_; }

private:
    void begin();

    std::function<void(int)> start_;
    base::ListenerHandle listener_;
    base::Timer soon_;
    int started_ = 0;
    bool running_ = false;
    bool again_ = false;
    bool stopped_ = false;
};

} // namespace corvane
