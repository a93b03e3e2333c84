/*
 * Checks how chapters are read: first the text parsers and the published form alone, then the
 * loader, then the container readers over several sources. The loader cases pass
 * ChapterLoader::load a media path with optional chapter text and run the returned task to its
 * end; a failure is expected to come back as an empty list and a warning, not as an exception. The
 * loader's count of uncached loads carries on from one load to the next, so it is compared with a
 * value taken shortly before and not with a fixed number.
 */
#include "talvoapps/src/media/chapters/chapter_loader.h"

#include "talvoapps/src/media/chapters/chapter_formats.h"
#include "talvoapps/src/media/chapters/chapter_text.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/media/chapters/media_fixture_writers.h"
#include "talvoapps/tests/media/media_http_support.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/task.h"
#include "base/tests/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace talvoapps {
namespace {

using namespace fixtures;

std::vector<std::string> titles(const ChapterList& list) {
    std::vector<std::string> out;
    for (const RawChapter& chapter : list.chapters) out.push_back(std::to_string(chapter.start) + " " + chapter.title);
    return out;
}

class ChapterLoaderTest : public WarningsTest {
protected:
    // A folder of its own: ctest runs the cases of this fixture side by side, and one's tear-down
    // must not remove another's files.
    std::filesystem::path folder;
    void SetUp() override {
        WarningsTest::SetUp();
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable
        // string, and the folder's name is known only after the call.
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "chapter-loader-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // After a failed write the path is still returned.
        EXPECT_TRUE(base::writeFile(path, bytes).ok());
        return path.string();
    }
};

TEST(ChapterTextTest, InlineTestsAndForms) {
    // Inline text is a time, white space and a title, or else JSON. A lone "12", a decimal comma
    // and a time with two dots don't qualify.
    const std::vector<std::pair<std::string, bool>> inlineRows = {
        {"1:30 Intro", true},    {"[{}]", true},       {" {\"chapters\":[]}", true},
        {"chapters.vtt", false}, {"1,5 Intro", false}, {"12", false},
        {"1:30\tx", true},       {"1.5.5 x", false},
    };
    for (const auto& [text, expected] : inlineRows) EXPECT_EQ(ChapterText::isInline(text), expected) << text;
    // Off words are matched whole, trimmed and without regard to case: " OFF " counts, "offline"
    // doesn't. Absent and empty text are not off, since the loader then turns to the media's own
    // chapters.
    for (const auto& [text, off] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, false}, {"", false}, {" OFF ", true}, {"no", true}, {"None", true}, {"offline", false}})
        EXPECT_EQ(ChapterLoader::isOff(text), off) << text.value_or("(absent)");

    // Entries are split at semicolons, and 3:05.5 is 3 * 60 + 5.5 = 185.5 seconds.
    EXPECT_EQ(titles(ChapterText::inlineList("0 Intro; 1:30 Verse; 3:05.5 Outro")),
              (std::vector<std::string>{"0.000000 Intro", "90.000000 Verse", "185.500000 Outro"}));
    // A lone CR ends a line just as CRLF does. A decimal comma is accepted in a file, although the
    // inline test above refuses it.
    EXPECT_EQ(titles(ChapterText::file("0 A\r1,5 B\r\n2 C", std::nullopt)),
              (std::vector<std::string>{"0.000000 A", "1.500000 B", "2.000000 C"}));
    // A byte order mark and spaces may precede the header, the note and the id line must not enter
    // the title, and the two text lines are joined by a space. The second cue has no readable
    // timing, so it is dropped together with its text.
    const ChapterList vtt = ChapterText::file(
        "\xEF\xBB\xBF  WEBVTT\n\nNOTE x\n\nid-1\n00:00:10.000 --> 00:00:20.000 align:start\nPart\none\n\n"
        "bad --> timing\nskip\n",
        std::nullopt);
    ASSERT_EQ(vtt.chapters.size(), 1u);
    EXPECT_EQ(vtt.chapters[0], (RawChapter{.start = 10, .title = "Part one", .end = 20}));

    // Three of the five entries survive: a boolean start drops the second and "toc":false drops
    // the third. The number 0 and the string "false" don't hide a chapter. The first start is 3600
    // + 2 * 60 + 3.5 = 3723.5 seconds.
    const std::string json = R"({"chapters":[
        {"startTime":"1:02:03.5","title":"A","img":"pics/a.png","url":"https://x.test/a"},
        {"startTime":true,"title":"skipped"},
        {"start":5,"title":7,"toc":false},
        {"start":6,"toc":0,"endTime":9},
        {"start":7,"toc":"false","image":"/abs.png"}]})";
    // The second argument is the address the file came from, against which images are resolved:
    // "pics/a.png" lands beside ch.json under /books/, "/abs.png" at the root of the host.
    const ChapterList fromNet = ChapterText::file(json, "https://cdn.test/books/ch.json");
    ASSERT_EQ(fromNet.chapters.size(), 3u);
    EXPECT_EQ(
        fromNet.chapters[0],
        (RawChapter{
            .start = 3723.5, .title = "A", .link = "https://x.test/a", .image = "https://cdn.test/books/pics/a.png"}));
    EXPECT_EQ(fromNet.chapters[1], (RawChapter{.start = 6, .title = "", .end = 9}));
    EXPECT_EQ(fromNet.chapters[2].image, "https://cdn.test/abs.png");
    // With no address to resolve against, the image stays as written.
    EXPECT_EQ(ChapterText::file(json, std::nullopt).chapters[0].image, "pics/a.png");
    EXPECT_THROW(ChapterText::file("[{broken", std::nullopt), base::Exception);
}

