/*
 * Runs the picture cache and its image provider against a local HTTP server, with the cache folder
 * and the wall clock replaced by the fixture. A request goes through the shared manager, which
 * downloads once, stores the original with smaller copies and records an entry; later requests are
 * answered from that entry while its file exists. The tests follow this path through hits, deleted
 * files, refused downloads, eviction and an unreadable index. Time moves only when a test changes
 * the fixture's clock, so ages are exact.
 */
#include "talvoapps/src/media/image_cache.h"

#include "talvoapps/src/media/picture_decode.h"
#include "talvoapps/tests/controls/device/media_folder_support.h"
#include "talvoapps/tests/media/media_http_support.h"
#include "talvoapps/tests/media/picture_fixtures.h"

#include "base/files.h"
#include "base/log.h"
#include "base/task.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using testing::claimingPng;
using testing::pngOf;

// Tells three cases apart: 0 means no copy was recorded, -1 means a path was recorded but its file
// cannot be read as a picture, and anything else is the real width.
int widthOfFile(const std::optional<std::string>& path) {
    if (!path) return 0;
    base::Result<std::string> bytes = base::readFile(*path);
    if (!bytes) return -1;
    base::Result<PictureSize> size = PictureDecode::size(bytes.value());
    return size ? size.value().width : -1;
}

// The folder is declared first and so removed last, after the overrides that point into it have
// ended.
class ImageCacheTest : public ::testing::Test {
protected:
    testing::TempSupportFolder support;
    base::Hook<std::filesystem::path()>::Override cacheRoot =
        ImageCacheManager::cacheRoot().scoped([path = support.path()] { return path / "cache"; });
    std::int64_t now = 1'700'000'000'000;
    // Reads the member on every call, so a test shifts the cache's time by changing it.
    base::Hook<std::int64_t()>::Override wallClock = ImageCacheManager::wallClockMs().scoped([this] { return now; });
    testing::MediaServer server;
    ImageCacheManager& cache = ImageCacheManager::instance();

    std::optional<CacheEntry> get(const std::string& path) {
        return base::runTask(cache.getOrDownload(server.url(path)));
    }
};

TEST_F(ImageCacheTest, CopiesByWidth) {
    struct Row {
        std::uint32_t width;
        int medium, small;
    };
    // A copy is made only when the picture is wider than the copy: 1200 gets both, 300 is below
    // 400 and gets just the small one, and 150 already equals the small width and gets none.
    for (const Row& row : {Row{1200, 400, 150}, Row{300, 0, 150}, Row{150, 0, 0}}) {
        const std::string path = "/w" + std::to_string(row.width) + ".png";
        server.serve(path, pngOf(row.width, 20));
        const std::optional<CacheEntry> entry = get(path);
        ASSERT_TRUE(entry) << row.width;
        EXPECT_EQ(entry->width, row.width);
        EXPECT_EQ(entry->height, 20);
        EXPECT_EQ(widthOfFile(entry->mediumPath), row.medium) << row.width;
        EXPECT_EQ(widthOfFile(entry->smallPath), row.small) << row.width;
        // Files are spread over subfolders named after the first two characters of the URL's hash.
        EXPECT_EQ(entry->originalPath, (support.path() / "cache" / "image_cache" / entry->urlHash.substr(0, 2) /
                                        (entry->urlHash + "_original.png"))
                                           .string());
    }
    // A picture without copies is read whole for every size.
    CachedImageProvider small(server.url("/w150.png"), ImageCacheSize::small);
    const toolkit::Image image = base::runTask(small.load(toolkit::ImageProvider::defaultDecode()));
    EXPECT_EQ(image.width(), 150);
    // Asks for the small size of the 1200 wide picture, so the 150 wide copy must be read and not
    // the original.
    CachedImageProvider medium(server.url("/w1200.png"), ImageCacheSize::small);
    EXPECT_EQ(base::runTask(medium.load(toolkit::ImageProvider::defaultDecode())).width(), 150);
}

