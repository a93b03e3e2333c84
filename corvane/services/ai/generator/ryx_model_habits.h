#pragma once

// The mistakes code-writing models carry over from web development into the markup: JavaScript
// calls and "on…" attributes, CSS classes, a bottom bar inside `<main>`, a `<flex>` used as a row,
// attributes the tag does not take, an attribute given twice, and style words that paint nothing or
// paint black. Each finding is one sentence that says what to write instead.

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The habit problems of a text, in the order of the checks (within a check, by position).
std::vector<std::string> modelHabits(std::string_view text);

/// The attributes the tags of a text do not take (seed blocks are not judged).
std::vector<std::string> unknownAttributes(std::string_view text);

/// `candidates` ordered by likeness to `name`: more shared words first, then fewer edits; as given
/// when none shares a word with it.
std::vector<std::string> nearestAttributes(std::string_view name, const std::vector<std::string>& candidates);

} // namespace corvane
