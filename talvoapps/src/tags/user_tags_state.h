#pragma once

// The process-wide state shared by the definition and the expansion halves of UserTags.

#include "talvoapps/src/tags/user_tags.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace talvoapps::detail {

struct UserTagsState {
    UserTags::Table app;
    UserTags::Table page;
    std::set<std::string, std::less<>> loaded; // `<config tags>` entries loaded or loading
    std::optional<std::int64_t> tagsMaxOverride;
    std::int64_t instanceCounter = 0;
    std::uint64_t generation = 0; // one per expansion
    bool lastExpansionRefused = false;
    std::size_t lastExpansionHeld = 0;  // elements the last expansion's instances took
    bool lastExpansionExpanded = false; // the last `expand` replaced instances (had definitions)
    std::optional<std::string> appKey;
    std::string registryBase;
};

UserTagsState& userTagsState();

/// Calls `visit` for every element at or below `node`, in document order.
template <typename Node, typename Visit>
void forEachElement(Node& node, const Visit& visit) {
    if (node.kind == MarkupNode::Kind::element) visit(node);
    for (auto& child : node.children) forEachElement(child, visit);
}

} // namespace talvoapps::detail
