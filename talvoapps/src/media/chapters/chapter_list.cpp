/*
 * Turns raw chapter records into a numbered list in time order, and parses, rounds and formats
 * chapter times. Publishing sorts a copy, so the raw list keeps its container's order. The byte
 * routines at the end decode integers, text and pictures; the integer ones read bytes past the
 * data as zero instead of failing, so a caller for whom zero is a valid value has to check the
 * size first.
 */
#include "talvoapps/src/media/chapters/chapter_list.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/utf16.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

const ChapterList& ChapterList::empty() {
    static const ChapterList none;
    return none;
}

double roundToMillisecond(double seconds) { return std::round(seconds * 1000) / 1000; }

base::Value timeValue(double seconds) {
    // The bound lies just under 2^53, where a double still holds every integer exactly, so the
    // cast loses nothing. 90.0 becomes the integer 90; 90.5 and non-finite values stay reals.
    if (std::isfinite(seconds) && seconds == std::floor(seconds) && std::fabs(seconds) < 9.0e15)
        return base::Value(static_cast<std::int64_t>(seconds));
    return base::Value(seconds);
}

base::Value MediaChapter::toMap() const {
    base::ValueMap map;
    map.set("index", index);
    map.set("title", title);
    map.set("start", timeValue(start));
    if (end) map.set("end", timeValue(*end));
    if (url) map.set("url", *url);
    if (image) map.set("image", *image);
    return base::Value::map(std::move(map));
}

std::vector<MediaChapter> ChapterList::published(std::optional<double> fallbackDuration) const {
    std::vector<RawChapter> sorted = chapters;
    // A stable sort keeps chapters with the same start in the container's order; the earlier one
    // then gets an end equal to its start.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RawChapter& a, const RawChapter& b) { return a.start < b.start; });
    const std::optional<double> total = duration ? duration : fallbackDuration;
    std::vector<MediaChapter> out;
    out.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const RawChapter& raw = sorted[i];
        MediaChapter chapter;
        chapter.index = static_cast<int>(i) + 1;
        chapter.title = std::string(base::trimAscii(raw.title));
        if (chapter.title.empty()) chapter.title = "Chapter " + std::to_string(i + 1);
        chapter.start = roundToMillisecond(raw.start);
        // The next start wins even over the chapter's own end: starts 0 and 60 with a first end of
        // 50 publish 0 to 60. Only the last chapter uses its own end, then the total, each only
        // when later than its start; otherwise its end stays unset.
        if (i + 1 < sorted.size()) {
            chapter.end = roundToMillisecond(sorted[i + 1].start);
        } else if (raw.end && *raw.end > raw.start) {
            chapter.end = roundToMillisecond(*raw.end);
        } else if (total && *total > raw.start) {
            chapter.end = roundToMillisecond(*total);
        }
        chapter.url = raw.link;
        chapter.image = raw.image;
        out.push_back(std::move(chapter));
    }
    return out;
}

std::optional<double> parseChapterTime(std::string_view text) {
    std::string time(base::trimAscii(text));
    // A comma serves as the decimal point. One outside the last part still fails, because the
    // earlier parts must be digits only.
    std::replace(time.begin(), time.end(), ',', '.');
    std::vector<std::string_view> parts = base::splitAt(time, ':');
    if (parts.empty() || parts.size() > 3) return std::nullopt;
    double total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        const bool last = i + 1 == parts.size();
        std::string_view whole = part, fraction;
        if (last) {
            const std::size_t dot = part.find('.');
            if (dot != std::string_view::npos) {
                whole = part.substr(0, dot);
                fraction = part.substr(dot + 1);
                // Digits are needed on both sides of the point, so "5." and ".5" are both refused.
                if (fraction.empty() || !base::isAsciiDigits(fraction)) return std::nullopt;
            }
        }
        // Checking digits before strtod keeps out the signs, exponents, hex and "inf" it would
        // accept.
        if (whole.empty() || !base::isAsciiDigits(whole)) return std::nullopt;
        const double value = std::strtod(std::string(part).c_str(), nullptr);
        // Each step moves the sum up one base-60 place: "1:02:03.5" goes 1, 62, 3723.5. Parts
        // aren't held below 60, so "90:75" gives 5475.
        total = total * 60 + value;
    }
    // A digit string too long for a double becomes infinity and is refused here.
    if (!std::isfinite(total)) return std::nullopt;
    return total;
}

