#pragma once

// OpenedPaths: the files and folders handed to the program to open, from its command lines, from
// links inside the program and from the "corvane/open" channel. Paths that arrive before the shell
// listens wait in arrival order and are delivered the moment it does. Process-wide; main-thread only.

#include "base/task.h"

#include <functional>
#include <string>
#include <vector>

namespace toolkit {
class ChannelRegistry;
}

namespace corvane {

class OpenedPaths {
public:
    using Listener = std::function<void(const std::string& path)>;
    static constexpr const char* kChannel = "corvane/open";

    /// Serves "opened" on the channel, opens the paths named by `arguments`, then asks the channel
    /// for the paths still "pending" (skipped when nothing answers on the other side).
    static base::Task<void> start(std::vector<std::string> arguments);
    static base::Task<void> start(std::vector<std::string> arguments, toolkit::ChannelRegistry& registry);
    /// As above, with the arguments of every start of the program as the command-line events hand
    /// them over: those held from before, and each later one.
    static base::Task<void> startFromCommandLines();

    /// The arguments that name something on disk (links followed), made absolute; options (a
    /// leading "-") are skipped.
    static std::vector<std::string> fromArgs(const std::vector<std::string>& arguments);
    /// Delivers `path` to the listener, or keeps it until one is set.
    static void open(std::string path);
    /// Sets the listener (none to clear it); a new listener first gets the waiting paths in order.
    static void onOpen(Listener listener);
};

} // namespace corvane
