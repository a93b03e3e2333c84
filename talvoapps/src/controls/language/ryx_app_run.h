#pragma once

// RyxAppRun: one run of an app in this process. The engine's process-wide settings that an app
// changes as it runs (watch mode and the platform its requests name, the ad, sign-in and
// notification services, the review prompt's once-only mark, the sensors, the warnings told once)
// join here with the reset that puts them back as a fresh run finds them. The host starts a new
// run when it shows another app, or restarts the one shown, so nothing of the app before leaks
// into it. Within one run every part keeps its own rules. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talvoapps {

class RyxAppRun {
public:
    RyxAppRun() = delete;

    /// Adds `reset` under `name` (a readable label), run by every `start` in the order joined;
    /// `leave` with the answer removes it again.
    static std::uint64_t join(std::string name, std::function<void()> reset);
    static void leave(std::uint64_t id);
    /// Another app's run begins: every joined part goes back to its start. A reset that throws
    /// is logged and the rest still run.
    static void start();
    /// How many runs have started in this process (0 before the first `start`).
    static std::uint64_t generation();
    /// The labels joined so far, in order.
    static std::vector<std::string> names();
};

} // namespace talvoapps
