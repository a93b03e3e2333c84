#pragma once

// The app-wide facts that the markup checker consults: ids with the tags that carry them and the
// readings they publish, whether the app targets a watch or reaches other addresses, its style
// aliases, models and counter fields (read from document texts by `add`), and what the app folder
// tells (pages, user tags, tag files, tool files and grants). Sets and maps only grow.

#include "talvo_core/src/checker/user_tag_definitions.h"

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

    ByName<Names> readings; // lower-cased id to the readings its elements' attributes publish
    bool remote = false;
    bool wear = false;
    std::optional<Names> pages;                              // none when the caller does not know the pages
    std::optional<ByName<std::vector<std::string>>> appDocs; // app document to its bare page references
    std::optional<ByName<std::string>> wholePages;           // file name to "screen" or "app"
    ByName<Names> ids;                                       // id as written to the canonical tags that carry it
    Names models;
    ByName<Names> counters; // model name to its counter fields
    Names styles;
    std::optional<ByName<TagDefinition>> userTags; // from the app's tag files
    std::optional<ByName<std::string>> tagFiles;   // tag file entry to what is wrong with it ("" when read)
    std::optional<Names> toolGrants;               // the grants the surfaces loading this tool file give it
    std::optional<ByName<std::string>> toolFiles;  // tool reference to its problem ("" when fine)

    /// Adds the facts of one document's text. Never fails.
    void add(std::string_view text);
    /// A new project with the facts of each text, in order.
    static RyxProject of(const std::vector<std::string>& texts);
    /// The union of both projects; where both hold a map entry or user tag, see the definition.
    RyxProject merged(const RyxProject& other) const;
};

} // namespace talvo_core
