#pragma once

// The text the HTML5 parser is handed for a markup fragment, shared by the engine's parse and the
// checker's prediction of it: blank runs between tags left out, and plain text there stood in for,
// wherever the parsed tree provably stays the same but for those text nodes. Pure text functions.

#include <string>
#include <string_view>
#include <vector>

namespace ryx_markup {

/// `text` without the runs of blanks between tags whose text nodes the parse would make and every
/// later step would drop, where leaving them out leaves the rest of the parsed tree as it is. Where
/// an end tag of a name HTML does not know closes elements of such names opened inside its own,
/// their end tags are written before it, as the parser needs them to build HTML5's tree at once.
std::string dropBlankRuns(std::string_view text);

/// The text the HTML5 parser is handed and the texts it stands for. The parser reads text one
/// character at a time, each a token of its own; where its tree provably stays the same, the core
/// of a text between two tags (the run without its edge blanks, all printable ASCII but "<" and
/// "&") stands as one private-use character, `kTextStandIn` plus the run's place in `runs`, and
/// `restoreTextRuns` puts the runs back into the parsed text.
struct ParserText {
    std::string text;
    std::vector<std::string> runs;
};
inline constexpr char32_t kTextStandIn = 0xF0000;

/// `dropBlankRuns`, with the cores of the other runs there, and the plain quoted attribute values
/// of the tags read on the way, stood in for.
ParserText textForParser(std::string_view text);
/// `text` (a parsed text or attribute value) with each stand-in of `runs` replaced by its run.
std::string restoreTextRuns(std::string_view text, const std::vector<std::string>& runs);

} // namespace ryx_markup
