#pragma once

// tokenizeRyx: cuts a markup text into a flat, ordered list of tokens (tag starts and ends, attribute
// names and quoted values, text, comments and single stray characters inside tags). It builds no tree
// and never fails: the tokens of any text lie in order, never overlap and together cover the text.

#include "base/function_ref.h"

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

/// Where the tokenizer stands at the start of a line: in text, between the attributes of a tag, in
/// a comment, or in a quoted attribute value (its quote and its attribute's name in lower case).
/// No other token goes on over a line break, so this is all a line's tokens depend on.
struct RyxLineState {
    enum class Mode : unsigned char { text, tag, comment, value };
    Mode mode = Mode::text;
    char quote = 0;   ///< value: the quote that closes it
    std::string name; ///< value: the attribute's name

    bool operator==(const RyxLineState&) const = default;
};

/// The tokens of one line (`line` without its break), begun in `state`, appended to `tokens` with
/// byte offsets into the line; returns the state at the start of the next line. Lines tokenised in
/// turn give the tokens of the whole text, each cut at the line breaks (a break inside a tag, which
/// the whole text makes a token of its own, belongs to no line).
RyxLineState tokenizeRyxLine(std::string_view line, const RyxLineState& state, std::vector<RyxToken>& tokens);

/// A token as the tokenizer meets it, with byte offsets and the attribute's name as written (not
/// lower-cased): a view into the text tokenised, or into the name of the state it began in.
struct RyxTokenView {
    std::size_t start = 0;
    std::size_t end = 0;
    RyxTokenKind kind = RyxTokenKind::text;
    std::string_view name;
};

/// RyxLineState with the name of an open value as a view, as written.
struct RyxLineStateView {
    RyxLineState::Mode mode = RyxLineState::Mode::text;
    char quote = 0;
    std::string_view name;
};

/// The tokens of `text` begun in `state`, as tokenizeRyx and tokenizeRyxLine cut them, appended
/// to `tokens` as views: nothing is allocated but the list's own growth. Returns the state at the
/// text's end, whose name points into `text` or into `state`'s name.
RyxLineStateView scanRyx(std::string_view text, RyxLineStateView state, std::vector<RyxTokenView>& tokens);

/// The tokens of `text` as tokenizeRyx cuts them (byte offsets, the name as written), handed to
/// `visit` one at a time in text order: nothing is kept, for a reader that takes each token once.
void visitRyxTokens(std::string_view text, base::FunctionRef<void(const RyxTokenView&)> visit);

} // namespace talvo_core
