#pragma once

// Chapter texts an author writes: WebVTT, the JSON chapters form (an object's "chapters" array or
// a bare array) and the plain list ("0 Intro; 1:30 Verse"), inline in the `chapters` attribute or
// in a chapter file.

#include "talvoapps/src/media/chapters/chapter_list.h"

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

class ChapterText {
public:
    /// The trimmed text begins "[" or "{", or with a time, white space and more text.
    static bool isInline(std::string_view text);
    /// Chapters written in the attribute itself: JSON, or entries split at ";" and line ends.
    static ChapterList inlineList(std::string_view text);
    /// A chapter file: WebVTT, JSON (relative links resolved against `base`) or the plain list.
    /// Throws `base::Exception` for JSON that does not decode.
    static ChapterList file(std::string_view text, const std::optional<std::string>& base);
    static ChapterList json(const base::Value& value, const std::optional<std::string>& base);
    static ChapterList vtt(std::string_view text);
};

/// Text with its leading white space removed (a byte-order mark counts as white space), then the
/// first byte-order mark removed, then leading white space again.
std::string withoutLeadingMarks(std::string_view text);
/// One timed block of a WebVTT text: its start, its end when readable, the line before the timing
/// line (a cue identifier) and the lines after it joined by single blanks.
struct VttBlock {
    double start = 0;
    std::optional<double> end;
    std::optional<std::string> id;
    std::string payload;
};
/// The timed blocks of a WebVTT text: blocks split at blank lines ("\r\n" and "\r" read as "\n");
/// a block without a timing line (`^\s*(\S+)\s+-->\s+(\S+)`, the first line holding "-->") or
/// whose start does not read is skipped.
std::vector<VttBlock> vttBlocks(std::string_view text);
/// A JSON time: a number as seconds, or text read by `parseChapterTime`.
std::optional<double> jsonTime(const base::Value& value);
/// The text form of a JSON value: text as it is, none as empty, anything else as JSON.
std::string jsonText(const base::Value& value);
/// A member, or the other member when the first is absent or null.
base::Value memberOr(const base::Value& object, std::string_view first, std::string_view second);

} // namespace talvoapps
