#pragma once

// The plain text of a span tree as a paragraph holds it, for owners that keep spans of text not
// shaped (yet): what Paragraph::plainText would answer, without laying anything out.

#include <string>
#include <string_view>

namespace toolkit {

struct TextSpan;

/// Appends the text of `span` and its children in order: every byte that is not UTF-8, and NUL,
/// as U+FFFD; a placeholder as U+FFFC.
void appendParagraphText(std::string& out, const TextSpan& span);
/// The same for the text of one leaf span.
void appendParagraphPiece(std::string& out, std::string_view text);

} // namespace toolkit
