#pragma once

// Verbose: the hooks of a verbose trace of web calls, which is off in the IDE. Secrets handed to it
// are kept only so that such a trace could mask them; nothing prints them.

#include <string>
#include <string_view>

namespace talvo_core {

class Verbose {
public:
    /// Keeps `text` (when it has 6 characters or more) among the texts a trace masks.
    static void secret(std::string_view text);
    /// One web request and its answer's status; prints nothing while the trace is off.
    static void http(std::string_view method, std::string_view url, int status);
    /// `text` with every kept secret replaced by "***".
    static std::string masked(std::string text);
};

} // namespace talvo_core
