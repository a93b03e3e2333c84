#pragma once

// Where the child elements of a markup text's root element begin and end, for a reader that parses
// those children apart from the rest of the text and from each other. The text is the one handed
// to the fragment parse (its sigils and self-closed tags rewritten already); tags are read as the
// HTML tokenizer reads them (StartTagScanner). The text is taken only where it is one root element
// of a name HTML gives no rules of its own (so no tag inside a child can close or move it), nested
// below it as written (an end tag also closes the elements of unknown names opened inside its
// own, as HTML closes them, and "/>" closes only a void element), with no raw-text, foreign or
// bogus markup, and nothing but blanks before it. Everything after the root's end tag is left to
// the whole reading. A child holding many children of its own (a screen's list) can stand for
// them instead: its children are then parts, each read alone below it (`descendFrom`). Pure text
// function.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ryx_markup {

/// One child element of the root, or of an element standing for its children: from its "<" to one
/// past the ">" that ends it.
struct MarkupPart {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t container = 0; ///< the element it is a child of, by place in `RootParts::containers`
};

/// An element whose child elements are parts: the root, or an element below it (read with the
/// rest of the text, its children left out).
struct PartContainer {
    std::pair<std::size_t, std::size_t> name; ///< where its name begins and ends
    std::size_t parent = 0;                   ///< its own container; the root is its own
};

struct RootParts {
    /// The child elements of the containers, in text order, but those holding a reserved name
    /// and those standing for their children.
    std::vector<MarkupPart> parts;
    std::size_t rootEnd = 0;                      ///< one past the root's end tag
    std::pair<std::size_t, std::size_t> rootName; ///< where the root's name begins and ends
    /// The root first, then the elements standing for their children, in text order.
    std::vector<PartContainer> containers;
};

/// The parts of `text`, or none where the text is not read that way. A child element is left out
/// of the parts when it or an element below it has one of the `reserved` names (lower case; tags
/// are compared in any letter case). None too when elements nest deeper than `maxDepth`. With
/// `descendFrom`, a part with at least that many child elements stands for them, when they read
/// alone below it as in their place: its name is unknown to HTML, or one of the plain sections
/// (div, main, section, …) no tag inside a child looks for, and its record is made of its
/// children's records (no markdown, text, control or reserved element); those of its children
/// that qualify stand for theirs in turn.
std::optional<RootParts> rootParts(std::string_view text, std::span<const std::string_view> reserved,
                                   std::size_t maxDepth, std::size_t descendFrom = 0);

/// `rootParts(text, reserved, maxDepth, descendFrom)`, worked out from the parts of an earlier
/// text `before` (read with the same `reserved`, `maxDepth` and `descendFrom`): where the two
/// texts differ only inside one part, only that part is read again, and the others move with it.
std::optional<RootParts> rootPartsAfterEdit(std::string_view text, std::string_view before,
                                            const RootParts& partsBefore, std::span<const std::string_view> reserved,
                                            std::size_t maxDepth, std::size_t descendFrom = 0);

} // namespace ryx_markup
