#pragma once

// Style value knowledge: whether the value part of a prefixed style token ("w-1/2", "opacity-60",
// "align-center") is one the engine accepts for its prefix, and the attribute-name prefixes that
// every element accepts. The tables are the language spec's "style" entries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

/// True when the token's value is accepted for its prefix, false when the token has a
/// value-taking prefix but its value is refused, none when no prefix of these tables begins it.
/// Takes a token without condition prefixes.
std::optional<bool> styleValueKnown(std::string_view token);

/// The universal wildcard prefixes: every name of the language spec's "universal_attributes" and their
/// aliases of three or more characters that ends in "*", less the "*", in spec order ("@for-",
/// "@each-", "@on.", "action-", …). Built on the thread's first use; empty without a spec.
const std::vector<std::string>& universalPrefixes();

/// The number pattern `^-?\d+(\.\d+)?$`.
bool isStyleNumber(std::string_view text);

} // namespace talvo_core
