#include "corvane/services/ai/generator/writer_turn_grammar.h"

#include "base/ascii.h"

#include <algorithm>

namespace corvane {

namespace {

// The line of the bundled grammar that the app's elements join.
constexpr std::string_view kElementRule = "element ::= engine-element | comment\n";

bool plainName(std::string_view name) {
    return !name.empty() && base::isAsciiLetter(name.front()) && std::all_of(name.begin(), name.end(), [](char c) {
        return base::isAsciiLetter(c) || base::isAsciiDigit(c) || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

// A plain name as a GBNF literal: plain names hold nothing to escape.
std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

} // namespace

std::string grammarWithUserTags(std::string_view grammar, const UserTagShapes& userTags) {
    const std::size_t element = grammar.find(kElementRule);
    std::string rules;
    std::string names;
    std::size_t index = 0;
    for (const auto& [name, props] : userTags) {
        if (!plainName(name)) continue;
        const std::string id = std::to_string(index++);
        std::string own;
        for (const std::string& prop : props)
            if (plainName(prop)) own += (own.empty() ? "" : " | ") + quoted(prop) + " attribute-value";
        // A prop list in one rule per tag: the app's tags are few, and most have a few props.
        const std::string attribute = own.empty() ? "any-attribute" : "(" + own + " | any-attribute)";
        rules += "user-tag-" + id + " ::= (space " + attribute + ")* ws (\"/>\" | \">\" content \"</\" " +
                 quoted(name) + " ws \">\")\n";
        names += (names.empty() ? "" : " | ") + quoted(name) + " user-tag-" + id;
    }
    if (element == std::string_view::npos || names.empty()) return std::string(grammar);
    std::string out(grammar.substr(0, element));
    out += "element ::= engine-element | user-element | comment\n";
    out += grammar.substr(element + kElementRule.size());
    if (!out.ends_with('\n')) out += '\n';
    out += "user-element ::= \"<\" (" + names + ")\n";
    return out + rules;
}

void WriterGrammar::useUserTags(const UserTagShapes& userTags) {
    if (!bundled_ || (turn_ && userTags == tagsOfTurn_)) return;
    tagsOfTurn_ = userTags;
    turn_ = userTags.empty() ? std::nullopt : std::optional(grammarWithUserTags(*bundled_, userTags));
}

} // namespace corvane
