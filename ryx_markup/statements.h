#pragma once

// The top level of an action text. Action attributes hold statements separated by ";", and
// statements hold conditional forms ("if c then a else b", "c ? a : b") and parenthesised groups.
// Separators inside quoted texts, inside any brackets or inside "@{...}" templates split nothing.
// Also the patterns the statement language uses for its forms. No state.
//
// Positions are byte offsets into the UTF-8 text; the mask has one flag per byte, and every byte of
// one code point shares its flag.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Regex;
class RegexMatch;
} // namespace base

namespace ryx_markup {

/// One flag per byte: true where the character is at top level (outside quotes and brackets;
/// bracket characters themselves are never at top level).
std::vector<bool> topLevelMask(std::string_view text);

/// The statements of an action text, cut at each top-level ";", trimmed, empty ones dropped.
std::vector<std::string> splitStatements(std::string_view text);

/// The first match of `pattern` (left to right, without overlap) that starts at a top-level byte.
std::optional<base::RegexMatch> firstTopLevel(std::string_view text, const base::Regex& pattern);

/// The text inside the outer parentheses when the whole (trimmed) text is one parenthesised group:
/// "(a; b)" gives "a; b"; "(a)(b)" and "(a) b" give nothing.
std::optional<std::string> groupBody(std::string_view text);

/// A `$` name followed by "=", "+=" or "-=" (never "==") at the start.
const base::Regex& assignmentHead();
/// "if" condition "then" rest, any letter case, "." matching line breaks.
const base::Regex& ifThenForm();
/// The "else" between two branches, any letter case.
const base::Regex& elseSeparator();
/// A "?" with white space on both sides.
const base::Regex& ternaryForm();
/// A ":" with white space on both sides.
const base::Regex& ternaryElse();

/// A conditional statement taken apart; branches are trimmed.
struct RyxConditional {
    std::string condition;
    std::string thenBranch;
    std::optional<std::string> elseBranch; // nothing when the statement has no else part
};

/// The condition and branches of an "if … then … else …" or "… ? … : …" statement; nothing for an
/// assignment, a parenthesised group or a statement without either form.
std::optional<RyxConditional> splitConditional(std::string_view statement);

} // namespace ryx_markup
