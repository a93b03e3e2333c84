#pragma once

// The writer's grammar for one turn: the bundled grammar of the engine's tags with the app's own
// tags added, so that the writer can use the tags the app defines and, on each, the props its
// definition declares and the attributes every element takes.

#include "corvane/services/ai/generator/ryx_engine_check.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// `grammar` with the app's tags in `userTags` as elements beside the engine's; unchanged when
/// there are none, or when the grammar has no element rule to extend. Names that are not plain
/// markup names (letters, digits, "-", "_", ".", ":") are left out.
std::string grammarWithUserTags(std::string_view grammar, const UserTagShapes& userTags);

/// The grammar the writer's generations are held to, shared by the generators of one agent: the
/// bundled grammar, and for the turn under way that grammar with the app's tags.
class WriterGrammar {
public:
    explicit WriterGrammar(std::optional<std::string> bundled) : bundled_(std::move(bundled)) {}

    /// The grammar of the turn under way (the bundled one until a turn names the app's tags).
    const std::optional<std::string>& current() const { return turn_ ? turn_ : bundled_; }
    /// Holds the next generations to the bundled grammar with `userTags`; made again only when
    /// they change.
    void useUserTags(const UserTagShapes& userTags);

private:
    std::optional<std::string> bundled_;
    std::optional<std::string> turn_;
    UserTagShapes tagsOfTurn_;
};

} // namespace corvane
