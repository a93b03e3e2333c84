#include "talvo_core/src/checker/ryx_project.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"

#include <utility>

namespace talvo_core {

namespace {

bool computedId(std::string_view id) {
    return id.empty() || id.find('$') != std::string_view::npos || id.find('{') != std::string_view::npos;
}

// The value of a quoted-value match: group 3 (double quotes) or group 4 (single quotes).
std::string_view quoted(std::string_view text, const base::RegexMatch& match, std::size_t first) {
    return match.group(first) ? match.text(text, first) : match.text(text, first + 1);
}

void joinSets(RyxProject::ByName<RyxProject::Names>& into, const RyxProject::ByName<RyxProject::Names>& from) {
    for (const auto& [key, names] : from) into[key].insert(names.begin(), names.end());
}

template <typename T>
SharedFacts<T> joinOptional(const SharedFacts<T>& mine, const SharedFacts<T>& theirs) {
    if (!mine) return theirs;
    if (!theirs) return mine;
    // Where one side adds nothing the other is the union as it stands, shared rather than copied.
    if (mine->empty()) return theirs;
    if (theirs->empty()) return mine;
    T joined = *theirs;
    joined.insert(mine->begin(), mine->end()); // entries of `theirs` are kept where both have a key
    return joined;
}

} // namespace

void RyxProject::add(std::string_view text) {
    static const base::Regex remoteValue = checkerPattern(R"re((^|[\s;:"(])(https?:)?//)re");
    static const base::Regex stylesTag = checkerPattern(R"re(<styles\b([^>]*)>)re", true);
    static const base::Regex styleAlias = checkerPattern(R"re(([A-Za-z][\w-]*)\s*=\s*("[^"]*"|'[^']*'))re");
    static const base::Regex modelName =
        checkerPattern(R"re(<model\b[^>]*?\sname\s*=\s*("([^"]*)"|'([^']*)'))re", true);
    static const base::Regex modelBody = checkerPattern(R"re(<model\b([^>]*)>([\s\S]*?)</model\s*>)re", true);
    static const base::Regex nameAttribute = checkerPattern(R"re(\sname\s*=\s*("([^"]*)"|'([^']*)'))re");
    static const base::Regex fieldTag = checkerPattern(R"re(<field\b([^>]*)>)re", true);
    static const base::Regex counterType = checkerPattern(R"re(\stype\s*=\s*["']counter["'])re", true);

    // Each caseless pattern below begins with its tag's name: a text without it is not searched.
    const std::uint32_t held = caselessWordsIn(text, {"<styles", "<model", "<config"});
    const bool mayHoldStyles = held & 1;
    const bool mayHoldModels = held & 2;
    if ((held & 4) && configAsksWear(text)) wear = true;

    for (const IdAttributeText& match : idAttributesOf(text)) {
        if (computedId(match.id)) continue;
        ids[std::string(match.id)].insert(canonicalTag(base::toLowerAscii(match.tag)));
    }

    // The values are views into the text: only the names are lower-cased copies, in one list for
    // every tag.
    std::vector<std::pair<std::string, std::string_view>> attributes;
    for (const OpenTagText& tag : openTagsOf(text)) {
        const std::string_view attrText = tag.attributes;
        attributes.clear();
        for (const TagAttributeText& attribute : tagAttributesOf(attrText))
            attributes.emplace_back(base::toLowerAscii(attribute.name), attribute.value);
        std::string_view id;
        for (const auto& [name, value] : attributes) {
            if (name == "id") id = value; // a repeated name keeps its last value
        }
        if (!computedId(id)) {
            Names& published = readings[base::toLowerAscii(id)];
            for (const auto& [name, value] : attributes) {
                if (auto reading = attributeReading(name)) published.insert(*reading);
            }
        }
        for (const auto& [name, value] : attributes) {
            const bool reaches =
                name == "action" || name == "include" || name == "source" || name.starts_with("action-");
            if (reaches && remoteValue.contains(value)) remote = true;
        }
    }

    for (const base::RegexMatch& tag : mayHoldStyles ? stylesTag.findAll(text) : std::vector<base::RegexMatch>{}) {
        const std::string_view attrText = tag.text(text, 1);
        for (const base::RegexMatch& alias : styleAlias.findAll(attrText)) styles.emplace(alias.text(attrText, 1));
    }

    for (const base::RegexMatch& match : mayHoldModels ? modelName.findAll(text) : std::vector<base::RegexMatch>{}) {
        const std::string_view name = quoted(text, match, 2);
        if (!name.empty()) models.emplace(name);
    }

    for (const base::RegexMatch& model : mayHoldModels ? modelBody.findAll(text) : std::vector<base::RegexMatch>{}) {
        const std::string_view attrText = model.text(text, 1);
        auto name = nameAttribute.search(attrText);
        if (!name) continue;
        const std::string_view modelName = quoted(attrText, *name, 2);
        if (modelName.empty()) continue;
        const std::string_view body = model.text(text, 2);
        for (const base::RegexMatch& field : fieldTag.findAll(body)) {
            const std::string_view fieldAttrs = field.text(body, 1);
            if (!counterType.contains(fieldAttrs)) continue;
            auto fieldName = nameAttribute.search(fieldAttrs);
            if (!fieldName) continue;
            const std::string_view counter = quoted(fieldAttrs, *fieldName, 2);
            if (!counter.empty()) counters[std::string(modelName)].emplace(counter);
        }
    }
}

RyxProject RyxProject::of(const std::vector<std::string>& texts) {
    RyxProject project;
    for (const std::string& text : texts) project.add(text);
    return project;
}

void RyxProject::join(const RyxProject& other) {
    joinSets(ids, other.ids);
    joinSets(counters, other.counters);
    joinSets(readings, other.readings);
    models.insert(other.models.begin(), other.models.end());
    styles.insert(other.styles.begin(), other.styles.end());
    remote = remote || other.remote;
    wear = wear || other.wear;
    pages = joinOptional(pages, other.pages);
    appDocs = joinOptional(appDocs, other.appDocs);
    wholePages = joinOptional(wholePages, other.wholePages);
    toolFiles = joinOptional(toolFiles, other.toolFiles);
    tagFiles = joinOptional(tagFiles, other.tagFiles);
    userTags = joinOptional(other.userTags, userTags); // this project's definitions win
    if (other.toolGrants) toolGrants = other.toolGrants;
}

RyxProject RyxProject::merged(const RyxProject& other) const {
    RyxProject joined = *this;
    joined.join(other);
    return joined;
}

} // namespace talvo_core