TEST(ChapterListTest, PublishedChapters) {
    // Deliberately out of order, with one title missing, one padded and one start finer than a
    // millisecond, so that sorting, numbering, naming and rounding each show in the published
    // list.
    const ChapterList list{
        .chapters = {{.start = 30}, {.start = 0, .title = "  Intro "}, {.start = 75.12345, .title = "End"}}};
    // The list's own duration, 100, closes the last chapter; the others have no end of their own
    // and take the start of the next one.
    const std::vector<MediaChapter> withDuration = ChapterList{list.chapters, 100}.published();
    ASSERT_EQ(withDuration.size(), 3u);
    EXPECT_EQ(withDuration[0], (MediaChapter{.index = 1, .title = "Intro", .start = 0, .end = 30}));
    // The default title uses the position after sorting: this chapter is first in the input but
    // second by time. Its end, 75.12345, is rounded to 75.123, the same value the next chapter
    // starts at.
    EXPECT_EQ(withDuration[1], (MediaChapter{.index = 2, .title = "Chapter 2", .start = 30, .end = 75.123}));
    EXPECT_EQ(withDuration[2], (MediaChapter{.index = 3, .title = "End", .start = 75.123, .end = 100}));
    // Without a duration the last chapter stays open; one passed as an argument closes it.
    EXPECT_EQ(list.published()[2].end, std::nullopt);
    EXPECT_EQ(list.published(80.0)[2].end, 80.0);
    // An end before the start (5 against 12) must not reach the map. Whole seconds are stored
    // there as integers, while 12.5 stays a double.
    const ChapterList backwards{.chapters = {{.start = 12, .end = 5}}};
    const base::Value map = backwards.published()[0].toMap();
    EXPECT_FALSE(map.contains("end"));
    EXPECT_TRUE(map.get("start").isInt());
    EXPECT_TRUE(ChapterList{{{.start = 12.5}}}.published()[0].toMap().get("start").isDouble());
}

TEST_F(ChapterLoaderTest, TextWinsOverTheMediaAndLoadsAreShared) {
    const std::string media = file("book.mp3", id3Tag(3, {chap("a", 0, 1000, 3, {{"TIT2", textBody("Embedded")}})}));
    EXPECT_EQ(titles(base::runTask(ChapterLoader::load(media, "0 Own"))), (std::vector<std::string>{"0.000000 Own"}));
    // Blank text counts as no text, so the title comes from the CHAP frame in the file.
    EXPECT_EQ(titles(base::runTask(ChapterLoader::load(media, "  "))), (std::vector<std::string>{"0.000000 Embedded"}));
    // Read after the blank-text load above, whose result the two loads below are expected to
    // reuse; that is why the counter must not move at all.
    const int before = ChapterLoader::uncachedLoads();
    base::Task<ChapterList> first = ChapterLoader::load(media, std::nullopt);
    base::Task<ChapterList> second = ChapterLoader::load(media, std::nullopt);
    EXPECT_EQ(base::runTask(std::move(first)), base::runTask(std::move(second)));
    EXPECT_EQ(ChapterLoader::uncachedLoads(), before); // "" and absent share the key "|src"
    // A 33rd key evicts the least recently used.
    for (int i = 0; i < 32; ++i) base::runTask(ChapterLoader::load(media, std::to_string(i) + " c"));
    // The 32 inline texts are separate keys, so together with the media's own entry they make 33.
    const int filled = ChapterLoader::uncachedLoads();
    // The newest key must still be held, which shows that the load counted at the end comes from
    // eviction and not from an emptied cache.
    base::runTask(ChapterLoader::load(media, "31 c"));
    EXPECT_EQ(ChapterLoader::uncachedLoads(), filled);
    base::runTask(ChapterLoader::load(media, std::nullopt));
    EXPECT_EQ(ChapterLoader::uncachedLoads(), filled + 1);
}

