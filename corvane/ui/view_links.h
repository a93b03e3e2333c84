#pragma once

// ViewLinks: the program's deep links, each the first argument of a start's command line. A
// "corvane://component/CODE" or "talvoapps://component/CODE" link (or one whose "code" parameter
// holds the code) hands the component's code to the component listener, queued until one
// listens; a "talvoapps://view?url=…" link with an http or https address goes to the URL viewer;
// a "file:" link that names an existing path opens it like a command-line argument (plain paths
// are the opened-paths service's). Anything else is ignored. Process-wide; main-thread only.

#include "base/hook.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class ViewLinks {
public:
    /// What a link asks for.
    struct Link {
        enum class Kind { component, view, path };
        Kind kind;
        std::string value; ///< the component code, the address to view, or the absolute path
        bool operator==(const Link&) const = default;
    };

    /// Subscribes once to the command lines of the program's starts.
    static void start();
    /// Reads one link; none when it asks for nothing the program does.
    static std::optional<Link> parse(std::string_view link);
    /// Acts on one link.
    static void open(std::string_view link);
    /// Sets the component-link listener (none stops the delivery); codes queued before it are
    /// delivered at once, in order.
    static void onComponent(std::function<void(const std::string& code)> listener);
    /// Shows an address in the URL viewer; by default it is logged, until the viewer is in place.
    static base::Hook<void(std::string address)>& openView();

    /// Forgets the listener, the queued codes and the subscription.
    static void resetForTests();
};

} // namespace corvane
