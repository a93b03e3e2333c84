#pragma once

// The markup formatter: lays a document out in the house style (one element per line, four spaces per
// level, further attributes aligned under the first, short text kept on its element's line, branch
// separators pulled back to their control element's level) and never changes what the document says:
// a result that differs from its input in anything but layout is thrown away.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace talvo_core {

/// The formatted text, ending in exactly one line break; the input unchanged when nothing is left to
/// lay out or the document cannot be formatted (nested deeper than the formatter follows). A text
/// whose first line ends in CR LF comes back with CR LF line ends, any other with LF.
std::string formatRyx(std::string_view text);

/// Where laying a text out would change what it says, so that the formatter leaves it as it is.
struct FormatStop {
    enum class Cause {
        unquotedValue, ///< an attribute value without quotes
        bareAngle,     ///< a "<" in text that starts no tag
        tooDeep,       ///< elements nested deeper than the formatter follows; no place
        other,
    };
    Cause cause = Cause::other;
    std::size_t offset = 0; ///< UTF-16 code units into the text
    std::size_t line = 1;   ///< counted from 1
    std::size_t column = 1; ///< counted from 1, in UTF-16 code units
};

/// Why `formatRyx` leaves `text` as it is though it is not laid out, or none when the text is
/// laid out already or formats without loss.
std::optional<FormatStop> formatStopOf(std::string_view text);

/// Formats `text` and moves `caret` (UTF-16 code units) to the same character of the result. Gives the
/// input and the caret clamped to it when formatting changes nothing or would change more than layout.
std::pair<std::string, std::size_t> formatRyxAt(std::string_view text, std::size_t caret);

/// Whether `formatted` differs from `input` in layout only: the same characters apart from white space,
/// and white space between text and tags exactly where the input has it.
bool formatIsLossless(std::string_view input, std::string_view formatted);

/// The authored form of an internal control-element name ("ryx-each" gives "@foreach"), or `name`.
std::string authoredName(std::string_view name);

} // namespace talvo_core
