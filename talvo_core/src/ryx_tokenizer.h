#pragma once

// tokenizeRyx: cuts a markup text into a flat, ordered list of tokens (tag starts and ends, attribute
// names and quoted values, text, comments and single stray characters inside tags). It builds no tree
// and never fails: the tokens of any text lie in order, never overlap and together cover the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

enum class RyxTokenKind { tag, attrName, attrValue, text, comment, plain };

/// "RyxTokenKind.tag", …
std::string_view toString(RyxTokenKind kind);

struct RyxToken {
    std::size_t start = 0; // offset of the first character
    std::size_t end = 0;   // offset just behind the last character
    RyxTokenKind kind = RyxTokenKind::text;
    std::string name; // attrName and attrValue: the attribute's name in lower case; empty otherwise

    bool operator==(const RyxToken&) const = default;
};

/// What the offsets of a token count.
enum class RyxOffsets { utf16, bytes };

/// The tokens of `text` (UTF-8) in text order, with offsets in UTF-16 code units unless asked for bytes.
std::vector<RyxToken> tokenizeRyx(std::string_view text, RyxOffsets offsets = RyxOffsets::utf16);

} // namespace talvo_core
