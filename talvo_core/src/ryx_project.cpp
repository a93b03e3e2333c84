#include "talvo_core/src/ryx_project.h"

namespace talvo_core {

namespace {

template <typename Map>
void unionSets(Map& into, const Map& from) {
    for (const auto& [key, names] : from) into[key].insert(names.begin(), names.end());
}

// The union of two optional maps; the other's entries win; none when both are none.
template <typename Map>
std::optional<Map> unionMaps(const std::optional<Map>& mine, const std::optional<Map>& other) {
    if (!mine && !other) return std::nullopt;
    Map result = other ? *other : Map{};
    if (mine) result.insert(mine->begin(), mine->end()); // keeps the other's entries
    return result;
}

} // namespace

RyxProject RyxProject::of(const std::vector<std::string>& texts) {
    RyxProject project;
    for (const auto& text : texts) project.add(text);
    return project;
}

RyxProject RyxProject::merged(const RyxProject& other) const {
    RyxProject result = *this;
    unionSets(result.ids, other.ids);
    unionSets(result.counters, other.counters);
    unionSets(result.readings, other.readings);
    result.models.insert(other.models.begin(), other.models.end());
    result.styles.insert(other.styles.begin(), other.styles.end());
    result.remote = remote || other.remote;
    result.wear = wear || other.wear;
    if (pages || other.pages) {
        Names all = pages ? *pages : Names{};
        if (other.pages) all.insert(other.pages->begin(), other.pages->end());
        result.pages = std::move(all);
    }
    result.appDocs = unionMaps(appDocs, other.appDocs);
    result.wholePages = unionMaps(wholePages, other.wholePages);
    result.toolFiles = unionMaps(toolFiles, other.toolFiles);
    result.tagFiles = unionMaps(tagFiles, other.tagFiles);
    if (userTags || other.userTags) {
        ByName<TagDefinition> all = userTags ? *userTags : ByName<TagDefinition>{};
        if (other.userTags) all.insert(other.userTags->begin(), other.userTags->end()); // this project's win
        result.userTags = std::move(all);
    }
    result.toolGrants = other.toolGrants ? other.toolGrants : toolGrants;
    return result;
}

} // namespace talvo_core
