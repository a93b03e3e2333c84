#pragma once

// The one separator of style tokens and the splitter every reader of a style text uses.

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

} // namespace talvoapps
