#include "corvane/ui/code/code_font.h"

#include <string>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

constexpr std::string_view kWordJoiner = "\u2060";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The characters after which a line may break between two characters of ink.
bool breaksAfter(char c) {
    switch (c) {
    case '-':
    case '/':
    case '\\':
    case '}':
    case ']':
    case ')':
    case '|':
    case '?':
    case '!':
    case '%':
    case '&':
    case '+':
    case ',':
    case ';':
    case '.':
    case ':': return true;
    default: return false;
    }
}

/// Joins across span edges too: `after` says whether the text before this span ended in such a
/// character.
void joinTokens(toolkit::TextSpan& span, bool& after) {
    if (!span.placeholder && !span.text.empty()) {
        std::string joined;
        joined.reserve(span.text.size());
        for (const char c : span.text) {
            if (after && !isBlank(c)) joined += kWordJoiner;
            joined += c;
            after = breaksAfter(c);
        }
        span.text = std::move(joined);
    } else if (span.placeholder) {
        after = false;
    }
    for (toolkit::TextSpan& child : span.children) joinTokens(child, after);
}

} // namespace

toolkit::TextSpan codeWrappedAtTokens(toolkit::TextSpan span) {
    bool after = false;
    joinTokens(span, after);
    return span;
}

} // namespace corvane
