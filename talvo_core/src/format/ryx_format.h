#pragma once

// The markup formatter: lays a document out in the house style (one element per line, four spaces per
// level, further attributes aligned under the first, short text kept on its element's line, branch
// separators pulled back to their control element's level) and never changes what the document says:
// a result that differs from its input in anything but layout is thrown away.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace talvo_core {

/// The formatted text, ending in exactly one line feed; the input unchanged when nothing is left to lay
/// out or the document cannot be formatted (nested deeper than the formatter follows).
std::string formatRyx(std::string_view text);

/// Formats `text` and moves `caret` (UTF-16 code units) to the same character of the result. Gives the
/// input and the caret clamped to it when formatting changes nothing or would change more than layout.
std::pair<std::string, std::size_t> formatRyxAt(std::string_view text, std::size_t caret);

/// Whether `formatted` differs from `input` in layout only: the same characters apart from white space,
/// and white space between text and tags exactly where the input has it.
bool formatIsLossless(std::string_view input, std::string_view formatted);

/// The authored form of an internal control-element name ("ryx-each" gives "@foreach"), or `name`.
std::string authoredName(std::string_view name);

} // namespace talvo_core
