// The image cache: a hit among 10,000 rows, a small copy's read and decode, and a cold 4K JPEG
// (3840×2160, quality 85) from loopback: its full decode, both copies, and the whole download
// with the memory it takes.

#include "talvoapps/src/media/image_cache.h"
#include "talvoapps/src/media/picture_decode.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "toolkit/painting/image.h"

#include "base/files.h"
#include "base/http.h"
#include "base/task.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <filesystem>
#include <random>

namespace {

using namespace talvoapps;

// Times the cache and the decoders on fixtures that are each made once per process and then
// shared: an emptied folder, a generated photo, a loopback server and an index full of rows. The
// folder step also points the support folder and the cache root into that folder, so it has to run
// before the cache manager is initialized; the hit case and the cold download both keep that
// order. The hit case reads rows put straight into the database, while the cold one goes through
// the server and the manager's own download.
std::filesystem::path benchFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() / "corvane-image-cache-bench";
        // Rows left by an earlier process would otherwise still be there when fillIndex() inserts
        // the same addresses again.
        std::filesystem::remove_all(made);
        std::filesystem::create_directories(made);
        RyxScope::setSupportFolder(made / "support");
        // `made` is captured by value because the hook's function is called after this initializer
        // has returned.
        ImageCacheManager::cacheRoot().set([made] { return made / "cache"; });
        return made;
    }();
    return folder;
}

/// A 3840×2160 JPEG of quality 85 with fine detail, about 1.7 MB.
const std::string& photo() {
    static const std::string bytes = [] {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3840, 2160);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        // The fixed seed gives the same pixels, and so the same work, in every run.
        std::mt19937 random(7);
        for (int y = 0; y < 2160; ++y)
            for (int x = 0; x < 3840; ++x) {
                // Rows are found by the stride, since a pixbuf may pad a row beyond its 3840 * 3
                // bytes.
                guchar* p = pixels + y * stride + x * 3;
                const unsigned noise = random() & 0x0F;
                // The mask wraps the ramp into a byte: x = 3839 with noise 15 gives 548 + 15 =
                // 563, stored as 51.
                p[0] = static_cast<guchar>((x / 7 + noise) & 0xFF);
                p[1] = static_cast<guchar>((y / 5 + noise * 2) & 0xFF);
                p[2] = static_cast<guchar>(((x + y) / 11 + noise) & 0xFF);
            }
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "85", nullptr);
        // The length is passed because JPEG data holds zero bytes, which would cut a plain C
        // string short.
        std::string out(buffer, size);
        g_free(buffer);
        g_object_unref(pixbuf);
        return out;
    }();
    return bytes;
}

base::HttpServer& server() {
    // Never deleted, so no server destructor runs while the process is exiting.
    static base::HttpServer* made = [] {
        auto* s = new base::HttpServer();
        s->route("/", [](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            static const auto shared = std::make_shared<const std::string>(photo());
            response.serveBytes(request, shared, "image/jpeg");
        });
        // Port 0 lets the system pick a free port; callers learn the address from baseUrl().
        if (!s->listen(0).ok()) std::abort();
        return s;
    }();
    return *made;
}

