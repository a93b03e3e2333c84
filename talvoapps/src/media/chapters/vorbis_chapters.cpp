/*
 * Reads chapters written as Vorbis comments, such as `CHAPTER001=` with a time, `CHAPTER001NAME=`
 * and `CHAPTER001URL=`, from Ogg and FLAC. `readOgg` joins the segments of the second packet and
 * `readFlac` steps through the metadata blocks; both pass the comment bytes to `vorbisComments`,
 * which merges the parts by chapter number. Only FLAC supplies a duration here.
 */
#include "talvoapps/src/media/chapters/chapter_formats.h"

#include "base/ascii.h"

#include <map>
#include <vector>

namespace talvoapps::chapter_readers {

namespace {

using namespace chapter_bytes;

// The parts come in separate comments in any order, so each is optional until all are read.
struct VorbisChapter {
    std::optional<double> start;
    std::optional<std::string> name;
    std::optional<std::string> link;
};

} // namespace

ChapterList vorbisComments(std::string_view bytes, std::optional<double> duration) {
    if (bytes.size() < 8) return ChapterList::empty();
    // Held in 64 bits so that adding 8 to a large 32-bit length can't wrap.
    const std::uint64_t vendor = le32(bytes, 0);
    if (vendor + 8 > bytes.size()) return ChapterList::empty();
    const std::uint32_t count = le32(bytes, vendor + 4);
    std::size_t position = vendor + 8;
    std::map<std::string, VorbisChapter> byKey;
    std::vector<std::string> started; // keys in the order they first received a start
    for (std::uint32_t k = 0; k < count; ++k) {
        if (position + 4 > bytes.size()) break;
        const std::uint32_t length = le32(bytes, position);
        position += 4;
        // `position` is within the bytes here, so the subtraction can't go below zero. A comment
        // that is cut short ends the list, and those before it still count.
        if (length > bytes.size() - position) break;
        const std::string comment = utf8(bytes.substr(position, length));
        position += length;
        std::string_view text = comment;
        if (!base::startsWithIgnoringAsciiCase(text, "CHAPTER")) continue;
        text.remove_prefix(7);
        std::size_t digits = 0;
        while (digits < text.size() && base::isAsciiDigit(text[digits])) ++digits;
        if (digits == 0) continue;
        const std::string_view number = text.substr(0, digits);
        text.remove_prefix(digits);
        enum class Kind { start, name, link } kind = Kind::start;
        if (base::startsWithIgnoringAsciiCase(text, "NAME")) {
            kind = Kind::name;
            text.remove_prefix(4);
        } else if (base::startsWithIgnoringAsciiCase(text, "URL")) {
            kind = Kind::link;
            text.remove_prefix(3);
        }
        // Skips names with anything else between the number or suffix and the equals sign.
        if (!text.starts_with('=')) continue;
        const std::string_view value = text.substr(1);
        std::uint64_t parsed = 0;
        for (char c : number) {
            // Leaves room for one more digit, up to 9, within a signed 64-bit number.
            if (parsed > (INT64_MAX - 9) / 10)
                throw base::Exception("the chapter number " + std::string(number) + " is too large");
            parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // Going through the number drops leading zeros, so `CHAPTER1NAME` belongs to `CHAPTER001`.
        const std::string key = std::to_string(parsed);
        VorbisChapter& chapter = byKey[key];
        if (kind == Kind::start) {
            const std::optional<double> start = parseChapterTime(value);
            if (!start) continue;
            // A repeated start replaces the time but keeps the chapter's first place in the list.
            if (!chapter.start) started.push_back(key);
            chapter.start = start;
        } else if (kind == Kind::name) {
            chapter.name = std::string(value);
        } else {
            chapter.link = std::string(value);
        }
    }
    ChapterList list;
    list.duration = duration;
    // Chapters come out in the order of their first valid start, not by number; a name or link
    // without a start is left out.
    for (const std::string& key : started) {
        const VorbisChapter& chapter = byKey.at(key);
        list.chapters.push_back(
            RawChapter{.start = *chapter.start, .title = chapter.name.value_or(""), .link = chapter.link});
    }
    return list;
}

base::Task<ChapterList> readOgg(ByteSource& source) {
    std::int64_t page = 0;
    int packet = 0;
    std::string comments;
    // `packet` and `comments` live outside the loop because a packet may go on into the next page.
    while (true) {
        const std::string header = co_await source.read(page, 27);
        if (header.size() < 27 || !header.starts_with("OggS")) co_return ChapterList::empty();
        const int segments = static_cast<unsigned char>(header[26]);
        const std::string lacing = co_await source.read(page + 27, segments);
        if (static_cast<int>(lacing.size()) < segments) throw base::Exception("an Ogg page is cut short");
        std::int64_t data = page + 27 + segments;
        for (char value : lacing) {
            const int size = static_cast<unsigned char>(value);
            if (packet == 1 && size > 0) {
                const std::string segment = co_await source.read(data, size);
                comments += segment;
            }
            data += size;
            // A lacing value under 255 ends a packet: 600 bytes are laced as 255, 255, 90, and 510
            // bytes as 255, 255, 0.
            if (size < 255) {
                if (packet == 1) {
                    // The comment data starts after the signature, 8 bytes for Opus and 7 for
                    // Vorbis (a type byte and the name).
                    if (comments.size() > 8 && comments.starts_with("OpusTags"))
                        co_return vorbisComments(std::string_view(comments).substr(8), std::nullopt);
                    if (comments.size() > 7 && comments[0] == 3 && comments.compare(1, 6, "vorbis") == 0)
                        co_return vorbisComments(std::string_view(comments).substr(7), std::nullopt);
                    co_return ChapterList::empty();
                }
                ++packet;
            }
        }
        page = data;
    }
}

base::Task<ChapterList> readFlac(ByteSource& source, std::int64_t streamStart) {
    // Steps over the 4-byte stream marker to the first metadata block.
    std::int64_t position = streamStart + 4;
    std::optional<double> duration;
    while (true) {
        const std::string header = co_await source.read(position, 4);
        if (header.size() < 4) co_return ChapterList::empty();
        const bool last = (static_cast<unsigned char>(header[0]) & 0x80) != 0;
        const int type = static_cast<unsigned char>(header[0]) & 0x7F;
        // The low 24 bits are the length: a header of 84 00 00 10 means last block, type 4, 16
        // bytes.
        const std::int64_t length = u32(header, 0) & 0xFFFFFF;
        if (type == 0) {
            const std::string info = co_await source.read(position + 4, 18);
            if (info.size() == 18) {
                const auto b = [&](std::size_t i) {
                    return static_cast<std::uint64_t>(static_cast<unsigned char>(info[i]));
                };
                // The rate takes 20 bits across three bytes: 0A C4 42 gives 0xAC44, or 44100. The
                // sample total is the 36 bits that end the block's first 18 bytes.
                const std::uint64_t rate = b(10) << 12 | b(11) << 4 | b(12) >> 4;
                const std::uint64_t total = (b(13) & 0x0F) << 32 | u32(info, 14);
                if (rate > 0 && total > 0) duration = static_cast<double>(total) / static_cast<double>(rate);
            }
        } else if (type == 4) {
            const std::string block = co_await source.read(position + 4, length);
            // Carries a duration only if the type 0 block came earlier, as FLAC's order requires.
            co_return vorbisComments(block, duration);
        }
        position += 4 + length;
        if (last) co_return ChapterList{.chapters = {}, .duration = duration};
    }
}

} // namespace talvoapps::chapter_readers
