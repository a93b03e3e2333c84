#pragma once

// Behaviour scopes: the engine behaviours that every element below a point inherits — the markup
// peek a long press opens ("show-ryx") and the tap effect ("tap-effect") — switched off for a
// subtree and on again deeper down. A `BehaviorScope` puts the set of switched-off keys, its
// parent's set with its own changes, above its child.

#include "toolkit/widgets/widget_of.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace talvoapps {

class BehaviorKeys {
public:
    /// Trimmed, lower case, every "_" read as "-" ("Show_Ryx" is "show-ryx").
    static std::string normalize(std::string_view key);
    /// Whether a normalized key is one the engine knows.
    static bool known(std::string_view key);
};

struct BehaviorScopeArgs {
    std::set<std::string> without;
    std::set<std::string> with;
    toolkit::WidgetPtr child;
};

class BehaviorScope final : public toolkit::StatelessWidgetOf<BehaviorScope, BehaviorScopeArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~BehaviorScope() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "BehaviorScope"; }

    /// The known behaviour keys ("show-ryx", "tap-effect") among the words of `text` (split at
    /// blanks and commas, normalized); unknown words are left out.
    static std::set<std::string> parseKeys(std::optional<std::string_view> text);
    /// The keys switched off at the context; the caller depends on the nearest scope.
    static std::set<std::string> switchedOff(toolkit::BuildContext& context);
    /// Whether the markup peek may open at the context.
    static bool enabled(toolkit::BuildContext& context);
};

} // namespace talvoapps
