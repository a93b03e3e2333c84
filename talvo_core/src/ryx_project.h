#pragma once

// RyxProject: the app-wide facts the checker holds about an app's documents (ids with their tags,
// readings, pages, models and counters, style aliases, user tags, tag files, tool grants, whether the
// app targets a watch), filled document by document and merged.

#include "talvo_core/src/tag_definition.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct RyxProject {
    using Names = std::set<std::string, std::less<>>;
    template <typename T>
    using ByName = std::map<std::string, T, std::less<>>;

    ByName<Names> readings;     // lower-cased id -> reading names of the attributes on its elements
    bool remote = false;        // markup held in a host template
    bool wear = false;          // the app targets a watch
    std::optional<Names> pages; // none when the caller does not know the pages
    std::optional<ByName<std::vector<std::string>>> appDocs; // app document -> its bare page references
    std::optional<ByName<std::string>> wholePages;           // file name -> "screen" or "app"
    ByName<Names> ids;                                       // id as written -> canonical tag names
    Names models;
    ByName<Names> counters;                        // model -> counter fields
    Names styles;                                  // style alias names
    std::optional<ByName<TagDefinition>> userTags; // from the app's tag files
    std::optional<ByName<std::string>> tagFiles;   // tag file entry -> what is wrong ("" when fine)
    std::optional<Names> toolGrants;
    std::optional<ByName<std::string>> toolFiles; // tool reference -> problem text

    /// Adds the facts of one markup document.
    void add(std::string_view text);
    /// A new project with the facts of `texts`, in order.
    static RyxProject of(const std::vector<std::string>& texts);
    /// Key-wise unions of both; for maps and user tags, see the definition.
    RyxProject merged(const RyxProject& other) const;
};

} // namespace talvo_core
