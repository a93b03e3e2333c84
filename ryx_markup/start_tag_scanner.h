#pragma once

// StartTagScanner: one tag of markup text read as the HTML tokenizer reads it, without building
// anything: where its name ends, each attribute's name and value, and where the tag ends.
//
// The tokenizer's rules, as far as they decide those places: the name runs to HTML white space,
// "/" or ">"; an attribute name may begin with "=" and holds quotes as plain characters; a value
// follows "=" only, quoted with either kind of quote (a ">" inside stays in the value) or unquoted
// up to white space or ">"; after a quoted value the next attribute may begin at once; a "/" outside
// a value ends the tag as "/>" and is passed over otherwise.

#include "base/function_ref.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace ryx_markup {

/// One attribute of a scanned tag, as offsets into the scanned text.
struct ScannedAttribute {
    enum class Quote { none, single, twice }; // how its value is written; `none` also without a value

    std::size_t nameStart = 0;
    std::size_t nameEnd = 0; // one past the name
    bool hasValue = false;   // written with "="
    Quote quote = Quote::none;
    std::size_t valueStart = 0; // inside the quotes, when quoted
    std::size_t valueEnd = 0;   // one past the value

    std::string_view name(std::string_view text) const { return text.substr(nameStart, nameEnd - nameStart); }
    std::string_view value(std::string_view text) const { return text.substr(valueStart, valueEnd - valueStart); }
};

/// One tag of the text, as offsets into it.
struct ScannedTag {
    std::size_t nameEnd = 0;  // one past the tag's name
    std::size_t end = 0;      // one past the closing ">"
    bool selfClosing = false; // written "/>"
    std::size_t attributeCount = 0;
};

class StartTagScanner {
public:
    /// Reads the tag whose name starts at `nameStart` (just past "<", or "</" for an end tag, whose
    /// attributes the tokenizer reads the same way). None when the text ends inside the tag, which
    /// the tokenizer then drops. With `attributes`, each attribute read is appended to it.
    static std::optional<ScannedTag> scan(std::string_view text, std::size_t nameStart,
                                          std::vector<ScannedAttribute>* attributes = nullptr);
    /// Calls `visit(lt, tag)` for every start tag of the text outside comments and raw text, in
    /// order, `lt` being its "<". Erring towards leaving text alone: a stretch that might not be
    /// markup is passed over, and the walk ends at a tag the text ends inside.
    static void forEachStartTag(std::string_view text,
                                base::FunctionRef<void(std::size_t lt, const ScannedTag& tag)> visit);
};

} // namespace ryx_markup
