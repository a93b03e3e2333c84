#pragma once

// TagRegistry: the engine's tag table, binding each built-in element name (block and inline) to
// the builder that renders it. Names outside the table are not built-in; user tags may not take
// a name the table holds.

#include "talvoapps/src/tags/tag_builder.h"

#include <map>
#include <string>
#include <string_view>

namespace talvoapps {

class TagRegistry {
public:
    using Map = std::map<std::string, TagBuilder, std::less<>>;

    static const Map& blockTagMap();
    static const Map& inlineTagMap();
    /// The builder bound to `name`, or null when the name is not in the table.
    static const TagBuilder* find(std::string_view name);
    static bool contains(std::string_view name) { return find(name) != nullptr; }
    /// Replaces the builder of a name already in the table (a subsystem installing its real
    /// builder over the stand-in). Answers false for a name outside the table.
    static bool rebind(std::string_view name, TagBuilder builder);
};

} // namespace talvoapps
