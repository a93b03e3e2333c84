#pragma once

// The facts of an app folder that the checker needs beyond one document (its pages, whole pages,
// app documents and their bare references, tag files and user tags, tool files and the grants pads
// give them, declared fonts), gathered per folder and cached per thread by a signature of the
// folder's markup files; and `checkAppFile`, which checks one file's text with them.
//
// Nothing here throws: a file that cannot be read or is not UTF-8, or a path whose existence the
// file system cannot tell, is left out and logged.

#include "talvo_core/src/checker/ryx_project.h"
#include "talvo_core/src/checker/ryx_report.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

/// The UTF-8 text of a file; none, logged, when it cannot be read or is not UTF-8.
std::optional<std::string> readAppText(const std::string& path);
/// Whether a file exists; none, logged, when the file system cannot tell.
std::optional<bool> appFileExists(const std::string& path);
/// A reference of a configuration or pad as a path under the app folder: without a leading "file:"
/// and leading slashes.
std::string appLocalPath(std::string_view reference);

/// Files of this size or more are left out of the folder scan; larger ones out of the page facts.
inline constexpr std::uintmax_t kAppScanLimit = 2'000'000;

/// The lower-cased name of the text's first element behind white space, comments, processing
/// instructions, host directives and host comments; none when anything else comes first.
std::optional<std::string> rootTag(std::string_view text);
/// The page names (up to the first dot) of the folder's entries that do not begin with a dot.
RyxProject::Names pagesIn(const std::string& folder);
/// Page name to "screen" or "app" for the folder's .ryx and .blade.php files with such a root.
RyxProject::ByName<std::string> wholePagesIn(const std::string& folder);
/// Page name to the first three bare references of each app document of the folder.
RyxProject::ByName<std::vector<std::string>> appDocsIn(const std::string& folder);
/// Up to three bare page references of an app document (empty when it is none or sets a base path).
std::vector<std::string> appDocBareRefs(std::string_view text, const RyxProject::Names& pages,
                                        std::string_view ownPage);

/// What makes a text unusable as a drawing tool part; none when it is sound or there are no rules.
std::optional<std::string> toolPartProblem(std::string_view text);
/// One tool reference of a pad with the grants the pad gives.
struct ToolHost {
    RyxProject::Names grants;
    std::string ref;
    bool operator==(const ToolHost&) const = default;
};
/// Every tool reference of every pad element of the text, in order.
std::vector<ToolHost> drawToolHosts(std::string_view text);

/// The tool files the texts' pads list (reference to problem, "" when sound) and the grants of each
/// tool file's relative path (intersected over the pads that list it).
struct ToolFacts {
    RyxProject::ByName<std::string> toolFiles;
    RyxProject::ByName<RyxProject::Names> grants;
};
ToolFacts toolsOf(const std::string& folder, const std::vector<std::string>& texts);

/// The tag files the texts' configurations name (reference to "" or "is not in the app folder") and
/// the named definitions they hold, the first of a name winning; `except` is not read.
struct TagFacts {
    RyxProject::ByName<std::string> tagFiles;
    RyxProject::ByName<TagDefinition> userTags;
};
TagFacts tagsOf(const std::string& folder, const std::vector<std::string>& texts,
                const std::optional<std::string>& except);

/// What the scan of one folder yields.
struct AppCheckContext {
    RyxProject::Names fonts;
    RyxProject project;
    RyxProject::ByName<RyxProject::Names> toolGrantsByPath; // relative posix path to its grants

    /// The folder's context, from the calling thread's cache while the folder's signature holds.
    static AppCheckContext of(const std::string& folder, const std::optional<std::string>& templateId,
                              const std::optional<std::string>& except = std::nullopt);
};

/// Checks `text`, the current text of the file at `path`, with the facts of its app folder.
RyxReport checkAppFile(const std::string& path, std::string_view text,
                       const std::optional<std::string>& templateId = std::nullopt);
/// The report of each file, in order, as `checkAppFile` gives it; each file is a path and its text as
/// it stands on disk. The facts of each folder are gathered once for all its files.
std::vector<RyxReport> checkAppFiles(const std::vector<std::pair<std::string, std::string>>& files,
                                     const std::optional<std::string>& templateId = std::nullopt);

} // namespace talvo_core
