#pragma once

// RyxWatch: live reload asked for by a server. A page answer carrying "talvo-watch" names an
// address that the one process-wide watcher polls with conditional GETs (ETag / If-None-Match)
// every "talvo-watch-interval" seconds (2 by default, at least 100 ms, 0 stops); when a poll's
// answer changes, the page on top is reloaded. Polling pauses in the background, resumes with a
// poll at once, and stops when a host switches apps.
//
// UI thread only.

#include "talvoapps/src/controls/device/ryx_app_lifecycle.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/task.h"

#include <chrono>
#include <optional>
#include <string>

namespace talvoapps {

class RyxWatch {
public:
    static constexpr std::chrono::milliseconds kInterval{2000};
    static constexpr std::chrono::milliseconds kMinimumInterval{100};

    static RyxWatch& instance();
    /// Reloads the page on top (the navigation fills it in).
    static base::Hook<base::Task<void>()>& reloadCurrent();

    /// The watch headers of a successful page answer from `pageAddress`.
    void noticeHeader(std::optional<std::string> watch, const std::string& pageAddress,
                      std::optional<std::string> interval);
    base::Task<void> poll();
    void didChangeAppLifecycleState(RyxAppLifecycle state);
    /// Forgets the watched address (the host switched apps).
    void stop();

    /// Seconds as a text to an interval: none for a blank, non-finite or negative number.
    static std::optional<std::chrono::milliseconds> parsePace(std::optional<std::string> text);

    const std::optional<std::string>& url() const { return url_; }
    std::chrono::milliseconds every() const { return pace_.value_or(kInterval); }
    bool polling() const { return timerRunning_; }

    /// Back to the start (tests).
    void reset();

private:
    bool schedule();
    void restart();

    std::optional<std::chrono::milliseconds> pace_;
    std::optional<std::string> url_;
    std::optional<std::string> etag_;
    std::optional<std::string> lastBody_;
    bool seen_ = false;
    bool active_ = true;
    bool busy_ = false;
    bool timerRunning_ = false;
    std::uint64_t generation_ = 0;
    base::Timer timer_;
};

} // namespace talvoapps
