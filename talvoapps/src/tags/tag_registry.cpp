#include "talvoapps/src/tags/tag_registry.h"

// Stand-in until the tag table lands: an empty table.

namespace talvoapps {

namespace {
TagRegistry::Map& blockMap()
{
    static TagRegistry::Map map;
    return map;
}
TagRegistry::Map& inlineMap()
{
    static TagRegistry::Map map;
    return map;
}
} // namespace

const TagRegistry::Map& TagRegistry::blockTagMap() { return blockMap(); }
const TagRegistry::Map& TagRegistry::inlineTagMap() { return inlineMap(); }

const TagBuilder* TagRegistry::find(std::string_view name)
{
    if (auto it = blockMap().find(name); it != blockMap().end())
        return &it->second;
    if (auto it = inlineMap().find(name); it != inlineMap().end())
        return &it->second;
    return nullptr;
}

bool TagRegistry::rebind(std::string_view name, TagBuilder builder)
{
    for (auto* map : {&blockMap(), &inlineMap()})
        if (auto it = map->find(name); it != map->end()) {
            it->second = std::move(builder);
            return true;
        }
    return false;
}

} // namespace talvoapps
