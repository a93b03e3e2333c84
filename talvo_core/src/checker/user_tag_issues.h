#pragma once

// Judging user tag definitions: names against the rules and the engine's own tags, props, slots and
// sizes (`tagIssues`), the user tags a definition's body uses, the values a prop type takes, and the
// use graph's cycles and nesting depths. Offsets count UTF-16 code units, as in the definitions.

#include "talvo_core/src/checker/user_tag_definitions.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// The issues of every definition in `text`: reading issues, then names (RYX802), props (RYX803),
/// slots (RYX804) and sizes (RYX805). `known` names user tags that exist outside the text.
std::vector<TagIssue> tagIssues(std::string_view text, const std::vector<std::string>& known = {});

/// The names of `names` that the definition's body uses as tags (lower-case names only).
std::set<std::string, std::less<>> userTagsUsedIn(const TagDefinition& definition,
                                                  const std::set<std::string, std::less<>>& names);

/// None when `value` fits a prop of `type`, else what the type takes ("a whole number", …).
std::optional<std::string> badTypeValue(std::string_view type, std::string_view value);

/// What the use graph (a name to the names its body uses) says of one name.
struct UserTagNesting {
    enum class Cycle { none, direct, through };
    Cycle cycle = Cycle::none;
    int depth = 0; // 1 for a tag that uses no user tag; only measured when there is no cycle
};

/// Cycles and nesting depths of every name of the graph. A name uses itself directly when its
/// body holds it, through another tag when a path of uses leads back to it. The depth of a name is 1
/// plus the largest depth of the names it uses, where a name already on the current path counts 0.
/// Depths are remembered per name wherever they cannot depend on the path, so tags that share the
/// tags they use are measured once; the walks keep their own stacks and never recurse.
std::map<std::string, UserTagNesting, std::less<>>
userTagNesting(const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& uses);

} // namespace talvo_core