TEST_F(ImageCacheTest, ExtensionsKeysAndEntries) {
    struct Row {
        const char* url;
        std::optional<std::string> type;
        const char* extension;
    };
    // A known extension in the URL wins over the type and is lowercased. Otherwise the type
    // decides, as for ".txt" with its query, and a type that is missing or not supported ends as
    // ".jpg". The last row shows that a bare "webp" works even when the URL cannot be parsed.
    for (const Row& row : {Row{"https://h/a.JPEG", "image/png", ".jpeg"}, Row{"https://h/a", "image/png", ".png"},
                           Row{"https://h/a", "image/svg+xml", ".jpg"}, Row{"https://h/a", std::nullopt, ".jpg"},
                           Row{"https://h/a.txt?x=1", "image/gif", ".gif"}, Row{"::not a url", "webp", ".webp"}})
        EXPECT_EQ(imageCacheExtension(row.url, row.type), row.extension) << row.url;
    // The size is part of a provider's identity, so two sizes of one URL do not compare equal.
    const CachedImageProvider a("https://h/a.png", ImageCacheSize::medium);
    EXPECT_TRUE(a == CachedImageProvider("https://h/a.png", ImageCacheSize::medium));
    EXPECT_FALSE(a == CachedImageProvider("https://h/a.png", ImageCacheSize::small));
    EXPECT_EQ(a.text(), "CachedImageProvider(\"https://h/a.png\", size: medium)");

    server.serve("/pic.JPEG", pngOf(10, 10));
    std::optional<CacheEntry> entry = get("/pic.JPEG");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->originalPath.ends_with("_original.jpeg"));
    EXPECT_EQ(CacheEntry::fromMap(entry->toMap()), *entry);
    base::ValueMap partial = entry->toMap();
    // The creation time is required: a map without it throws instead of giving a half-filled
    // entry.
    partial.remove("created_at");
    EXPECT_THROW(CacheEntry::fromMap(partial), base::Exception);
}

TEST_F(ImageCacheTest, SharedDownloadsMissingFilesAndFailures) {
    server.serve("/a.png", pngOf(20, 20));
    // Both calls are made before either is run to its end, so the second has to join the first
    // download; the server sees one request.
    base::Task<std::optional<CacheEntry>> first = cache.getOrDownload(server.url("/a.png"));
    base::Task<std::optional<CacheEntry>> second = cache.getOrDownload(server.url("/a.png"));
    const std::optional<CacheEntry> one = base::runTask(std::move(first));
    const std::optional<CacheEntry> two = base::runTask(std::move(second));
    ASSERT_TRUE(one && two);
    EXPECT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(get("/a.png")->id, one->id); // a hit
    EXPECT_EQ(server.seen().size(), 1u);
    // Removes the file behind the index's back. The entry alone must not count as a hit: the
    // picture is fetched again and gets a new id.
    std::filesystem::remove(one->originalPath);
    const std::optional<CacheEntry> again = get("/a.png");
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, one->id);
    EXPECT_EQ(server.seen().size(), 2u);

    base::LogCapture log;
    EXPECT_EQ(get("/missing.png"), std::nullopt);
    EXPECT_TRUE(log.contains("[ImageCache] HTTP 404 for " + server.url("/missing.png")));
    // The provider turns to the network itself when the cache has nothing, and throws when that
    // fails too.
    CachedImageProvider missing(server.url("/missing.png"), ImageCacheSize::original);
    EXPECT_THROW(base::runTask(missing.load(toolkit::ImageProvider::defaultDecode())), base::Exception);
    EXPECT_TRUE(
        log.contains("[CachedImageProvider] Network fallback failed for " + server.url("/missing.png") + ": HTTP 404"));
    // Counts every file below the cache folder to show that the failed downloads left nothing
    // behind.
    std::size_t files = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(cache.cacheFolder()))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u); // only /a.png's file, written again by the second download

    // Not a picture: kept without a size, with one log line.
    server.serve("/text.png", "hello");
    const std::optional<CacheEntry> text = get("/text.png");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->width, std::nullopt);
    EXPECT_TRUE(log.contains("[ImageCache] Resize failed for " + server.url("/text.png")));
}

