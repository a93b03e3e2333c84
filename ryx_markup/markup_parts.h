#pragma once

// Where the child elements of a markup text's root element begin and end, for a reader that parses
// those children apart from the rest of the text and from each other. The text is the one handed
// to the fragment parse (its sigils and self-closed tags rewritten already); tags are read as the
// HTML tokenizer reads them (StartTagScanner). The text is taken only where it is one root element
// of a name HTML gives no rules of its own (so no tag inside a child can close or move it), nested
// below it as written (an end tag also closes the elements of unknown names opened inside its
// own, as HTML closes them, and "/>" closes only a void element), with no raw-text, foreign or
// bogus markup, and nothing but blanks before it. Everything after the root's end tag is left to
// the whole reading. Pure text function.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ryx_markup {

/// One child element of the root: from its "<" to one past the ">" that ends it.
struct MarkupPart {
    std::size_t start = 0;
    std::size_t end = 0;
};

struct RootParts {
    std::vector<MarkupPart> parts; ///< the root's child elements, in order, but those holding a reserved name
    std::size_t rootEnd = 0;       ///< one past the root's end tag
    std::pair<std::size_t, std::size_t> rootName; ///< where the root's name begins and ends
};

/// The parts of `text`, or none where the text is not read that way. A child element is left out
/// of the parts when it or an element below it has one of the `reserved` names (lower case; tags
/// are compared in any letter case). None too when elements nest deeper than `maxDepth`.
std::optional<RootParts> rootParts(std::string_view text, std::span<const std::string_view> reserved,
                                   std::size_t maxDepth);

/// `rootParts(text, reserved, maxDepth)`, worked out from the parts of an earlier text `before`
/// (read with the same `reserved` and `maxDepth`): where the two texts differ only inside one
/// part, only that part is read again, and the others move with it.
std::optional<RootParts> rootPartsAfterEdit(std::string_view text, std::string_view before,
                                            const RootParts& partsBefore, std::span<const std::string_view> reserved,
                                            std::size_t maxDepth);

} // namespace ryx_markup