TEST_F(ChapterLoaderTest, FailuresWarnAreNotKeptAndStayWithinTheBudget) {
    base::LogCapture log;
    const std::string missing = (folder / "missing.mp3").string();
    EXPECT_EQ(base::runTask(ChapterLoader::load(missing, std::nullopt)), ChapterList::empty());
    // Taken after the first failure; had the empty result been kept, the second load would leave
    // the counter unchanged.
    const int after = ChapterLoader::uncachedLoads();
    base::runTask(ChapterLoader::load(missing, std::nullopt));
    EXPECT_EQ(ChapterLoader::uncachedLoads(), after + 1); // retried
    // The 8 header bytes and 4 MiB + 10 bytes of filler go just past the limit of 4096 KB.
    const std::string large = file("large.vtt", "WEBVTT\n\n" + std::string(4 * 1024 * 1024 + 10, 'x'));
    // The spaces around the path are trimmed, and the warning quotes the trimmed form.
    EXPECT_EQ(base::runTask(ChapterLoader::load("a.mp3", " " + large + " ")), ChapterList::empty());
    const std::vector<std::string> seen = warnings();
    // Three loads have failed by now but only two warnings are expected: the repeated failure on
    // the missing file adds none.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0],
              "media: No chapters from " + missing + ": Cannot open " + missing + ": No such file or directory");
    EXPECT_EQ(seen[1],
              "media: No chapters from chapters=\"" + large + "\": read more than 4096 KB looking for chapters");
    EXPECT_TRUE(log.contains("[chapters] chapters=\"" + large + "\": read more than 4096 KB looking for chapters"));
    // The parser throws on this text, as checked above; the loader must turn that into an empty
    // list.
    EXPECT_EQ(base::runTask(ChapterLoader::load("x.mp3", "[{broken")), ChapterList::empty());
}

TEST_F(ChapterLoaderTest, ChapterFilesFromTheNetwork) {
    testing::MediaServer server;
    server.serve("/books/ch.json", R"({"chapters":[{"startTime":0,"title":"One","img":"art/1.png"}]})");
    // 5 MiB, so that the 4096 KB limit is also met on a download.
    server.serve("/books/big.vtt", "WEBVTT\n\n" + std::string(5 * 1024 * 1024, 'x'));
    const ChapterList list = base::runTask(ChapterLoader::load("a.mp3", server.url("/books/ch.json")));
    ASSERT_EQ(list.chapters.size(), 1u);
    // The loader passes on the address of the chapter file, so "art/1.png" resolves next to
    // ch.json.
    EXPECT_EQ(list.chapters[0].image, server.url("/books/art/1.png"));
    EXPECT_EQ(base::runTask(ChapterLoader::load("a.mp3", server.url("/nothing.vtt"))), ChapterList::empty());
    EXPECT_EQ(base::runTask(ChapterLoader::load("a.mp3", server.url("/books/big.vtt"))), ChapterList::empty());
    const std::vector<std::string> seen = warnings();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "media: No chapters from chapters=\"" + server.url("/nothing.vtt") + "\": HTTP 404");
    EXPECT_EQ(seen[1], "media: No chapters from chapters=\"" + server.url("/books/big.vtt") +
                           "\": read more than 4096 KB looking for chapters");
}

TEST_F(ChapterLoaderTest, ANetworkDocumentReachesNoLocalFile) {
    // The file exists and holds a chapter, so the empty list further down can only come from the
    // refusal.
    const std::string media = file("private.mp3", id3Tag(3, {chap("a", 0, 1000, 3)}));
    // The confinement is replaced for as long as this object lives, so it has to stay in scope to
    // the end of the test. The confine function lets each path through unchanged, which leaves the
    // remote answer as the reason for refusing.
    auto remote = ChapterLoader::confinement().scoped(
        {.confine = [](std::string_view r) { return std::optional<std::string>(r); }, .remote = [] { return true; }});
    EXPECT_EQ(ChapterLoader::where(media), std::nullopt);
    EXPECT_EQ(ChapterLoader::where("asset.vtt"), std::nullopt);
    // Network addresses stay reachable; just the local path and the bare asset name above resolve
    // to nothing.
    EXPECT_EQ(ChapterLoader::where("https://x.test/a.vtt")->kind, MediaWhere::Kind::url);
    EXPECT_EQ(base::runTask(ChapterLoader::load(media, std::nullopt)), ChapterList::empty());
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0], "media: No chapters from " + media + ": " + media +
                                 " is not reachable from a document loaded from the network");
}

