/*
 * Checks the chapter readers for ID3v2, Ogg, FLAC, MP4 and Matroska against files built in memory.
 * The format tests compose bytes with the fixture writers, sometimes overwrite a size or a flag,
 * pass the result through ChapterFormats::read and compare the chapters as short text lines.
 * Damaged input falls into two groups that must stay apart: some of it ends the scan quietly and
 * keeps what was found, and some fails with a message.
 */
#include "talvoapps/src/media/chapters/chapter_formats.h"

#include "talvoapps/tests/media/chapters/media_fixture_writers.h"

#include "base/task.h"

#include <gtest/gtest.h>

#include <sstream>

namespace talvoapps {
namespace {

using namespace fixtures;

ChapterList readBytes(std::string bytes) {
    MemorySource source(std::move(bytes));
    return base::runTask(ChapterFormats::read(source));
}

/// The chapters as "start title" lines, with "-end" when they have one.
std::vector<std::string> lines(const ChapterList& list) {
    std::vector<std::string> out;
    for (const RawChapter& chapter : list.chapters) {
        std::ostringstream line;
        // Whole seconds print without decimals. The space after the start stays when the title is
        // empty, so "2 " has neither title nor end, and "0  -5" has an end but no title.
        line << chapter.start << " " << chapter.title;
        if (chapter.end) line << " -" << *chapter.end;
        if (chapter.link) line << " <" << *chapter.link << ">";
        // Cuts the data URI before its first semicolon, so the media type is compared and not the
        // picture data.
        if (chapter.image) line << " [" << chapter.image->substr(0, chapter.image->find(';')) << "]";
        out.push_back(line.str());
    }
    return out;
}

std::string failureOf(std::string bytes) {
    try {
        readBytes(std::move(bytes));
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

TEST(ChapterTimeTest, ParsesOneToThreeParts) {
    // Only the last part may carry a fraction, after a point or a comma. Minutes can pass 59, so
    // 90:00 is 5400, and 1:02:03.5 is 3600 + 120 + 3.5. Spaces are accepted around the text but
    // not inside it, and signs are refused.
    const std::vector<std::pair<std::string, std::optional<double>>> rows = {
        {"1:02:03.5", 3723.5},
        {"02:03", 123},
        {"75", 75},
        {"00:01:02,250", 62.25},
        {" 90:00 ", 5400},
        {"-1", std::nullopt},
        {"1: 2", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1.", std::nullopt},
        {"", std::nullopt},
        {"1.5:2", std::nullopt},
        {"+3", std::nullopt},
    };
    for (const auto& [text, seconds] : rows) EXPECT_EQ(parseChapterTime(text), seconds) << text;
}

TEST(Id3ChaptersTest, FramesOrderAndTexts) {
    const std::string utf16le = std::string("\x01\xFF\xFE", 3) + std::string("O\0n\0e\0\0\0", 8);
    const std::string utf16be = std::string("\x02", 1) + std::string("\0T\0w\0o", 6);
    const std::string png = std::string("\x89PNG\r\n", 6) + std::string(10, 'p');
    // The leading std::string makes the whole chain string concatenation. The frame calls its type
    // "PNG", which is no full media type, so the expected image/png has to come from the signature
    // bytes.
    const std::string apic = std::string(1, '\0') + "PNG" + '\0' + '\3' + "cover" + '\0' + png;
    // The 19 bytes include a space at either end and a zero byte, none of which may remain in the
    // link.
    const std::string wxxx = std::string(1, '\0') + "desc" + '\0' + std::string(" https://x.test/1\0 ", 19);
    struct Row {
        const char* name;
        std::string tag;
        std::vector<std::string> expected;
    };
    // Times are stored in milliseconds, and an end of 0xFFFFFFFF means none. A CTOC lists ids: an
    // unknown one is passed over and a repeated one lists its chapter again, so four ids with one
    // missing give three lines. The low bit of its flags marks it as ordered, and a later CTOC
    // without that bit does not replace it. A second CHAP with the same id overwrites the first,
    // so the start is 2 and not 1. A picture one byte over the limit costs the image, not the
    // chapter.
    const std::vector<Row> rows = {
        {"frame order without a CTOC",
         id3Tag(3, {chap("b", 5000, 9000, 3, {{"TIT2", textBody("B")}}), chap("a", 0, 5000, 3, {{"TIT2", textBody("A")}})}),
         {"5 B -9", "0 A -5"}},
        {"a CTOC's order wins",
         id3Tag(4, {chap("b", 5000, 9000, 4), chap("a", 0, 5000, 4), ctoc("toc", 3, {"a", "b", "missing", "a"})}),
         {"0  -5", "5  -9", "0  -5"}},
        {"the ordered CTOC beats a later one without the flag",
         id3Tag(3, {chap("a", 0, 1000, 3), chap("b", 1000, 2000, 3), ctoc("t1", 1, {"b", "a"}), ctoc("t2", 0, {"a", "b"})}),
         {"1  -2", "0  -1"}},
        {"neither flagged: the last order",
         id3Tag(3, {chap("a", 0, 1000, 3), chap("b", 1000, 2000, 3), ctoc("t1", 0, {"b", "a"}), ctoc("t2", 0, {"a", "b"})}),
         {"0  -1", "1  -2"}},
        {"no end, short CHAP ignored, later CHAP replaces in place",
         id3Tag(3, {chap("a", 1000, 0xFFFFFFFF, 3), {"CHAP", std::string("x\0", 2) + "short"}, chap("a", 2000, 0xFFFFFFFF, 3)}),
         {"2 "}},
        {"UTF-16 titles, WXXX link, APIC typed by its bytes",
         id3Tag(3, {chap("a", 0, 1000, 3, {{"TIT2", utf16le}, {"WXXX", wxxx}, {"APIC", apic}}),
                    chap("b", 1000, 2000, 3, {{"TIT2", utf16be}})}),
         {"0 One -1 <https://x.test/1> [data:image/png]", "1 Two -2"}},
        {"an APIC over 262144 bytes gives no picture",
         id3Tag(3, {chap("a", 0, 1000, 3, {{"APIC", std::string(1, '\0') + "image/jpeg" + '\0' + '\3' + '\0' +
                                                        std::string(262145, 'j')}})}),
         {"0  -1"}},
        {"padding ends the scan; a frame past the tag ends it",
         id3Tag(3, {chap("a", 0, 1000, 3)}, 0, std::string(20, '\0') + "CHAP"), {"0  -1"}},
        {"version 2 is not read", [] {
             std::string tag = id3Tag(3, {chap("a", 0, 1000, 3)});
             tag[3] = 2;
             return tag;
         }(), {}},
    };
    for (const Row& row : rows) EXPECT_EQ(lines(readBytes(row.tag)), row.expected) << row.name;

    // A frame whose size passes the tag's end ends the scan, keeping what came before.
    std::string lying = id3Tag(3, {chap("a", 0, 1000, 3), chap("b", 1000, 2000, 3)});
    // The first CHAP sits at offset 10, right behind the tag header, so a search from 11 finds the
    // second one. Its size follows the 4 bytes of the id.
    lying.replace(lying.find("CHAP", 11) + 4, 4, be(100000, 4)); // the second frame's size
    EXPECT_EQ(lines(readBytes(lying)), (std::vector<std::string>{"0  -1"}));
}

TEST(Id3ChaptersTest, UnsynchronisedTagsReadAsPlainOnes) {
    // 0xFF bytes in the times and the title: stored with a 0x00 after each under the flag.
    const std::vector<Id3Frame> frames = {chap("a", 0xFF00FF, 0xFFFFFFFF, 3, {{"TIT2", textBody("\xFF\xFF")}})};
    const std::string plain = id3Tag(3, frames);
    const std::string body = unsynchronise(plain.substr(10));
    // The header is built again because its size has to count the inserted zero bytes. Flag 0x80
    // marks the body as unsynchronised, and the size carries seven bits in each byte.
    const std::string flagged =
        std::string("ID3\3\0\x80", 6) + syncsafe(static_cast<std::uint32_t>(body.size())) + body;
    ASSERT_NE(body.find(std::string("\xFF\0", 2)), std::string::npos);
    EXPECT_EQ(readBytes(flagged), readBytes(plain));
    // Rules out that the two lists match only because both are empty.
    EXPECT_EQ(readBytes(plain).chapters.size(), 1u);
}

TEST(Id3ChaptersTest, CutShortHeadersFail) {
    EXPECT_EQ(failureOf(std::string("ID3\3\0\0\0\0", 8) + "\x01"), "the ID3v2 header is cut short");
    // The tag says it is long, the file ends inside a frame header.
    std::string tag = id3Tag(3, {chap("a", 0, 1000, 3)});
    tag.replace(6, 4, syncsafe(4000));
    // The tag claims 4000 bytes, so the scan goes on behind the real frame and meets 4 of the 10
    // bytes of a frame header. Running out of file is a failure, whereas a frame that passes the
    // end of its tag only ends the scan.
    EXPECT_EQ(failureOf(tag + "CHAP"), "an ID3v2 frame header is cut short");
}

TEST(VorbisChaptersTest, OggOpusAndFlac) {
    // Keys ignore case and leading zeros, so CHAPTER03 and chapter3name belong together, and the
    // last name wins. The unreadable time for chapter 3 does not block the later valid one.
    // Chapter 2 has a link but no start, so it is dropped.
    const std::vector<std::string> comments = {
        "chapter001=00:00:00.000", "CHAPTER001NAME=Intro", "CHAPTER2URL=https://x", "CHAPTER3=bad",
        "CHAPTER03=00:01:00",      "chapter3name=Three",   "ARTIST=nobody",         "CHAPTER003NAME=Three again"};
    const std::vector<std::string> expected = {"0 Intro", "60 Three again"};
    EXPECT_EQ(lines(readBytes(opusFile(comments))), expected);
    // The comment packet across pages of four segments each.
    EXPECT_EQ(lines(readBytes(opusFile(comments, 1))), expected);
    const std::string vorbis =
        oggPages({"\x01vorbis" + std::string(23, '\0'), "\x03vorbis" + vorbisComments(comments)});
    EXPECT_EQ(lines(readBytes(vorbis)), expected);
    EXPECT_EQ(readBytes(oggPages({"OpusHead", "Something else"})), ChapterList::empty());

    // The duration is total samples over rate: 44100 × 90 / 44100 = 90 s here, and 120000 / 48000
    // = 2.5 s for the stream without comments.
    const ChapterList flac = readBytes(flacFile(44100, 44100 * 90, &comments));
    EXPECT_EQ(lines(flac), expected);
    EXPECT_EQ(flac.duration, 90.0);
    const ChapterList bare = readBytes(flacFile(48000, 48000 * 5 / 2, nullptr));
    EXPECT_TRUE(bare.chapters.empty());
    EXPECT_EQ(bare.duration, 2.5);
    // An ID3 tag without chapters in front of a FLAC stream.
    const ChapterList tagged = readBytes(id3Tag(3, {{"TIT2", textBody("song")}}) + flacFile(44100, 44100, &comments));
    EXPECT_EQ(lines(tagged), expected);
}

TEST(VorbisChaptersTest, LyingCountsAndHugeNumbers) {
    std::string block = vorbisComments({"CHAPTER1=5"});
    // CHAPTER1=5 is 10 bytes behind a 4-byte length, so that length begins 14 bytes from the end.
    // A comment reaching past the block is left out without an error.
    block.replace(block.size() - 14, 4, le32(1000)); // the comment claims 1000 bytes
    EXPECT_TRUE(chapter_readers::vorbisComments(block, 3.0).chapters.empty());
    std::string many = vorbisComments({"CHAPTER1=5"});
    // The count follows the vendor's 4-byte length and its text, so offset 11 holds only while the
    // writer's vendor string has 7 bytes. A false count of 4294967295 must not lose the one
    // comment that is there.
    many.replace(11, 4, le32(0xFFFFFFFF)); // the count
    EXPECT_EQ(lines(chapter_readers::vorbisComments(many, std::nullopt)), (std::vector<std::string>{"5 "}));
    EXPECT_EQ(chapter_readers::vorbisComments("short", 1.0), ChapterList::empty());
    EXPECT_EQ(failureOf(opusFile({"CHAPTER99999999999999999999=1"})),
              "the chapter number 99999999999999999999 is too large");
}

TEST(Mp4ChaptersTest, ChapterTrackNeroAndTheirEdges) {
    Mp4Track audio{
        .id = 1, .handler = "soun", .timescale = 1000, .chapterRefs = {2}, .durations = {1000}, .samples = {"aa"}};
    // A start is the sum of the durations before it: at 10 units a second, 300 and 450 give 0, 30
    // and 75 s, and the next 10 gives 76. A text sample opens with a 2-byte length, so "x" is too
    // short and yields an empty title. The last sample holds 6 bytes, a little-endian byte order
    // mark and "Hi".
    Mp4Track text{.id = 2,
                  .handler = "text",
                  .timescale = 10,
                  .durations = {300, 450, 10, 10},
                  .samples = {textSample("Opening"), textSample("Middle"), "x", std::string("\0\x06\xFF\xFEH\0i\0", 8)},
                  .sampleFormat = "text"};
    // Nero times count steps of 100 ns, so 600000000 is 60 s. When the audio track refers to a
    // chapter track, that track wins over this list.
    const std::vector<std::pair<std::uint64_t, std::string>> nero = {{0, "N1"}, {600000000, "N2"}};
    const ChapterList book = readBytes(mp4File({audio, text}, 600, 600 * 3600, &nero));
    EXPECT_EQ(lines(book), (std::vector<std::string>{"0 Opening", "30 Middle", "75 ", "76 Hi"}));
    EXPECT_EQ(book.duration, 3600.0);

    // Without a chapter track, the Nero list; with version-1 boxes.
    const ChapterList neroOnly = readBytes(mp4File({audio}, 1000, 120000, &nero, 1));
    EXPECT_EQ(lines(neroOnly), (std::vector<std::string>{"0 N1", "60 N2"}));
    EXPECT_EQ(neroOnly.duration, 120.0);

    // A top-level box of size 0 runs to the end; one of size 1 has a 64-bit size.
    std::string sizeZero = mp4File({audio, text}, 600, 600, nullptr);
    // A box stores its 4-byte size in front of its type, hence the step back.
    const std::size_t moov = sizeZero.find("moov") - 4;
    sizeZero.replace(moov, 4, be(0, 4));
    EXPECT_EQ(readBytes(sizeZero).chapters.size(), 4u);
    std::string wide = mp4File({audio, text}, 600, 600, nullptr);
    // A 32-bit size of 1 points to the 64-bit size after the type: 4 + 4 + 8 + 8 = 24 bytes.
    // Taking the 1 literally would keep the scan from stepping on to moov.
    wide.insert(wide.find("moov") - 4, be(1, 4) + "free" + be(24, 8) + std::string(8, '\0'));
    EXPECT_EQ(readBytes(wide).chapters.size(), 4u);

    // A cut mvhd fails; a file without moov has no chapters.
    EXPECT_EQ(failureOf(box("ftyp", "isom") + box("moov", box("mvhd", std::string("\0\0", 2)))),
              "the MP4 mvhd box is cut short");
    EXPECT_EQ(readBytes(box("ftyp", "isom") + box("free", "")), ChapterList::empty());
}

TEST(MkvChaptersTest, SeekHeadDurationAtomsAndUnknownSizes) {
    // Starts and ends are in nanoseconds. A chapter takes its first title, so "Uno" is unused, and
    // atoms that are hidden or lack a start are left out.
    const std::vector<MkvAtom> atoms = {{.startNs = 0, .titles = {"One", "Uno"}},
                                        {.startNs = 30'000'000'000, .endNs = 45'000'000'000, .titles = {"Two"}},
                                        {.startNs = 40'000'000'000, .titles = {"Hidden"}, .hidden = true},
                                        {.titles = {"No start"}}};
    const std::vector<std::string> expected = {"0 One", "30 Two -45"};
    const ChapterList behind = readBytes(mkvFile(atoms, 60000, true, 4096));
    EXPECT_EQ(lines(behind), expected);
    EXPECT_EQ(behind.duration, 60.0);
    // Only the third argument differs from the call above: the chapters are no longer found, yet
    // the duration is.
    const ChapterList unreached = readBytes(mkvFile(atoms, 60000, false, 4096));
    EXPECT_TRUE(unreached.chapters.empty());
    EXPECT_EQ(unreached.duration, 60.0);
    EXPECT_EQ(readBytes(mkvFile(atoms, 60000, false, 64, true, true)).duration, 60.0);
    EXPECT_EQ(lines(readBytes(mkvFile(atoms, 60000, false, 64, true))), expected);

    // A segment of unknown size is scanned to the end of the source.
    const std::string header = ebml(0x1A45DFA3, ebml(0x4282, "webm"));
    EXPECT_EQ(lines(readBytes(header + ebmlUnknown(0x18538067, mkvChapters(atoms)))), expected);
    // A first element of unknown size that is not a segment ends the read.
    EXPECT_EQ(readBytes(std::string("\x1A\x45\xDF\xA3\xFF", 5) + mkvChapters(atoms)), ChapterList::empty());
    // An id longer than 4 bytes ends the scan without failing.
    EXPECT_EQ(readBytes(header + ebml(0x18538067, std::string("\x08\x01\x02\x03\x04\x81x", 7))).chapters.size(), 0u);
}

TEST(ChapterFormatsTest, ChoosesByTheFirstBytes) {
    // Input too short for a signature, or with one that no reader takes, gives an empty list and
    // not a failure.
    EXPECT_EQ(readBytes(""), ChapterList::empty());
    EXPECT_EQ(readBytes("abc"), ChapterList::empty());
    EXPECT_EQ(readBytes("RIFF....WAVE"), ChapterList::empty());
}

} // namespace
} // namespace talvoapps
