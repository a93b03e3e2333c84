#pragma once

// ViewLinks: the program's deep links, each the first argument of a start's command line. A
// "file:" link that names an existing path opens it like a command-line argument (plain paths are
// the opened-paths service's); a "corvane://component/CODE" or "talvoapps://component/CODE" link
// (or one whose "code" parameter holds the code) hands the component's code to the component
// handler, kept in one slot until the shell sets one; a "talvoapps://view?url=…" link with an http
// or https address opens the URL viewer once the developer agrees to load it, kept in one slot
// until the window's navigator is there. Anything else is ignored. Process-wide; main-thread only.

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
    /// Reads one link, trying the path, component and view forms in that order; none when it asks
    /// for nothing the program does.
    static std::optional<Link> parse(std::string_view link);
    static std::optional<std::string> pathFromLink(std::string_view link);
    static std::optional<std::string> componentCodeFromLink(std::string_view link);
    static std::optional<std::string> viewUrlFromLink(std::string_view link);

    /// Acts on one link.
    static void open(std::string_view link);
    /// Shows the pending view address once the window's navigator is there; until then it asks
    /// again after each frame.
    static void flush();
    /// Sets the component handler (none stops the delivery); a pending code is delivered at once.
    static void onComponent(std::function<void(const std::string& code)> handler);
    /// Asks before an address from a link is loaded, then shows it in the URL viewer. The address
    /// comes from outside the program: its markup runs only when the developer says so.
    static base::Hook<void(std::string address)>& openView();
};

} // namespace corvane
