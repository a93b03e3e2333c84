#include "talvoapps/src/tags/tag_spec.h"

#include <algorithm>
#include <array>

namespace talvoapps {

namespace {

constexpr StateSpec kUniversalState[] = {
    {"event", AttrType::string, "The last event the element fired (change, flip, complete …); empty until one fires."},
    {"connected", AttrType::boolean, "With stream= / sse=: whether the stream is connected."},
};

constexpr std::string_view kExcludedPrefixes[] = {"_", "@", "on-", "action-", "var-", "data-", "global-"};
constexpr std::string_view kExcludedNames[] = {"id"};

constexpr std::string_view kAttributeReadingsDescription =
    "Any attribute on an element with an id reads as #id.<attr>: its value as resolved for the current build, "
    "pushed on every build, notified on change only. Hyphens become underscores (max-length is #id.max_length). "
    "A declared reading (publishes, universal_state) of the same name wins; an absent attribute publishes nothing. "
    "The value is the attribute as written, not as the builder clamps or defaults it.";

bool holds(NameList list, std::string_view name) { return std::find(list.begin(), list.end(), name) != list.end(); }

std::set<std::string, std::less<>> namesOfRowsWith(std::string_view attribute) {
    std::set<std::string, std::less<>> names;
    for (const TagSpec& row : TagSpec::all()) {
        if (!row.hasAttribute(attribute)) continue;
        names.emplace(row.name);
        names.insert(row.aliases.begin(), row.aliases.end());
    }
    return names;
}

} // namespace

std::string_view toString(TagKind kind) {
    switch (kind) {
    case TagKind::built: return "TagKind.built";
    case TagKind::data: return "TagKind.data";
    case TagKind::control: return "TagKind.control";
    }
    return "TagKind.built";
}

std::string_view toString(AttrType type) {
    constexpr std::array<std::string_view, 9> names = {"AttrType.string",      "AttrType.number", "AttrType.boolean",
                                                       "AttrType.enumeration", "AttrType.color",  "AttrType.expression",
                                                       "AttrType.url",         "AttrType.action", "AttrType.style"};
    auto index = static_cast<std::size_t>(type);
    return index < names.size() ? names[index] : names[0];
}

bool TagSpec::hasAttribute(std::string_view attribute) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const AttrSpec& spec) { return spec.name == attribute; });
}

const TagSpec* TagSpec::find(std::string_view tag) {
    for (const TagSpec& row : all()) {
        if (row.name == tag || holds(row.aliases, tag)) return &row;
    }
    return nullptr;
}

const std::set<std::string, std::less<>>& TagSpec::builtInNames() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out;
        for (const TagSpec& row : all()) {
            out.emplace(row.name);
            out.insert(row.aliases.begin(), row.aliases.end());
            out.insert(row.internal.begin(), row.internal.end());
        }
        return out;
    }();
    return names;
}

const std::set<std::string, std::less<>>& TagSpec::tagsWithTitle() {
    static const std::set<std::string, std::less<>> names = namesOfRowsWith("title");
    return names;
}

const std::set<std::string, std::less<>>& TagSpec::tagsWithPersist() {
    static const std::set<std::string, std::less<>> names = namesOfRowsWith("persist");
    return names;
}

std::vector<std::string_view> TagSpec::declaredReadings(std::string_view tag) {
    std::vector<std::string_view> readings;
    if (const TagSpec* row = find(tag)) {
        for (const StateSpec& state : row->publishes) readings.push_back(state.name);
    }
    return readings;
}

std::span<const StateSpec> universalState() { return kUniversalState; }

NameList AttributeReadingsSpec::excludedPrefixes() { return kExcludedPrefixes; }

NameList AttributeReadingsSpec::excludedNames() { return kExcludedNames; }

std::string_view AttributeReadingsSpec::description() { return kAttributeReadingsDescription; }

std::optional<std::string> AttributeReadingsSpec::readingName(std::string_view attribute) {
    if (holds(kExcludedNames, attribute)) return std::nullopt;
    for (std::string_view prefix : kExcludedPrefixes) {
        if (attribute.starts_with(prefix)) return std::nullopt;
    }
    std::string name(attribute);
    std::replace(name.begin(), name.end(), '-', '_');
    // ^[A-Za-z_]\w*$ over ASCII word characters.
    auto isWordStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isWord = [&](char c) { return isWordStart(c) || (c >= '0' && c <= '9'); };
    if (name.empty() || !isWordStart(name.front()) || !std::all_of(name.begin() + 1, name.end(), isWord))
        return std::nullopt;
    return name;
}

} // namespace talvoapps
