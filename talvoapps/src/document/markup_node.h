#pragma once

// MarkupNode: the parsed HTML5 fragment in our own form, between the HTML5 parse and the tag data
// records. Passes that rework the fragment itself (user-tag expansion) change it in place; the
// records are made from it afterwards. Plain values: copying a node copies its whole subtree.

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/records/tag_data.h"

#include <string>
#include <vector>

namespace talvoapps {

struct MarkupNode {
    enum class Kind { fragment, element, text, comment, other };

    Kind kind = Kind::element;
    std::string name;         // element name, lower case; empty for other kinds
    TagAttributes attributes; // element attributes in document order
    std::string text;         // text of a text or comment node
    std::vector<MarkupNode> children;

    bool isElement(std::string_view elementName) const { return kind == Kind::element && name == elementName; }
    /// Whether this is a text node of white space only (`RyxText::trim` leaves nothing of it).
    bool isBlankText() const { return kind == Kind::text && RyxText::trim(text).empty(); }
    /// The concatenated text of every text node below this one.
    std::string textContent() const;
};

} // namespace talvoapps
