#pragma once

// UrlParts: an address cut into its parts by the generic URI grammar, leniently (a scheme is
// optional), for the few places that read or rewrite a develop URL. Text with white space or control
// characters, an unclosed "[" host or a port that is not a number does not parse.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct UrlParts {
    std::string scheme; // as written; empty when there is none
    std::optional<std::string> userInfo;
    std::optional<std::string> host; // none without an authority; an IPv6 host without its brackets
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<UrlParts> parse(std::string_view text);
    /// The address written back from its parts.
    std::string toString() const;
    /// The path's segments between "/" with %XX escapes decoded.
    std::vector<std::string> pathSegments() const;
};

/// Whether a host is exactly "localhost", "127.0.0.1", "::1" or "[::1]".
bool isLoopbackHost(std::string_view host);

} // namespace talvo_core
