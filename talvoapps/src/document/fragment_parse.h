#pragma once

// The two readings behind `TagManager::parseFragment`, apart: the quick one of plain markup, which
// follows the text without the HTML5 parser where that provably gives the parser's tree
// (ryx_markup/followed_markup.h), and the parser's own. `parseFragment` takes the quick one where it
// answers; both have to give the same fragment for every text the quick one reads.

#include "talvoapps/src/document/markup_node.h"

#include <optional>
#include <string_view>

namespace talvoapps::FragmentParse {

/// The fragment of `text`, or nothing when the text needs the parser.
std::optional<MarkupNode> followed(std::string_view text);
/// The fragment of `text` as the HTML5 parser builds it (end tags of unknown elements mended).
MarkupNode parsed(std::string_view text);

} // namespace talvoapps::FragmentParse
