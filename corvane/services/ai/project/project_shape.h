#pragma once

// The shape of a project of several markup files: one entry file holds the `app` with the app-wide
// declarations (`database`, `globals`, `config`), every other screen file is a page of screens.
// Pure text functions; none reads or writes a file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The entry file among `paths`: of the ".ryx" paths, sorted, "app", "index" or "main" (in that
/// preference), else "home.ryx", else the first; none without a markup file.
std::optional<std::string> entryFileOf(const std::vector<std::string>& paths);

/// A generated file made a page of the project.
struct ProjectPage {
    std::string entry;              // the new text of the entry file (the old one when nothing moved)
    std::vector<std::string> moved; // "<database>", "<globals>", "<config>", "model X", "globals a=\"b\""
    std::string page;               // the new text of the page
};

/// The page's app-wide declarations moved into the entry file and only its screens (and whatever
/// else is not app-wide) kept in the page. None when either text does not parse, the entry has no
/// `app`, the page has nothing to lift or would keep nothing.
std::optional<ProjectPage> asProjectPage(std::string_view page, std::string_view entry);

/// `declaration` on lines of its own just above the first screen of the entry's `app` (or its last
/// "</app>"), at that line's indentation. The entry unchanged when it has no `app`.
std::string insertIntoEntry(std::string_view entry, std::string_view declaration);

/// A text without comments and without any white space: what the blank starter is compared by.
std::string ryxSkeleton(std::string_view text);
/// Whether a file is still the blank starter a new app's home.ryx gets (comments and white space
/// aside).
bool isUntouchedStarter(std::string_view text);
/// The blank starter itself.
std::string_view blankStarter();

/// A path a model or a request named, made a workspace path: trimmed, leading "./" and "/" removed;
/// none when it is empty or could leave the app folder (a ".." or empty segment, a backslash, a NUL
/// or a drive letter).
std::optional<std::string> confinedPath(std::string_view path);

} // namespace corvane
