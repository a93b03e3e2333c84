#pragma once

// The chapters embedded in a media file, read through a byte source with small range reads:
// ID3v2 tags (MP3, and FLAC files behind an ID3v2 tag), Ogg (Vorbis and Opus comment headers),
// FLAC (the Vorbis comment block), MP4 and QuickTime (a chapter track or a Nero list) and
// Matroska (the first edition of the chapters element, reached through the seek head when it lies
// after the media data). `ChapterFormats::read` chooses the reader by the file's first bytes.
//
// Nothing readable gives the empty list. A fixed-size header that the data ends inside, a box
// field cut short, or a Vorbis chapter number past 64 bits fails the read; so does a source that
// passes its fetch limit (`ChapterReadLimit`).

#include "talvoapps/src/media/byte_source.h"
#include "talvoapps/src/media/chapters/chapter_list.h"

#include "base/task.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace talvoapps {

class ChapterFormats {
public:
    static base::Task<ChapterList> read(ByteSource& source);
};

namespace chapter_readers {

base::Task<ChapterList> readId3(ByteSource& source);
/// The offset after an ID3v2 tag, from its 10-byte header (footer included).
std::int64_t id3TagEnd(std::string_view header);
base::Task<ChapterList> readOgg(ByteSource& source);
base::Task<ChapterList> readFlac(ByteSource& source, std::int64_t streamStart);
/// The chapters of a Vorbis comment block (CHAPTERnnn, CHAPTERnnnNAME, CHAPTERnnnURL).
ChapterList vorbisComments(std::string_view bytes, std::optional<double> duration);
base::Task<ChapterList> readMp4(ByteSource& source);
base::Task<ChapterList> readMkv(ByteSource& source);

} // namespace chapter_readers

} // namespace talvoapps
