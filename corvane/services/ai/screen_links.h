#pragma once

// Screen links of generated and mirrored markup: links to screens named with ".html" or ".htm"
// become ".ryx" links.

#include <string>
#include <string_view>

namespace corvane {

/// `text` with links to ".html" and ".htm" screens made ".ryx" links, so a screen written for a
/// web server opens its markup file: a "file:/" link, and an `action` or `to` value without a
/// scheme, whose path ends in ".html" or ".htm".
std::string normalizeScreenLinks(std::string_view text);

} // namespace corvane
