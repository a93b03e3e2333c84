/*
 * Recognises a media container by its first twelve bytes and hands the source to the matching
 * reader, giving the empty list for unknown or very short data.
 */
#include "talvoapps/src/media/chapters/chapter_formats.h"

namespace talvoapps {

base::Task<ChapterList> ChapterFormats::read(ByteSource& source) {
    using namespace chapter_readers;
    const std::string head = co_await source.read(0, 12);
    if (head.size() < 4) co_return ChapterList::empty();
    if (head.starts_with("ID3")) {
        ChapterList tagged = co_await readId3(source);
        if (!tagged.chapters.empty()) co_return tagged;
        // A FLAC stream can follow an ID3v2 tag, so a tag without chapters leads to a second look
        // right behind it.
        const std::int64_t streamStart = id3TagEnd(head);
        const std::string behind = co_await source.read(streamStart, 12);
        if (behind.size() >= 4 && behind.starts_with("fLaC")) co_return co_await readFlac(source, streamStart);
        co_return tagged;
    }
    // The box type follows a four-byte size.
    if (head.size() >= 8 && head.compare(4, 4, "ftyp") == 0) co_return co_await readMp4(source);
    if (head.starts_with("OggS")) co_return co_await readOgg(source);
    if (head.starts_with("fLaC")) co_return co_await readFlac(source, 0);
    if (head.starts_with("\x1A\x45\xDF\xA3")) co_return co_await readMkv(source);
    co_return ChapterList::empty();
}

} // namespace talvoapps
