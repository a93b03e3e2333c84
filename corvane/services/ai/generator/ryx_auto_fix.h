#pragma once

// Automatic fixes of generated markup: passes that each repair one kind of slip a model makes, list
// what they did in a repair list, and copy every character they do not touch unchanged.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

using RyxRepairs = std::vector<std::string>;

/// Two blanks in front of every non-empty line.
std::string indentRyx(std::string_view text);

/// Cuts non-blank text after the last "</app>".
std::string dropTextAfterApp(std::string_view text, RyxRepairs& repairs);
/// Wraps a text that holds a tag but no `<app>` into a whole screen file; a text without any tag
/// comes back unchanged, since prose is no screen.
std::string wrapFragment(std::string_view text, RyxRepairs& repairs);
/// Every icon tag's size and colour attributes folded into its name.
std::string foldIconAttributes(std::string_view text, RyxRepairs& repairs);
/// Icon names the icon font lacks replaced by the nearest it has.
std::string fixIconNames(std::string_view text, RyxRepairs& repairs);
/// CSS font weights and font colours written as the style system's words.
std::string fixWebWeights(std::string_view text, RyxRepairs& repairs);
/// Stray closing tags dropped, else open elements closed; unchanged when neither balances.
std::string balanceTags(std::string_view text, RyxRepairs& repairs);
/// Content after `</main>` that is no screen-level part moved into `main`.
std::string moveContentIntoMain(std::string_view text, RyxRepairs& repairs);
/// An app with a `main` but no `screen` gets the screen around its page parts.
std::string wrapMissingScreen(std::string_view text, RyxRepairs& repairs);
/// `database`, `globals` and `config` blocks inside the screen moved above it, and an app bar inside
/// `main` moved to the top of the screen.
std::string hoistMisplaced(std::string_view text, RyxRepairs& repairs);
/// Every style attribute's words repaired with `fixStyleTokens`.
std::string fixStyleAttributes(std::string_view text, RyxRepairs& repairs);
/// The attributes the checker finds without effect (RYX120) dropped, the later ones first.
std::string dropUnreadAttributes(std::string_view text, RyxRepairs& repairs);
/// A variable flipped with `$v = !$v` but never declared gets `var-v="false"` on `<main>`.
std::string declareToggles(std::string_view text, RyxRepairs& repairs);

/// The passes in their order; the pair (repairs, fixed text).
std::pair<RyxRepairs, std::string> autoFixRyx(std::string_view text);

} // namespace corvane
