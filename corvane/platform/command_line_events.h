#pragma once

// CommandLineEvents: the command lines of the program's starts, in order, for the services that
// act on them (the link service takes the first argument as a link).
//
// The runner's GTK integration hands over each start's arguments after the program name: through
// the host's command-line channel once `listenToHost` has installed its handler, or directly with
// `deliver`. Lists that arrive before anyone listens are held (the latest `kHeldLimit`) and
// handed to the first listener. Process-wide; main-thread only.

#include "base/notifier.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace toolkit {
class ChannelRegistry;
}

namespace corvane {

class CommandLineEvents : public base::ChangeNotifier {
public:
    using Arguments = std::vector<std::string>;
    static constexpr std::size_t kHeldLimit = 8;

    static CommandLineEvents& instance();

    /// Installs the application side of the host's command-line channel on `registry`: each
    /// "commandLine" call (a list of texts) is delivered.
    static void listenToHost(toolkit::ChannelRegistry& registry);
    static void listenToHost();

    /// One start's arguments: notifies the listeners, or is held while there are none.
    void deliver(Arguments arguments);
    /// Calls `listener` with every later command line, after any that were held.
    [[nodiscard]] base::ListenerHandle listen(std::function<void(const Arguments&)> listener);

    /// The arguments of the latest delivered command line (empty before the first).
    const Arguments& last() const { return last_; }

private:
    Arguments last_;
    std::deque<Arguments> held_;
};

} // namespace corvane
