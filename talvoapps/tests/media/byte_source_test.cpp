/*
 * Checks the byte sources that the chapter readers pull from: memory, files and HTTP, with the
 * chunk cache and the fetch limit they rely on. A test runs each read to its end with runTask,
 * then looks at the bytes or their number and, for chunked sources, at what the read cost. The
 * order of reads matters, because a source keeps its chunks and its length between them.
 */
#include "talvoapps/src/media/byte_source.h"

#include "talvoapps/tests/media/media_http_support.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace talvoapps {
namespace {

// The letters depend only on the index and repeat every 26 bytes, so a slice tells where it came
// from, and a short pattern equals the start of a longer one.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// Turns the outcome into one string, so a single comparison covers kind and text. The limit error
// is caught first to get its own prefix.
std::string failureOf(base::Task<std::string> task) {
    try {
        base::runTask(std::move(task));
    } catch (const ChapterReadLimit& limit) {
        return std::string("limit: ") + limit.what();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

/// A chunked source over endless zeros that counts its fetches.
class CountingSource final : public ChunkedSource {
public:
    std::vector<std::pair<std::int64_t, std::int64_t>> fetches;
    std::optional<std::int64_t> length() const override { return std::nullopt; }
    base::Task<void> close() override { co_return; }

protected:
    // Ranges are half-open, so end - start bytes come back. As length() is unknown, reads are not
    // cut at an end of data.
    base::Task<std::string> fetch(std::int64_t start, std::int64_t end) override {
        fetches.emplace_back(start, end);
        co_return std::string(static_cast<std::size_t>(end - start), '\0');
    }
};

TEST(ByteSourceTest, MemoryReadsClampToTheData) {
    MemorySource source(patterned(100));
    struct Row {
        std::int64_t offset, count;
        std::size_t size;
    };
    // Ranges outside the data, and negative offsets or counts, give an empty string and no
    // exception.
    for (const Row& row : {Row{90, 20, 10}, Row{100, 5, 0}, Row{0, 0, 0}, Row{-1, 5, 0}, Row{10, -3, 0}})
        EXPECT_EQ(base::runTask(source.read(row.offset, row.count)).size(), row.size) << row.offset;
}

TEST(ByteSourceTest, FileReadsFetchRunsOfChunksOnce) {
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "media-70000.bin";
    const std::string bytes = patterned(70000);
    ASSERT_TRUE(base::writeFile(file, bytes).ok());
    std::unique_ptr<FileSource> source = openFileSource(file.string());
    EXPECT_EQ(source->length(), 70000);
    // Bytes 65530 to 65539 straddle the chunk border at 65536, so both chunks are needed. The
    // repeated read adds nothing to fetched(), because they are kept.
    EXPECT_EQ(base::runTask(source->read(65530, 10)), bytes.substr(65530, 10));
    EXPECT_EQ(source->fetched(), 70000); // chunks 0 and 1 in one fetch of 0..131072
    EXPECT_EQ(base::runTask(source->read(65530, 10)), bytes.substr(65530, 10));
    EXPECT_EQ(source->fetched(), 70000);
    EXPECT_EQ(base::runTask(source->read(69990, 100)), bytes.substr(69990));
    EXPECT_EQ(base::runTask(source->read(70000, 10)), "");
    base::runTask(source->close());
    std::filesystem::remove(file);
    EXPECT_THROW(openFileSource(file.string()), base::Exception);
    EXPECT_THROW(openFileSource(::testing::TempDir()), base::Exception);
}

TEST(ByteSourceTest, TheFetchLimitIsCheckedBeforeFetching) {
    CountingSource source;
    constexpr std::int64_t chunk = ChunkedSource::kChunk;
    ASSERT_EQ(base::runTask(source.read(0, 63 * chunk)).size(), static_cast<std::size_t>(63 * chunk));
    ASSERT_EQ(source.fetches.size(), 1u);
    // 63 chunks of 64 KB are 4032 KB, and two more would make 4160 KB, so the read is refused with
    // no new fetch. One more chunk lands exactly on 4096 KB and is allowed, which also shows that
    // a refusal leaves the source usable.
    EXPECT_EQ(failureOf(source.read(63 * chunk, 2 * chunk)), "limit: read more than 4096 KB looking for chapters");
    EXPECT_EQ(source.fetches.size(), 1u);
    EXPECT_EQ(base::runTask(source.read(63 * chunk, chunk)).size(), static_cast<std::size_t>(chunk));
    EXPECT_EQ(source.fetches.back(), std::make_pair(63 * chunk, 64 * chunk));
    EXPECT_EQ(source.fetched(), ChapterReadLimit::kLimit);
}

TEST(HttpSourceTest, RangesLengthsAndServersThatIgnoreThem) {
    testing::MediaServer server;
    const std::string big = patterned(1234567);
    server.serve("/big", big);
    server.serve("/whole", patterned(3 * 1000 * 1000), testing::MediaServer::Mode::ignoreRanges);
    server.serve("/huge", patterned(10 * 1000 * 1000), testing::MediaServer::Mode::ignoreRanges);

    HttpSource ranged(server.url("/big"));
    EXPECT_EQ(ranged.length(), std::nullopt);
    EXPECT_EQ(base::runTask(ranged.read(0, 12)), big.substr(0, 12));
    EXPECT_EQ(ranged.length(), 1234567);
    EXPECT_EQ(base::runTask(ranged.read(1234560, 100)), big.substr(1234560));
    EXPECT_EQ(base::runTask(ranged.read(1234567, 10)), ""); // past the length: no request
    // HTTP ranges include their last byte. Offset 1234560 lies in chunk 18, which starts at 18 ×
    // 65536 = 1179648; its end is asked for in full although the data stops earlier.
    EXPECT_EQ(server.seen(), (std::vector<std::string>{"/big bytes=0-65535", "/big bytes=1179648-1245183"}));
    EXPECT_EQ(ranged.requests(), 2);

    server.clearSeen();
    HttpSource whole(server.url("/whole"));
    EXPECT_EQ(base::runTask(whole.read(2900000, 4)), patterned(3000000).substr(2900000, 4));
    EXPECT_EQ(base::runTask(whole.read(10, 4)), patterned(20).substr(10, 4));
    EXPECT_EQ(base::runTask(whole.read(2999998, 10)).size(), 2u);
    EXPECT_EQ(whole.length(), 3000000);
    // The server answers with the whole 3000000-byte body, which fits the limit, so one request
    // serves all three reads, backward ones included.
    EXPECT_EQ(server.seen().size(), 1u);

    HttpSource huge(server.url("/huge"));
    EXPECT_EQ(base::runTask(huge.read(0, 4)), "abcd");
    // Offset 0 can be answered from the start of the body, but 5000000 lies beyond 4096 KB =
    // 4194304 bytes, and the length stays unknown.
    EXPECT_EQ(failureOf(huge.read(5 * 1000 * 1000, 4)), "limit: read more than 4096 KB looking for chapters");
    EXPECT_EQ(huge.length(), std::nullopt);
}

TEST(HttpSourceTest, ErrorsAndTimeOuts) {
    testing::MediaServer server;
    server.serve("/late", "", testing::MediaServer::Mode::late);
    server.serve("/drip", patterned(100), testing::MediaServer::Mode::drip);
    HttpSource missing(server.url("/missing"));
    EXPECT_EQ(failureOf(missing.read(0, 12)), "HTTP 404");
    // Both a response that never starts and one whose body stops within the 15 s of the exchange.
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    for (const char* path : {"/late", "/drip"}) {
        HttpSource slow(server.url(path));
        const std::string failure = failureOf(slow.read(0, 12));
        EXPECT_NE(failure.find("timed out after 15000 ms"), std::string::npos) << path << ": " << failure;
    }
}

} // namespace
} // namespace talvoapps
