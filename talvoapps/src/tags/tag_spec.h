#pragma once

// TagSpec: the constant table that describes every tag of the markup — its kind, category, display,
// aliases, the element names the parser makes for it, what it needs of the device, its attributes,
// the commands it takes by id ("#id.command") and the readings it publishes by id.
//
// Read at run time for the names user tags may not take, the tags that own a "title" or a "persist"
// attribute, and the readings a tag declares. Constant data; safe from any thread.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

enum class TagKind { built, data, control };
enum class AttrType { string, number, boolean, enumeration, color, expression, url, action, style };

/// "TagKind.built", … and "AttrType.string", …
std::string_view toString(TagKind kind);
std::string_view toString(AttrType type);

using NameList = std::span<const std::string_view>;

struct AttrSpec {
    std::string_view name;
    AttrType type = AttrType::string;
    NameList aliases;
    std::optional<std::string_view> defaultValue;
    NameList values; // the allowed words of an enumeration; empty when the value is free
    std::optional<std::string_view> pattern;
    std::string_view description;
    std::optional<std::string_view> since;
};

struct CommandSpec {
    std::string_view name;
    NameList aliases;
    std::string_view argument;
    std::string_view description;
    NameList values;
};

struct StateSpec {
    std::string_view name;
    AttrType type = AttrType::string;
    std::string_view description;
};

struct TagSpec {
    std::string_view name; // as authors write it; a control tag with its "@"
    TagKind kind = TagKind::built;
    std::string_view category;
    std::string_view display; // "block", "inline" or "none"
    NameList aliases;
    NameList internal; // element names the parser produces for the tag
    NameList capabilities;
    NameList packages;
    std::string_view description;
    std::span<const AttrSpec> attributes;
    std::span<const CommandSpec> commands;
    std::span<const StateSpec> publishes;
    bool freeAttributes = false;
    std::optional<std::string_view> since;

    bool hasAttribute(std::string_view attribute) const;

    /// Every row, in table order.
    static std::span<const TagSpec> all();
    /// The first row whose name is `tag` or whose aliases hold it.
    static const TagSpec* find(std::string_view tag);
    /// Every row's name, aliases and internal names.
    static const std::set<std::string, std::less<>>& builtInNames();
    /// Name and aliases of every row with a "title" attribute, and of every row with "persist".
    static const std::set<std::string, std::less<>>& tagsWithTitle();
    static const std::set<std::string, std::less<>>& tagsWithPersist();
    /// The readings the tag's row publishes; none for a tag outside the table.
    static std::vector<std::string_view> declaredReadings(std::string_view tag);
};

/// The readings every element with an id publishes.
std::span<const StateSpec> universalState();

/// How any attribute of an element with an id reads as "#id.<attr>".
struct AttributeReadingsSpec {
    static constexpr std::string_view mapping = "hyphen→underscore";
    static NameList excludedPrefixes();
    static NameList excludedNames();
    static std::string_view description();
    /// The reading name of an attribute, or none for an excluded one or one that is no name.
    static std::optional<std::string> readingName(std::string_view attribute);
};

} // namespace talvoapps
