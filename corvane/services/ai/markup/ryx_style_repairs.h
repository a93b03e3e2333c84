#pragma once

// Repairs of style words that the style system does not have, and the judgement whether one style
// word is sound: colour families from other style systems ("sky", "slate", "zinc"), linear
// gradients split into two halves, and an icon's size and colour given as attributes instead of
// words of its name. The vocabulary itself is the knowledge base's; these are pure text functions.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// The style system's bare style words (the language document's exact style list).
const std::set<std::string, std::less<>>& ryxStyleKeywords();

/// Whether the word is one of the eight gradient directions (t, b, l, r, tl, tr, bl, br).
bool isGradientDirection(std::string_view word);

/// A colour word (without its prefix), repaired to the style system's colour when it names a colour
/// family it lacks; the word itself otherwise.
std::string fixColour(std::string_view colour);

/// The colour stops of a gradient word: "gradient-t-red-500-700-blue-b" has red-500, 700 and blue.
std::vector<std::string> gradientStops(std::string_view word);

/// Whether a word is a linear gradient: "gradient-…" but not "gradient-radial-…".
bool isLinearGradient(std::string_view word);

/// Whether a gradient word runs from a direction through at least two stops to a direction.
bool isWholeGradient(std::string_view word);

/// The words with colour families and gradients repaired and two half gradients joined.
std::vector<std::string> fixStyleTokens(const std::vector<std::string>& words);

/// Whether one style word (condition prefixes allowed) paints what it says.
bool styleTokenSound(std::string_view word);

/// One icon's open tag with its size, color and colour attributes folded into words of its name;
/// adds one entry to `repairs` (when given) for a tag it changed.
std::string foldIconTag(std::string_view tag, std::vector<std::string>* repairs = nullptr);

} // namespace corvane