/// 10,000 rows whose files exist (all one file), written straight into the index.
void fillIndex() {
    // The library may call a benchmark function several times to find its iteration count; the
    // static keeps the rows from being inserted again.
    static const bool filled = [] {
        benchFolder();
        // The INSERT below needs the image_cache table, which nothing here creates, so the manager
        // is initialized first.
        base::runTask(ImageCacheManager::instance().initialize());
        const std::filesystem::path file = benchFolder() / "cache" / "one.jpg";
        (void)base::writeFile(file, "x");
        sqlite3* db = nullptr;
        sqlite3_open(ImageCacheManager::databasePath().c_str(), &db);
        // One transaction around all the inserts avoids a commit, with its disk sync, for each
        // row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO image_cache (url, url_hash, original_path, original_size, created_at, "
                           "last_active_at) VALUES (?, 'h', ?, 1, 0, 0)",
                           -1, &insert, nullptr);
        for (int i = 0; i < 10000; ++i) {
            const std::string url = "https://pictures.test/" + std::to_string(i) + ".jpg";
            // SQLITE_TRANSIENT makes SQLite take its own copy, as `url` is gone at the end of this
            // round.
            sqlite3_bind_text(insert, 1, url.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return true;
    }();
    (void)filled;
}

/// The hits inside one task, as an element's loads run: the loop is driven once, not per hit.
base::Task<void> hits(benchmark::State& state, ImageCacheManager& cache) {
    // The index wraps over the rows that fillIndex() wrote: pass 10000 asks for 0.jpg again. The
    // address must match theirs letter for letter, or the lookup is no hit.
    int i = 0;
    for (auto _ : state) {
        std::optional<CacheEntry> entry =
            co_await cache.getOrDownload("https://pictures.test/" + std::to_string(i++ % 10000) + ".jpg");
        if (!entry) state.SkipWithError("no hit");
        benchmark::DoNotOptimize(entry);
    }
}

void BM_ImageCacheHit(benchmark::State& state) {
    fillIndex();
    base::runTask(hits(state, ImageCacheManager::instance()));
}
BENCHMARK(BM_ImageCacheHit)->Unit(benchmark::kMicrosecond);

void BM_SmallCopyReadAndDecode(benchmark::State& state) {
    const std::filesystem::path file = benchFolder() / "small.png";
    // Scaling the photo and writing the copy happen once, before the timed loop.
    static const bool written = base::writeFile(file, PictureDecode::scaledPng(photo(), 150).value()).ok();
    (void)written;
    for (auto _ : state) {
        base::Result<std::string> bytes = base::readFile(file);
        base::Result<toolkit::Image> image = toolkit::Image::decode(bytes.value());
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_SmallCopyReadAndDecode)->Unit(benchmark::kMicrosecond);

void BM_Photo4kFullDecode(benchmark::State& state) {
    state.counters["jpeg_bytes"] = static_cast<double>(photo().size());
    for (auto _ : state) {
        base::Result<toolkit::Image> image = toolkit::Image::decode(photo());
        // The width check also catches a decode that succeeds at a reduced size.
        if (!image || image.value().width() != 3840) state.SkipWithError("no decode");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_Photo4kFullDecode)->Unit(benchmark::kMillisecond);

void BM_Photo4kBothCopies(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<base::Result<std::string>> copies = PictureDecode::scaledPngs(photo(), {400, 150});
        if (!copies[0] || !copies[1]) state.SkipWithError("no copy");
        benchmark::DoNotOptimize(copies);
    }
}
BENCHMARK(BM_Photo4kBothCopies)->Unit(benchmark::kMillisecond);

// The peak resident size so far, which never falls during the process; Linux reports it in
// kilobytes.
long maxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/// A cold download each time: a new address, the file written, both copies made, the row kept.
void BM_Photo4kColdDownload(benchmark::State& state) {
    benchFolder();
    photo();
    ImageCacheManager& cache = ImageCacheManager::instance();
    base::runTask(cache.initialize());
    const long before = maxResidentKb();
    static int i = 0; // a new address in every iteration of every repetition
    for (auto _ : state) {
        const std::string url = server().baseUrl() + "/photo-" + std::to_string(i++) + ".jpg";
        std::optional<CacheEntry> entry = base::runTask(cache.getOrDownload(url));
        if (!entry || !entry->smallPath) state.SkipWithError("no entry");
    }
    // Growth of the peak, not the memory of one download: from 300000 to 351200 KB gives 50 MB,
    // and it reads 0 when an earlier case had already peaked higher.
    state.counters["peak_growth_mb"] = static_cast<double>(maxResidentKb() - before) / 1024.0;
}
// The fixed count bounds the disk use, as each iteration stores another photo under its own
// address.
BENCHMARK(BM_Photo4kColdDownload)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace
