#pragma once

// Screen links of generated and mirrored markup: links to screens named with ".html" or ".htm"
// become ".ryx" links.

#include <string>
#include <string_view>

namespace corvane {

/// The text with its ".html" and ".htm" screen links rewritten to ".ryx". Until the agent pipeline
/// brings its rewrite, the text comes back as it is.
std::string normalizeScreenLinks(std::string_view text);

} // namespace corvane
