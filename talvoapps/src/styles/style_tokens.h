#pragma once

// The one separator of style tokens and the splitter every reader of a style text uses.

#include "base/ascii.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Regex;
}

namespace talvoapps {

/// The style token separator: one or more white-space characters ("\s+", Unicode-aware).
const base::Regex& styleTokenGap();

/// The trimmed style text split by `styleTokenGap`; empty pieces are left out, so a blank text
/// gives no tokens.
std::vector<std::string> splitStyleTokens(std::string_view style);

/// Whether `token` is one of the style's tokens (as `splitStyleTokens` splits them).
bool hasStyleToken(std::string_view style, std::string_view token);

/// Whether `test` (called with a `std::string_view`) holds for one of the style's tokens, taken
/// in order as `splitStyleTokens` gives them; ASCII text is read in place, without copies.
template <typename Test>
bool anyStyleToken(std::string_view style, Test&& test) {
    if (!base::isAscii(style)) {
        for (const std::string& token : splitStyleTokens(style))
            if (test(std::string_view(token))) return true;
        return false;
    }
    std::size_t at = 0;
    while (at < style.size()) {
        while (at < style.size() && base::isAsciiSpace(style[at])) ++at;
        std::size_t end = at;
        while (end < style.size() && !base::isAsciiSpace(style[end])) ++end;
        if (end > at && test(style.substr(at, end - at))) return true;
        at = end;
    }
    return false;
}

} // namespace talvoapps