/// Each fixture reads to its chapters over a file, memory and loopback HTTP alike.
TEST_F(ChapterLoaderTest, EachFixtureReadsTheSameOverEverySource) {
    testing::MediaServer server;
    // The audio track's reference names track id 2, the text track below, whose samples are the
    // chapter titles. With a timescale of 1 and durations of 60, they start at 0 and 60 seconds.
    Mp4Track audio{.id = 1, .chapterRefs = {2}, .durations = {1000}, .samples = {"aa"}};
    Mp4Track text{.id = 2,
                  .handler = "text",
                  .timescale = 1,
                  .durations = {60, 60},
                  .samples = {textSample("One"), textSample("Two")},
                  .sampleFormat = "text"};
    const std::vector<std::string> comments = {"CHAPTER1=0", "CHAPTER1NAME=One", "CHAPTER2=60", "CHAPTER2NAME=Two"};
    // The same two chapters in each format's own units: 60 s is 60,000 ms in ID3 and
    // 60,000,000,000 ns in Matroska, and 120,000 samples at 1000 Hz last 120 s in FLAC. The
    // 200,000 cluster bytes put the Matroska chapters far behind the start, where the seek head
    // points.
    const std::vector<std::pair<std::string, std::string>> fixtures = {
        {"book.m4b", mp4File({audio, text}, 1000, 120000)},
        {"book.mkv", mkvFile({{.startNs = 0, .titles = {"One"}}, {.startNs = 60'000'000'000, .titles = {"Two"}}},
                             120000, true, 200000)},
        {"book.mp3", id3Tag(4, {chap("a", 0, 60000, 4, {{"TIT2", textBody("One")}}),
                                chap("b", 60000, 120000, 4, {{"TIT2", textBody("Two")}})})},
        {"book.opus", opusFile(comments)},
        {"book.flac", flacFile(1000, 120000, &comments)},
    };
    for (const auto& [name, bytes] : fixtures) {
        server.serve("/" + name, bytes);
        MemorySource memory(bytes);
        std::unique_ptr<FileSource> local = openFileSource(file(name, bytes));
        HttpSource remote(server.url("/" + name));
        // The memory result is checked against literal titles and then serves as the reference for
        // the file and HTTP reads, so those comparisons cover the whole list and not just titles
        // and starts.
        const ChapterList fromMemory = base::runTask(ChapterFormats::read(memory));
        EXPECT_EQ(titles(fromMemory), (std::vector<std::string>{"0.000000 One", "60.000000 Two"})) << name;
        EXPECT_EQ(base::runTask(ChapterFormats::read(*local)), fromMemory) << name;
        EXPECT_EQ(base::runTask(ChapterFormats::read(remote)), fromMemory) << name;
    }
}

/// Files another program wrote (talvoapps/tests/fixtures/media/make-fixtures.sh) read alike.
TEST_F(ChapterLoaderTest, FilesFfmpegWroteReadOverEverySource) {
    testing::MediaServer server;
    const std::filesystem::path fixtures =
        std::filesystem::path(base::testing::sourceDir()) / "talvoapps" / "tests" / "fixtures" / "media";
    for (const char* name : {"book.m4b", "nero.mp4", "book.mkv", "book.mp3", "book.opus", "book.flac"}) {
        base::Result<std::string> bytes = base::readFile(fixtures / name);
        // ASSERT ends the test here, because the value of a failed read must not be used below.
        ASSERT_TRUE(bytes) << name;
        server.serve(std::string("/") + name, bytes.value());
        MemorySource memory(bytes.value());
        std::unique_ptr<FileSource> local = openFileSource((fixtures / name).string());
        HttpSource remote(server.url(std::string("/") + name));
        const ChapterList fromMemory = base::runTask(ChapterFormats::read(memory));
        EXPECT_EQ(titles(fromMemory), (std::vector<std::string>{"0.000000 One", "1.000000 Two", "2.000000 Three"}))
            << name;
        EXPECT_EQ(base::runTask(ChapterFormats::read(*local)), fromMemory) << name;
        EXPECT_EQ(base::runTask(ChapterFormats::read(remote)), fromMemory) << name;
    }
}

} // namespace
} // namespace talvoapps
