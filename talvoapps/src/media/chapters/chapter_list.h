#pragma once

// Chapters of a media resource: the raw records the container readers and chapter texts produce
// (`RawChapter`, `ChapterList`), the published form the media elements show (`MediaChapter`), the
// chapter time syntax, and the byte routines the container readers share.

#include "base/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

struct RawChapter {
    double start = 0;  // seconds
    std::string title; // empty when the container gives none
    std::optional<double> end;
    std::optional<std::string> link;
    std::optional<std::string> image; // a data: URL

    bool operator==(const RawChapter&) const = default;
};

struct MediaChapter {
    int index = 0;     // from 1, in time order
    std::string title; // never empty
    double start = 0;  // seconds, to the millisecond
    std::optional<double> end;
    std::optional<std::string> url;
    std::optional<std::string> image;

    bool operator==(const MediaChapter&) const = default;
    /// "index", "title", "start" (an integer when whole), and when present "end", "url", "image".
    base::Value toMap() const;
};

struct ChapterList {
    std::vector<RawChapter> chapters; // as the container gives them, not sorted
    std::optional<double> duration;   // of the media, when the container states it

    bool operator==(const ChapterList&) const = default;
    static const ChapterList& empty();

    /// Sorted by start, numbered from 1, untitled ones named "Chapter <n>", times to the
    /// millisecond; each ends at the next one's start, the last at its own end or the duration
    /// (the list's own, else `fallbackDuration`) when after its start.
    std::vector<MediaChapter> published(std::optional<double> fallbackDuration = std::nullopt) const;
};

/// "1:02:03.5" → 3723.5, "02:03" → 123, "75" → 75, "00:01:02,250" → 62.25; none for anything else
/// (signs, inner blanks, a fourth part).
std::optional<double> parseChapterTime(std::string_view text);

/// A time rounded to the millisecond, halves away from zero.
double roundToMillisecond(double seconds);
/// A time as readings carry it: an integer when whole, else a real.
base::Value timeValue(double seconds);

namespace chapter_bytes {

/// Big-endian unsigned integers at an offset; 0 for bytes past the data.
std::uint32_t u16(std::string_view bytes, std::size_t at);
std::uint32_t u32(std::string_view bytes, std::size_t at);
std::uint64_t u64(std::string_view bytes, std::size_t at);
std::uint32_t le32(std::string_view bytes, std::size_t at);
/// Four 7-bit groups, most significant first.
std::uint32_t syncsafe(std::string_view bytes, std::size_t at);
/// The characters of bytes [from, to), one per byte (to clamped to the data).
std::string ascii(std::string_view bytes, std::size_t from, std::size_t to);
/// UTF-8 with malformed sequences as U+FFFD.
std::string utf8(std::string_view bytes);
/// Latin-1 to UTF-8.
std::string latin1(std::string_view bytes);
/// UTF-16: FF FE means little-endian, FE FF big-endian (both skipped), else big-endian; a lone last
/// byte is dropped.
std::string utf16(std::string_view bytes);
/// A picture as a data: URL; none when empty or over 262144 bytes. A mime without "/" is replaced
/// by "image/png" for bytes that begin 0x89 0x50, else "image/jpeg".
std::optional<std::string> imageUri(std::string_view mime, std::string_view bytes);

} // namespace chapter_bytes

} // namespace talvoapps
