#pragma once

// TextCase: the case tokens of style text (uppercase, lowercase, capitalize, normal-case) and their
// effect on a record's text and its children's.

#include "talvoapps/src/controls/records/tag_data.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class TextCase {
public:
    /// The last case token of the alias-expanded style, or none.
    static std::optional<std::string> of(std::optional<std::string_view> style);
    /// The text in that case ("uppercase", "lowercase", "capitalize"); any other word, or none,
    /// gives the text unchanged.
    static std::string apply(std::optional<std::string_view> textCase, std::string_view text);
    /// A copy of the record with the case applied to its text and, recursively, its children's;
    /// records with "@text" or "@template" are marked "_text-case". Normal case gives the record.
    static TagDataPtr applyTo(const TagDataPtr& record, std::string_view textCase);
};

} // namespace talvoapps
