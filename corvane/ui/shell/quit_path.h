#pragma once

// QuitPath: the one way the program ends from the menu's Quit, Ctrl+Q, closing the window and the
// end signals (SIGTERM, SIGHUP). It writes the open session's pending saves, records its history
// batch and lets the update service apply a staged update, for at most five seconds, then writes
// the window's pending frame and exits.

#include "base/clock.h"
#include "base/task.h"

#include <functional>
#include <memory>

namespace corvane {

class AppSession;

class QuitPath {
public:
    static constexpr base::Duration kLimit = std::chrono::seconds(5);

    /// Flushes `session` (none: nothing to flush), waits for the update service, and calls `exit`
    /// when both are done or `kLimit` has passed, whichever comes first.
    static base::Task<void> run(std::shared_ptr<AppSession> session, std::function<void()> exit);

    /// While one lives, SIGTERM and SIGHUP (the session logging out, the terminal closing) end the
    /// program as the menu's Quit does (`ChromeServices::quit`). The signal only wakes the loop,
    /// which calls the quit as any other event: nothing but GLib's own handler runs in the signal.
    class EndSignals {
    public:
        EndSignals();
        ~EndSignals();
        EndSignals(const EndSignals&) = delete;
        EndSignals& operator=(const EndSignals&) = delete;

    private:
        unsigned sources_[2] = {};
    };
};

} // namespace corvane
