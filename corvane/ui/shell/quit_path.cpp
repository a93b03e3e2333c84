/*
 * Ends the program by racing a flush of the session and the update service against a time limit,
 * both reporting to one completer. Whichever finishes first lets the window state be written and
 * the exit callback run. End signals reach the same quit through the GLib main loop.
 */
#include "corvane/ui/shell/quit_path.h"

#include "base/guarded.h"
#include "base/log.h"
#include "corvane/models/app_session.h"
#include "corvane/services/program/updates.h"
#include "corvane/services/program/window_memory.h"
#include "corvane/ui/kit/chrome_services.h"

#include <glib-unix.h>

#include <csignal>

namespace corvane {

namespace {

// Taking the session by value keeps it alive in the coroutine frame, even when the limit lets
// run() go on first.
base::Task<void> flushAll(std::shared_ptr<AppSession> session, base::Completer<void> finished) {
    try {
        if (session) co_await session->flushHistory();
        co_await Updates::instance().onQuit();
    } catch (const std::exception& failure) {
        base::log("Quit", std::string("The last edits could not be kept: ") + failure.what());
    }
    // Stands outside the try so that a logged failure ends the wait at once, not after the full
    // five seconds.
    finished.complete();
}

} // namespace

base::Task<void> QuitPath::run(std::shared_ptr<AppSession> session, std::function<void()> exit) {
    base::Completer<void> finished;
    base::Timer limit = base::Timer::once(kLimit, [finished] { finished.complete(); });
    base::spawn(flushAll(std::move(session), finished), "quit flush");
    co_await finished.task();
    // The window's last size, given moments before the quit, is kept too.
    WindowMemory::flush();
    if (exit) exit();
}

QuitPath::EndSignals::EndSignals() {
    const int signals[] = {SIGTERM, SIGHUP};
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        sources_[i] = g_unix_signal_add(
            signals[i],
            +[](gpointer) -> gboolean {
                base::guarded("Quit", "Quitting on a signal failed", [] { ChromeServices::quit()(); });
                // Keeps the source installed, so its id is still valid when the destructor removes
                // it.
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
}

QuitPath::EndSignals::~EndSignals() {
    for (unsigned source : sources_) {
        if (source) g_source_remove(source);
    }
}

} // namespace corvane
