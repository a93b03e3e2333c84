#pragma once

// JSON text to and from `base::Value`. Objects become maps in the text's key order (a repeated key
// keeps its first place and its last value); integers that fit 64 bits become ints, every other
// number a double. Neither direction throws.

#include "base/error.h"
#include "base/value.h"

#include <string>
#include <string_view>

namespace base {

/// Deepest array/object nesting `parseJson` accepts; deeper input is refused rather than risking the
/// stack of the recursive code that later walks the tree.
inline constexpr int kMaxJsonDepth = 512;

/// Reads `text` as one JSON document (a UTF-8 byte order mark and white space around it are
/// allowed). Bad input is an Error naming the line and column where it went wrong.
Result<Value> parseJson(std::string_view text);

/// The JSON text of `value`: one compact line when `indent` < 0, else one member per line indented
/// by `indent` spaces a level. Non-finite doubles become null, doubles always show a fraction or an
/// exponent (so they read back as doubles), and invalid UTF-8 in texts becomes U+FFFD. Lists and
/// maps nested deeper than `kMaxJsonDepth` (or containing themselves) are written as null there.
std::string dumpJson(const Value& value, int indent = -1);

} // namespace base