TEST_F(ImageCacheTest, OversizedBodiesAndPicturesKeepNoFile) {
    base::LogCapture log;
    // One byte over the limit, the smallest body that must be refused.
    server.serve("/huge.png", std::string(ImageCacheManager::kMaxBody + 1, 'x'));
    server.serve("/wide.png", claimingPng(20000, 20000));
    // 10001 times 10000 is 100,010,000 pixels, just past the 100 million allowed, so this row
    // tests the edge that 20000 by 20000 is far beyond.
    server.serve("/over.png", claimingPng(10001, 10000));
    EXPECT_EQ(get("/huge.png"), std::nullopt);
    EXPECT_TRUE(log.contains("[ImageCache] Download failed for " + server.url("/huge.png") +
                             ": the answer is larger than 67108864 bytes"));
    EXPECT_EQ(get("/wide.png"), std::nullopt);
    EXPECT_TRUE(log.contains("[ImageCache] Download failed for " + server.url("/wide.png") +
                             ": the picture has 20000\u00d720000 pixels, more than 100 megapixels"));
    EXPECT_EQ(get("/over.png"), std::nullopt);
    std::error_code error;
    // With an error code, a folder that does not exist gives an end iterator instead of throwing,
    // so the distance is 0 whether the folder is absent or empty.
    EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(cache.cacheFolder(), error), {}), 0);
}

TEST_F(ImageCacheTest, EvictionByAgeAndSize) {
    for (const char* path : {"/old.png", "/recent.png", "/new.png"}) server.serve(path, pngOf(20, 20));
    // The clock goes back 91 days, then forward 2 and 89, which ends at the starting time. The
    // pictures are then 91, 89 and 0 days old, and a single eviction puts the age limit between
    // the first two.
    now -= 91LL * 86400000;
    ASSERT_TRUE(get("/old.png"));
    now += 2LL * 86400000; // 89 days ago
    ASSERT_TRUE(get("/recent.png"));
    now += 89LL * 86400000;
    const std::optional<CacheEntry> fresh = get("/new.png");
    ASSERT_TRUE(fresh);
    base::LogCapture log;
    base::runTask(cache.runCleanupIfNeeded());
    EXPECT_TRUE(log.contains("[ImageCache] Evicted 1 stale entries"));
    server.clearSeen();
    // One millisecond later, the hit below gives "/recent.png" a newer last use than "/new.png",
    // which decides the order of the size eviction.
    now += 1;
    ASSERT_TRUE(get("/recent.png"));
    EXPECT_TRUE(server.seen().empty());
    base::runTask(cache.runCleanupIfNeeded()); // within the interval: nothing
    // The two pictures left are the same size, so a limit of one picture's bytes forces out
    // exactly one of them.
    cache.maxSizeBytes = fresh->originalSize;
    // An interval of 0 lets the next cleanup run at once instead of being skipped like the one
    // above.
    cache.cleanupIntervalSeconds = 0;
    base::runTask(cache.runCleanupIfNeeded());
    // The least recently used went first: "/new.png" (now older than the hit on "/recent.png").
    EXPECT_TRUE(log.contains("[ImageCache] Size eviction complete, total now ~" + std::to_string(fresh->originalSize)));
    EXPECT_FALSE(std::filesystem::exists(fresh->originalPath));
    cache.maxSizeBytes = 0;
    base::runTask(cache.runCleanupIfNeeded());
    EXPECT_TRUE(log.contains("[ImageCache] Size eviction complete, total now ~0"));
}

TEST_F(ImageCacheTest, ACorruptIndexFallsBackToTheNetwork) {
    // Writes bytes that are no database where the index belongs, before this test first asks for a
    // picture.
    ASSERT_TRUE(base::writeFile(ImageCacheManager::databasePath(), std::string(4096, 'z')).ok());
    base::LogCapture log;
    server.serve("/a.png", pngOf(30, 10));
    // The cache gives no entry although the server has the picture, since without an index nothing
    // can be recorded.
    EXPECT_EQ(get("/a.png"), std::nullopt);
    EXPECT_TRUE(log.contains("[ImageCache] Init failed: "));
    // The provider still delivers by loading from the network. There is no small copy then, so the
    // picture arrives at its own width of 30.
    CachedImageProvider provider(server.url("/a.png"), ImageCacheSize::small);
    EXPECT_EQ(base::runTask(provider.load(toolkit::ImageProvider::defaultDecode())).width(), 30);
}

} // namespace
} // namespace talvoapps
