#pragma once

// Screen links of generated and mirrored markup: links to screens named with ".html" or ".htm"
// become ".ryx" links, and, given the project's screen files, actions that would fetch another
// screen into the page become navigations to it.

#include <set>
#include <string>
#include <string_view>

namespace corvane {

/// `text` with links to ".html" and ".htm" screens made ".ryx" links, so a screen written for a
/// web server opens its markup file: a "file:/" link, and an `action` or `to` value without a
/// scheme, whose path ends in ".html" or ".htm".
/// With `pages` (the workspace paths of the screen files) not empty, `openScreensWithNavigate`
/// follows.
std::string normalizeScreenLinks(std::string_view text, const std::set<std::string>& pages = {});
/// Whether `text` holds ".htm" in any case: without it, `normalizeScreenLinks` with no pages gives
/// `text` back unchanged.
bool mentionsHtml(std::string_view text);

/// Every `action` step of an open tag that names one of `pages` ("about.ryx", "file:/about.ryx")
/// made "navigate:file:/about.ryx". Navigation tags and tags with a `target` are left alone: they
/// already choose where fetched markup goes. Steps keep the blanks around them.
std::string openScreensWithNavigate(std::string_view text, const std::set<std::string>& pages);

} // namespace corvane
