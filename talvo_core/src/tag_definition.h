#pragma once

// One user tag definition as read from markup (`<tag name="…">…</tag>`): its declared attributes,
// slots, source and the problems of reading it. The reader never fails: what is wrong becomes a
// `TagIssue`, in the order met.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// One declared attribute of a definition.
struct TagAttr {
    std::string name;
    std::string type; // "int", "number", "bool", "color", "text" or a declared type
    std::string defaultValue;
    std::optional<std::string> binding;
    long start = -1; // offsets of the declaration in the source; -1 without one
    long end = -1;
};

/// One problem of a definition ("RYX801" to "RYX805").
struct TagIssue {
    std::string code;
    long start = 0;
    long end = 0;
    std::string message;
    std::optional<std::string> hint;
    bool error = false;
};

struct TagDefinition {
    std::string name; // empty when the definition has no name attribute
    std::vector<TagAttr> attrs;
    std::vector<std::string> slots;
    std::string body;
    std::string source; // from "<tag" through the end of its closing tag
    long start = -1;    // offset of "<tag"; -1 when the text holds no definition
    long end = -1;      // just behind the closing tag
    std::vector<TagIssue> issues;

    /// Every definition in `text`, in order; comments are ignored.
    static std::vector<TagDefinition> allIn(std::string_view text);
};

} // namespace talvo_core
