#pragma once

// PathScope: the process-wide base path against which relative references resolve, and its sandbox
// flag. Both keep their values across documents until a configuration names them again.
//
// The scope confines: ".." segments (also written percent-encoded, "%2e%2e") never climb above the
// base, and a document loaded from the network cannot reach local absolute paths: a leading "/"
// (or backslash), a "file:" or "folder:" reference in any letter case. UI thread only.

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// Where the document holding a reference came from.
enum class ReferenceOrigin { local, remote };

class PathScope {
public:
    /// Sets the base path: trimmed, one pair of matching quotes removed, trailing "/" dropped (a
    /// lone "/" stays). None or a blank text clears it.
    static void setBasePath(std::optional<std::string_view> value);
    static const std::optional<std::string>& basePath();

    static void setBasePathSandbox(bool on);
    static bool basePathSandbox();

    /// The reference resolved against the base path. References with a scheme, and leading-slash
    /// references while the sandbox is off, come back unchanged.
    static std::string resolve(std::string_view reference);
    /// As `resolve`, but a remote document's absolute path or local-file reference is refused
    /// (nothing); its backslashes read as "/".
    static std::optional<std::string> resolve(std::string_view reference, ReferenceOrigin origin);

    static bool hasScheme(std::string_view reference);
    /// Drops empty and "." segments and applies ".."; at most `floor` leading segments are kept
    /// from removal, so ".." never climbs above them.
    static std::string collapseDotSegments(std::string_view path, std::size_t floor = 0);

    /// Back to the start state: no base path, sandbox off.
    static void reset();
};

} // namespace talvoapps