namespace chapter_bytes {

namespace {
std::uint8_t at(std::string_view bytes, std::size_t i) {
    // The unsigned cast keeps bytes from 0x80 up from turning negative before the callers shift
    // them.
    return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0;
}
} // namespace

std::uint32_t u16(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint32_t>(at(bytes, i)) << 8 | at(bytes, i + 1);
}

std::uint32_t u32(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint32_t>(at(bytes, i)) << 24 | static_cast<std::uint32_t>(at(bytes, i + 1)) << 16 |
           static_cast<std::uint32_t>(at(bytes, i + 2)) << 8 | at(bytes, i + 3);
}

std::uint64_t u64(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint64_t>(u32(bytes, i)) << 32 | u32(bytes, i + 4);
}

std::uint32_t le32(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint32_t>(at(bytes, i + 3)) << 24 | static_cast<std::uint32_t>(at(bytes, i + 2)) << 16 |
           static_cast<std::uint32_t>(at(bytes, i + 1)) << 8 | at(bytes, i);
}

std::uint32_t syncsafe(std::string_view bytes, std::size_t i) {
    // The top bit of each byte is masked off, not checked. 00 00 02 01 gives 2 * 128 + 1 = 257.
    return static_cast<std::uint32_t>(at(bytes, i) & 0x7F) << 21 |
           static_cast<std::uint32_t>(at(bytes, i + 1) & 0x7F) << 14 |
           static_cast<std::uint32_t>(at(bytes, i + 2) & 0x7F) << 7 | (at(bytes, i + 3) & 0x7F);
}

std::string ascii(std::string_view bytes, std::size_t from, std::size_t to) {
    to = std::min(to, bytes.size());
    if (from >= to) return {};
    return std::string(bytes.substr(from, to - from));
}

std::string utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t ascii = base::skipAscii(bytes, i);
        out.append(bytes.substr(i, ascii - i));
        i = ascii;
        if (i >= bytes.size()) break;
        const base::DecodedCodePoint decoded = base::decodeUtf8(bytes, i);
        base::appendUtf8(out, decoded.value);
        // Moving on by at least one byte guarantees that the loop ends even if a decoded length is
        // zero.
        i += std::max<std::size_t>(decoded.length, 1);
    }
    return out;
}

std::string latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // A Latin-1 byte is its own code point, so 0xE9 becomes U+00E9, two bytes in UTF-8. The
    // unsigned cast keeps it from being sign-extended.
    for (char c : bytes) base::appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf16(std::string_view bytes) {
    bool little = false;
    std::size_t i = 0;
    if (bytes.size() >= 2 && at(bytes, 0) == 0xFF && at(bytes, 1) == 0xFE) {
        little = true;
        i = 2;
    } else if (bytes.size() >= 2 && at(bytes, 0) == 0xFE && at(bytes, 1) == 0xFF) {
        i = 2;
    }
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (; i + 1 < bytes.size(); i += 2) {
        const auto a = at(bytes, i), b = at(bytes, i + 1);
        // After FF FE, the bytes 41 00 combine to 0x0041, "A"; without that mark they would be
        // 0x4100.
        units.push_back(static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b)));
    }
    return base::fromUtf16(units);
}

std::optional<std::string> imageUri(std::string_view mime, std::string_view bytes) {
    // The limit applies to the raw picture; base64 makes the resulting text about a third longer.
    if (bytes.empty() || bytes.size() > 262144) return std::nullopt;
    std::string type(mime);
    if (type.find('/') == std::string::npos)
        type = bytes.size() > 3 && at(bytes, 0) == 0x89 && at(bytes, 1) == 0x50 ? "image/png" : "image/jpeg";
    return "data:" + type + ";base64," + base::b64(bytes);
}

} // namespace chapter_bytes

} // namespace talvoapps
