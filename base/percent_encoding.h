#pragma once

// Percent-encoding of URI components (RFC 3986): every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") becomes "%" and two upper-case hex digits.

#include <string>
#include <string_view>

namespace base {

enum class EncodedBlank { percent, plus };

/// `text` percent-encoded; a blank as "%20", or as "+" for a form or query component
/// (`EncodedBlank::plus`). Bytes in `alsoPlain` stay as they are, for peers that expect the
/// marks JavaScript's `encodeURIComponent` leaves.
std::string percentEncode(std::string_view text, EncodedBlank blank = EncodedBlank::percent,
                          std::string_view alsoPlain = {});

} // namespace base
