#pragma once

// Whether bytes read from a markup file are text at all, asked before any reader parses them: a
// NUL byte, or more than a few bytes that are not UTF-8, mark a file of another kind (an image, an
// archive, a document saved in another program's format), which no reading of markup can use and
// which costs the parser far more than its size. Pure text functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ryx_markup {

/// Bytes not part of valid UTF-8 that a text may hold and still be read as text.
inline constexpr std::size_t kStrayBytesAllowed = 8;

/// What makes `bytes` not text ("it holds NUL bytes", "1,204 of its bytes are not UTF-8"), or none
/// when they are text.
std::optional<std::string> notTextReason(std::string_view bytes);

/// The sentence that refuses such a file, naming it (`name` may be empty for a text not from a
/// file), why it is refused, and what to do.
std::string notTextSentence(std::string_view name, std::string_view reason);

/// `notTextSentence` for `bytes` when they are not text, else none.
std::optional<std::string> refusalOfNonText(std::string_view name, std::string_view bytes);

} // namespace ryx_markup
