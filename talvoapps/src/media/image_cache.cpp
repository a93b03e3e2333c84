/*
 * Keeps downloaded pictures on disk, with scaled copies and an SQLite row per URL, and serves them
 * to the toolkit as an image provider. `CachedImageProvider::loadFromCache` asks the manager for
 * an entry, reads the file of the wanted size and decodes it, and falls back to a plain download
 * when any of that fails. The manager answers from the table, or downloads, writes the files and
 * inserts the row; callers asking for the same URL meanwhile share one download. A periodic
 * cleanup drops old entries, then the least recently used ones until the total fits. The manager
 * can be replaced while a download is suspended, so code resuming after one compares itself with
 * `managerSlot` before touching members.
 */
#include "talvoapps/src/media/image_cache.h"

#include "talvoapps/src/controls/database/sqlite_ryx_store.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/media/picture_decode.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/ascii.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/log.h"

#include <glib.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <vector>

namespace talvoapps {

namespace {

// Run on every opening, so each statement has to tolerate a database that already has the table
// and indexes. The UNIQUE on `url` is what lets the insert replace an older row.
constexpr std::string_view kSchema = R"(
CREATE TABLE IF NOT EXISTS image_cache (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  url TEXT NOT NULL UNIQUE,
  url_hash TEXT NOT NULL,
  original_path TEXT NOT NULL,
  medium_path TEXT,
  small_path TEXT,
  original_size INTEGER NOT NULL,
  medium_size INTEGER,
  small_size INTEGER,
  width INTEGER,
  height INTEGER,
  content_type TEXT,
  created_at INTEGER NOT NULL,
  last_active_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_url_hash ON image_cache (url_hash);
CREATE INDEX IF NOT EXISTS idx_last_active ON image_cache (last_active_at);
PRAGMA user_version = 1;
)";

// `entryOfRow` reads by position, so this order and its column numbers must change together.
constexpr const char* kColumns = "id, url, url_hash, original_path, medium_path, small_path, original_size, "
                                 "medium_size, small_size, width, height, content_type, created_at, last_active_at";

// Holds the single manager. The reset is registered once, by the static's first initialization,
// and empties the slot; the next `instance` call then makes a new manager.
std::unique_ptr<ImageCacheManager>& managerSlot() {
    static std::unique_ptr<ImageCacheManager> slot;
    static const std::uint64_t joined = base::ResettableState::join("ImageCacheManager", [] { slot.reset(); });
    (void)joined;
    return slot;
}

void logCache(const std::string& message) { base::log("ImageCache", message); }

// The handle can be null when opening failed before SQLite could allocate it.
std::string sqliteError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "cannot open the database"; }

// The type is checked first because SQLite gives a null pointer for NULL, from which no string may
// be built.
std::optional<std::string> textColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
}

// Keeps NULL apart from a stored 0, which the plain column read would merge.
std::optional<std::int64_t> intColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(statement, column);
}

// Column numbers count from 0 in the order of `kColumns`: 0 is the id, 13 the last use. Columns
// the schema lets be NULL become empty optionals.
CacheEntry entryOfRow(sqlite3_stmt* statement) {
    CacheEntry entry;
    entry.id = sqlite3_column_int64(statement, 0);
    entry.url = textColumn(statement, 1).value_or("");
    entry.urlHash = textColumn(statement, 2).value_or("");
    entry.originalPath = textColumn(statement, 3).value_or("");
    entry.mediumPath = textColumn(statement, 4);
    entry.smallPath = textColumn(statement, 5);
    entry.originalSize = sqlite3_column_int64(statement, 6);
    entry.mediumSize = intColumn(statement, 7);
    entry.smallSize = intColumn(statement, 8);
    entry.width = intColumn(statement, 9);
    entry.height = intColumn(statement, 10);
    entry.contentType = textColumn(statement, 11);
    entry.createdAt = sqlite3_column_int64(statement, 12);
    entry.lastActiveAt = sqlite3_column_int64(statement, 13);
    return entry;
}

// Parameters count from 1, unlike columns. SQLITE_TRANSIENT makes SQLite copy the text, so the
// caller's string need not outlive the call.
void bindText(sqlite3_stmt* statement, int at, const std::optional<std::string>& text) {
    if (text) sqlite3_bind_text(statement, at, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(statement, at);
}

void bindInt(sqlite3_stmt* statement, int at, const std::optional<std::int64_t>& value) {
    if (value) sqlite3_bind_int64(statement, at, *value);
    else sqlite3_bind_null(statement, at);
}

/// Runs a statement to its end; throws with SQLite's message on failure. The statement is reset.
void step(sqlite3* db, sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    // Reset before the result is judged, so a failed run leaves the prepared statement ready for
    // the next one.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE && result != SQLITE_ROW) throw base::Exception(sqliteError(db));
}

/// The rows a query gives, each as an entry.
std::vector<CacheEntry> rowsOf(sqlite3* db, const std::string& sql, std::optional<std::int64_t> parameter) {
    // Prepared for this one call, unlike the manager's kept statements; `parameter` fills the
    // first placeholder when the query has one.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw base::Exception(sqliteError(db));
    if (parameter) sqlite3_bind_int64(statement, 1, *parameter);
    std::vector<CacheEntry> rows;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) rows.push_back(entryOfRow(statement));
    // Finalized before the check, so the statement is freed on success and on failure. Any end
    // other than SQLITE_DONE means the rows are incomplete, and they are not returned.
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) throw base::Exception(sqliteError(db));
    return rows;
}

// Errors are ignored, so a file that is already gone does not keep its row from being removed.
void deleteFiles(const CacheEntry& entry) {
    for (const std::optional<std::string>& path :
         {std::optional<std::string>(entry.originalPath), entry.mediumPath, entry.smallPath}) {
        if (!path || path->empty()) continue;
        std::error_code ignored;
        std::filesystem::remove(*path, ignored);
    }
}

// An original of 500000 bytes with a medium copy of 120000 and no small one counts as 620000.
std::int64_t storedSize(const CacheEntry& entry) {
    return entry.originalSize + entry.mediumSize.value_or(0) + entry.smallSize.value_or(0);
}

// A directory or an unreadable path counts as missing; the error code overload keeps this from
// throwing.
bool fileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// Takes the shared pointer by value, so the waiting coroutine keeps the load alive after
// `inFlight_` has let it go.
base::Task<std::optional<CacheEntry>> awaitEntry(std::shared_ptr<SharedLoad<std::optional<CacheEntry>>> load) {
    co_return co_await load->wait();
}

} // namespace

std::string_view imageCacheSizeName(ImageCacheSize size) {
    switch (size) {
    case ImageCacheSize::original: return "original";
    case ImageCacheSize::medium: return "medium";
    case ImageCacheSize::small: return "small";
    }
    return "original";
}

// The keys are the table's column names. An unset id is left out, while other unset fields are
// present with an empty value.
base::ValueMap CacheEntry::toMap() const {
    base::ValueMap map;
    if (id) map.set("id", *id);
    map.set("url", url);
    map.set("url_hash", urlHash);
    map.set("original_path", originalPath);
    map.set("medium_path", base::Value::textOrNone(mediumPath));
    map.set("small_path", base::Value::textOrNone(smallPath));
    map.set("original_size", originalSize);
    map.set("medium_size", mediumSize ? base::Value(*mediumSize) : base::Value());
    map.set("small_size", smallSize ? base::Value(*smallSize) : base::Value());
    map.set("width", width ? base::Value(*width) : base::Value());
    map.set("height", height ? base::Value(*height) : base::Value());
    map.set("content_type", base::Value::textOrNone(contentType));
    map.set("created_at", createdAt);
    map.set("last_active_at", lastActiveAt);
    return map;
}

// The counterpart of `toMap`. A missing or empty required key throws; an optional key that is
// missing or of another type just leaves its field unset.
CacheEntry CacheEntry::fromMap(const base::ValueMap& map) {
    auto required = [&](std::string_view key) {
        const base::Value* value = map.find(key);
        if (!value || value->isNone()) throw base::Exception("the cache entry has no " + std::string(key));
        return *value;
    };
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        const base::Value value = map.get(key);
        return value.isString() ? std::optional<std::string>(value.asString()) : std::nullopt;
    };
    auto integer = [&](std::string_view key) -> std::optional<std::int64_t> {
        const base::Value value = map.get(key);
        return value.isNumber() ? std::optional<std::int64_t>(value.asInt()) : std::nullopt;
    };
    CacheEntry entry;
    entry.id = integer("id");
    entry.url = required("url").asString();
    entry.urlHash = required("url_hash").asString();
    entry.originalPath = required("original_path").asString();
    entry.mediumPath = text("medium_path");
    entry.smallPath = text("small_path");
    entry.originalSize = required("original_size").asInt();
    entry.mediumSize = integer("medium_size");
    entry.smallSize = integer("small_size");
    entry.width = integer("width");
    entry.height = integer("height");
    entry.contentType = text("content_type");
    entry.createdAt = required("created_at").asInt();
    entry.lastActiveAt = required("last_active_at").asInt();
    return entry;
}

// Picks the file extension from the URL's path when it ends in a known picture type, then from the
// content type, and otherwise ".jpg". The path "/a/Photo.PNG" gives the name "Photo.PNG" and so
// ".png"; a query string is not part of the path and does not disturb this.
std::string imageCacheExtension(std::string_view url, const std::optional<std::string>& contentType) {
    static constexpr std::array<std::string_view, 6> kPictures = {".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp"};
    if (GUri* parsed = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr)) {
        // Copied, because the path belongs to the parsed URI, which is released next.
        const std::string path = g_uri_get_path(parsed);
        g_uri_unref(parsed);
        const std::size_t slash = path.rfind('/');
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::size_t dot = name.rfind('.');
        // A dot in first place, as in a file called just ".png", starts a hidden name and is not
        // an extension.
        if (dot != std::string::npos && dot > 0) {
            const std::string extension = base::toLowerAscii(name.substr(dot));
            for (std::string_view picture : kPictures)
                if (extension == picture) return extension;
        }
    }
    if (!contentType) return ".jpg";
    // Searched for rather than compared, so a type with parameters behind it still matches.
    if (contentType->find("png") != std::string::npos) return ".png";
    if (contentType->find("gif") != std::string::npos) return ".gif";
    if (contentType->find("webp") != std::string::npos) return ".webp";
    return ".jpg";
}

// Created on first use, and again after a reset, so a reference should not be kept across a
// suspension.
ImageCacheManager& ImageCacheManager::instance() {
    std::unique_ptr<ImageCacheManager>& slot = managerSlot();
    if (!slot) slot.reset(new ImageCacheManager());
    return *slot;
}

ImageCacheManager::~ImageCacheManager() { closeDatabase(); }

base::Hook<std::filesystem::path()>& ImageCacheManager::cacheRoot() {
    static base::Hook<std::filesystem::path()> hook(
        "ImageCacheManager::cacheRoot", [] { return std::filesystem::path(g_get_user_cache_dir()) / "corvane"; });
    return hook;
}

// Wall time, because the stored times are compared with those of later runs of the program. The
// spacing of cleanups uses `base::Clock` instead.
base::Hook<std::int64_t()>& ImageCacheManager::wallClockMs() {
    static base::Hook<std::int64_t()> hook("ImageCacheManager::wallClockMs", [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    });
    return hook;
}

// The table lives in the support folder while the pictures lie under the cache root. The pictures
// can therefore vanish while their rows stay, which is why `getOrDownload` checks the file.
std::filesystem::path ImageCacheManager::databasePath() { return RyxScope::supportFolder() / "image_cache.db"; }

// Works on a database that is open, half open or closed: finalizing a null statement does nothing,
// and every pointer is nulled. `db_` being null is the sign to the other methods that there is no
// cache.
void ImageCacheManager::closeDatabase() {
    for (sqlite3_stmt** statement : {&select_, &touch_, &delete_, &insert_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Does not throw: a failure is logged and leaves `db_` null and `initialized_` false, so the next
// `getOrDownload` tries again. The body has no suspension point, so two callers cannot interleave
// in it.
base::Task<void> ImageCacheManager::initialize() {
    if (initialized_) co_return;
    try {
        const std::filesystem::path folder = cacheRoot()() / "image_cache";
        std::filesystem::create_directories(folder);
        if (RyxScope::supportFolder().empty()) throw base::Exception("no application-support folder");
        std::filesystem::create_directories(RyxScope::supportFolder());
        SqliteRyxStore::useDesktopSqlite();
        closeDatabase();
        const std::string path = databasePath().string();
        // A failed open can still leave a handle behind; its message is read here, and the handler
        // below closes it.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw base::Exception(sqliteError(db_));
        // In WAL mode with NORMAL syncing, a power cut may lose the latest commits but does not
        // damage the database. Lost rows only mean another download.
        char* message = nullptr;
        if (sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, &message) !=
                SQLITE_OK ||
            sqlite3_exec(db_, std::string(kSchema).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqliteError(db_);
            sqlite3_free(message);
            throw base::Exception(text);
        }
        const std::string select = std::string("SELECT ") + kColumns + " FROM image_cache WHERE url = ? LIMIT 1";
        // Replacing deletes the row with the same URL and gives the new one another id. The
        // thirteen placeholders follow the column list, and `insert` binds them in that order.
        const std::string insert = "INSERT OR REPLACE INTO image_cache (url, url_hash, original_path, medium_path, "
                                   "small_path, original_size, medium_size, small_size, width, height, content_type, "
                                   "created_at, last_active_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        // These four statements live as long as the database is open, which the persistent flag
        // tells SQLite.
        if (sqlite3_prepare_v3(db_, select.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &select_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db_, "UPDATE image_cache SET last_active_at = ? WHERE id = ?", -1,
                               SQLITE_PREPARE_PERSISTENT, &touch_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db_, "DELETE FROM image_cache WHERE id = ?", -1, SQLITE_PREPARE_PERSISTENT, &delete_,
                               nullptr) != SQLITE_OK ||
            sqlite3_prepare_v3(db_, insert.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &insert_, nullptr) != SQLITE_OK)
            throw base::Exception(sqliteError(db_));
        // Set only when everything above worked, so an initialized manager has a folder, a
        // database and all its statements.
        folder_ = folder;
        initialized_ = true;
        startCleanupTimer();
        logCache("Initialized \u2014 cache dir: " + folder.string());
    } catch (const std::exception& error) {
        closeDatabase();
        logCache(std::string("Init failed: ") + error.what());
    }
}

void ImageCacheManager::startCleanupTimer() {
    cleanupTimer_.cancel();
    // At least one second, so a zero or negative setting cannot make the timer fire without pause.
    const auto interval = std::chrono::seconds(std::max<std::int64_t>(cleanupIntervalSeconds, 1));
    // Looks the manager up at each tick instead of capturing `this`, which a reset could leave
    // dangling.
    cleanupTimer_ = base::Timer::periodic(interval, [] {
        if (!managerSlot()) return;
        base::spawn(managerSlot()->runCleanupIfNeeded(), "image cache cleanup");
    });
}

// Gives none when the URL has no row and throws on an SQLite error.
std::optional<CacheEntry> ImageCacheManager::lookUp(const std::string& url) {
    sqlite3_bind_text(select_, 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
    const int result = sqlite3_step(select_);
    std::optional<CacheEntry> entry;
    // The row is copied out before the reset, which invalidates the column texts.
    if (result == SQLITE_ROW) entry = entryOfRow(select_);
    sqlite3_reset(select_);
    sqlite3_clear_bindings(select_);
    if (result != SQLITE_ROW && result != SQLITE_DONE) throw base::Exception(sqliteError(db_));
    return entry;
}

void ImageCacheManager::touch(std::int64_t id, std::int64_t at) {
    sqlite3_bind_int64(touch_, 1, at);
    sqlite3_bind_int64(touch_, 2, id);
    step(db_, touch_);
}

// Removes only the row; the files are the caller's concern.
void ImageCacheManager::removeRow(std::int64_t id) {
    sqlite3_bind_int64(delete_, 1, id);
    step(db_, delete_);
}

// The binding order has to match the insert statement prepared in `initialize`. The id is not
// bound: SQLite assigns it, and it is written back into the entry.
void ImageCacheManager::insert(CacheEntry& entry) {
    bindText(insert_, 1, entry.url);
    bindText(insert_, 2, entry.urlHash);
    bindText(insert_, 3, entry.originalPath);
    bindText(insert_, 4, entry.mediumPath);
    bindText(insert_, 5, entry.smallPath);
    bindInt(insert_, 6, entry.originalSize);
    bindInt(insert_, 7, entry.mediumSize);
    bindInt(insert_, 8, entry.smallSize);
    bindInt(insert_, 9, entry.width);
    bindInt(insert_, 10, entry.height);
    bindText(insert_, 11, entry.contentType);
    bindInt(insert_, 12, entry.createdAt);
    bindInt(insert_, 13, entry.lastActiveAt);
    step(db_, insert_);
    entry.id = sqlite3_last_insert_rowid(db_);
}

// Answers from the table when the original is still on disk, and otherwise joins or starts a
// download. Any failure gives none and no exception, which sends the provider to its network
// fallback.
base::Task<std::optional<CacheEntry>> ImageCacheManager::getOrDownload(std::string url) {
    if (!initialized_) co_await initialize();
    if (!db_) co_return std::nullopt;
    try {
        if (std::optional<CacheEntry> found = lookUp(url)) {
            // Only the original is checked here; the provider checks the file it picks.
            if (fileExists(found->originalPath)) {
                // Moves the entry to the young end of the eviction order. The returned entry still
                // carries the earlier time.
                touch(*found->id, wallClockMs()());
                co_return found;
            }
            // The row outlived its file, so it is dropped and the URL is treated as never cached.
            removeRow(*found->id);
        }
    } catch (const std::exception& error) {
        logCache("getOrDownload failed for " + url + ": " + error.what());
        co_return std::nullopt;
    }
    // A second caller for the same URL waits on the running load, so the picture is fetched and
    // written once.
    if (auto pending = inFlight_.find(url); pending != inFlight_.end()) co_return co_await awaitEntry(pending->second);
    auto load = std::make_shared<SharedLoad<std::optional<CacheEntry>>>();
    // Entered before the load runs, so that the erase at the download's end finds it even if the
    // download finishes at once.
    inFlight_[url] = load;
    load->run(downloadAndForget(this, url), "image cache download");
    co_return co_await awaitEntry(load);
}

// Takes the manager as a plain pointer that may dangle after the wait. It is compared with the
// slot first and followed only when equal.
base::Task<std::optional<CacheEntry>> ImageCacheManager::downloadAndForget(ImageCacheManager* self, std::string url) {
    std::optional<CacheEntry> entry = co_await self->download(url);
    // The manager may have been replaced (a reset) while the download ran.
    if (managerSlot().get() == self) self->inFlight_.erase(url);
    co_return entry;
}

// Fetches, checks, stores and records one picture. Failures are logged and give none; a failure in
// scaling costs only the smaller copies.
base::Task<std::optional<CacheEntry>> ImageCacheManager::download(std::string url) {
    std::string failure;
    try {
        base::Task<NetworkAnswer> getting = NetworkManager::guardedGetBounded(
            url, NetworkManager::buildRequestHeaders(url, true), std::chrono::seconds(30), kMaxBody);
        NetworkAnswer answer = co_await std::move(getting);
        const base::HttpResponse& response = answer.response;
        if (response.status != 200) {
            logCache("HTTP " + std::to_string(response.status) + " for " + url);
            co_return std::nullopt;
        }
        // First thing after the wait, and in this order: if the manager was replaced, not even
        // `db_` may be read.
        if (managerSlot().get() != this || !db_) co_return std::nullopt;
        CacheEntry entry;
        entry.url = url;
        entry.urlHash = base::sha256Hex(url);
        entry.contentType = response.headers.get("content-type");
        const std::string extension = imageCacheExtension(url, entry.contentType);
        // An unreadable size does not stop the caching: the original is stored without dimensions
        // or copies, because the scaling block below throws on it at once.
        const base::Result<PictureSize> size = PictureDecode::size(response.body);
        if (size) {
            // Refused before a file is written or a pixel decoded.
            if (base::Status pixels = PictureDecode::checkPixels(size.value()); !pixels)
                throw base::Exception(pixels.error().message);
        }
        // Spreads the files over subfolders named by the first two hex digits, at most 256 of
        // them. A hash beginning "3fa9" goes to folder "3f".
        const std::filesystem::path folder = folder_ / entry.urlHash.substr(0, 2);
        std::filesystem::create_directories(folder);
        const std::filesystem::path original = folder / (entry.urlHash + "_original" + extension);
        if (base::Status written = base::writeFile(original, response.body); !written)
            throw base::Exception(written.error().message);
        entry.originalPath = original.string();
        entry.originalSize = static_cast<std::int64_t>(response.body.size());
        // An inner block, so that a failure here is logged and the original still gets its row.
        try {
            if (!size) throw base::Exception(size.error().message);
            entry.width = size.value().width;
            entry.height = size.value().height;
            // One scaled copy to make. Its references point into `entry`, which must stay in place
            // while the list is used.
            struct Copy {
                std::int64_t width;
                const char* name;
                std::optional<std::string>& path;
                std::optional<std::int64_t>& bytes;
            };
            std::vector<Copy> wanted;
            // Only a wider picture gets a copy, so nothing is scaled up. Were the two widths 800
            // and 200, a picture 500 wide would get the small copy alone, and one exactly 200 wide
            // none.
            if (*entry.width > mediumWidth)
                wanted.push_back({mediumWidth, "_medium", entry.mediumPath, entry.mediumSize});
            if (*entry.width > smallWidth) wanted.push_back({smallWidth, "_small", entry.smallPath, entry.smallSize});
            std::vector<int> widths;
            for (const Copy& copy : wanted) widths.push_back(static_cast<int>(copy.width));
            // One call serves all widths; the loop relies on result `i` belonging to width `i`.
            std::vector<base::Result<std::string>> pngs = PictureDecode::scaledPngs(response.body, widths);
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                if (!pngs[i]) {
                    logCache("_resizeImage error: " + pngs[i].error().message);
                    // One failed size does not stop the other from being saved.
                    continue;
                }
                const std::filesystem::path file = folder / (entry.urlHash + wanted[i].name + extension);
                wanted[i].path = file.string();
                if (base::Status saved = base::writeFile(file, pngs[i].value()); !saved)
                    throw base::Exception(saved.error().message);
                wanted[i].bytes = static_cast<std::int64_t>(pngs[i].value().size());
            }
        } catch (const std::exception& error) {
            logCache("Resize failed for " + url + ": " + error.what());
        }
        entry.createdAt = entry.lastActiveAt = wallClockMs()();
        // Inserted after the original is written, so a row does not appear for a download that
        // failed halfway.
        insert(entry);
        logCache("Cached " + url + " (" + std::to_string(response.body.size()) + " bytes)");
        co_return entry;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    logCache("Download failed for " + url + ": " + failure);
    co_return std::nullopt;
}

// Does nothing without a database or when the last cleanup is less than one interval ago; the
// first call always passes that test.
base::Task<void> ImageCacheManager::runCleanupIfNeeded() {
    if (!db_) co_return;
    const base::TimePoint now = base::Clock::current().now();
    if (lastCleanup_ && now - *lastCleanup_ < std::chrono::seconds(cleanupIntervalSeconds)) co_return;
    // Noted before the work, so a cleanup that fails also waits out the interval.
    lastCleanup_ = now;
    runCleanup();
}

// Two passes: first everything unused for too long, then the least recently used entries until the
// total fits. Nothing suspends in between, so the rows cannot change under it through this
// manager. Errors are logged and end the cleanup.
void ImageCacheManager::runCleanup() {
    try {
        // A day has 86400000 ms, so a `maxAgeDays` of 30 puts the limit 2592000000 ms back. An
        // entry used exactly at the limit is kept.
        const std::int64_t limit = wallClockMs()() - maxAgeDays * 86400000;
        // Read before the delete, because the file paths are known only from the rows.
        const std::vector<CacheEntry> stale =
            rowsOf(db_, std::string("SELECT ") + kColumns + " FROM image_cache WHERE last_active_at < ?", limit);
        for (const CacheEntry& entry : stale) deleteFiles(entry);
        if (!stale.empty()) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db_, "DELETE FROM image_cache WHERE last_active_at < ?", -1, &statement, nullptr);
            if (!statement) throw base::Exception(sqliteError(db_));
            // The same limit as in the query above, so exactly the rows whose files were deleted
            // go.
            sqlite3_bind_int64(statement, 1, limit);
            const int result = sqlite3_step(statement);
            sqlite3_finalize(statement);
            if (result != SQLITE_DONE) throw base::Exception(sqliteError(db_));
            logCache("Evicted " + std::to_string(stale.size()) + " stale entries");
        }
        // Oldest use first, so the loop below can evict from the front.
        std::vector<CacheEntry> rows = rowsOf(
            db_, std::string("SELECT ") + kColumns + " FROM image_cache ORDER BY last_active_at ASC", std::nullopt);
        std::int64_t total = 0;
        for (const CacheEntry& entry : rows) total += storedSize(entry);
        if (total <= maxSizeBytes) return;
        // With a limit of 500 and a total of 520, rows of 15, 10 and 30 leave 505 after the first
        // and 495 after the second; the third stays.
        for (const CacheEntry& entry : rows) {
            if (total <= maxSizeBytes) break;
            deleteFiles(entry);
            removeRow(*entry.id);
            total -= storedSize(entry);
        }
        logCache("Size eviction complete, total now ~" + std::to_string(total));
    } catch (const std::exception& error) {
        logCache(std::string("Cleanup error: ") + error.what());
    }
}

// ---- The provider

bool CachedImageProvider::equals(const toolkit::ImageProvider& other) const {
    // A provider of another type gives a null pointer here and so is unequal.
    const auto* cached = dynamic_cast<const CachedImageProvider*>(&other);
    return cached && cached->url_ == url_ && cached->size_ == size_;
}

// Built from the same two fields as `equals`, so equal providers hash alike. Overflow merely
// wraps, as the type is unsigned.
std::size_t CachedImageProvider::hash() const {
    return std::hash<std::string>()(url_) * 31 + static_cast<std::size_t>(size_);
}

std::string CachedImageProvider::text() const {
    return "CachedImageProvider(\"" + url_ + "\", size: " + std::string(imageCacheSizeName(size_)) + ")";
}

base::Task<toolkit::Image> CachedImageProvider::load(Decode decode) const {
    return loadFromCache(url_, size_, std::move(decode));
}

// Tries the cache, then the network, and throws only when both fail. The arguments are taken by
// value because the coroutine outlives the call that made it.
base::Task<toolkit::Image> CachedImageProvider::loadFromCache(std::string url, ImageCacheSize size, Decode decode) {
    std::optional<std::string> bytes;
    std::string failure;
    try {
        std::optional<CacheEntry> entry = co_await ImageCacheManager::instance().getOrDownload(url);
        if (entry) {
            std::string file = entry->originalPath;
            // Falls back to the next larger file: small, then medium, then the original. A picture
            // too narrow for copies therefore serves its original at each size.
            if (size == ImageCacheSize::small) file = entry->smallPath.value_or(entry->mediumPath.value_or(file));
            else if (size == ImageCacheSize::medium) file = entry->mediumPath.value_or(file);
            // A copy deleted since it was recorded leaves `bytes` empty, which leads to the
            // network.
            if (fileExists(file)) {
                base::Result<std::string> read = base::readFile(file);
                if (!read) throw base::Exception(read.error().message);
                bytes = std::move(read).value();
            }
        }
    } catch (const std::exception& error) {
        base::log("CachedImageProvider", "Cache read failed for " + url + ": " + error.what());
    }
    if (bytes) {
        // Cached bytes that do not decode are not final either: the failure is logged and the
        // download below is tried.
        base::Result<toolkit::Image> image = decode(*bytes);
        if (image) co_return std::move(image).value();
        base::log("CachedImageProvider", "Cache read failed for " + url + ": " + image.error().message);
    }
    // This download goes straight to the decoder and is not stored, so it works without a usable
    // cache folder or database.
    try {
        base::Task<NetworkAnswer> getting = NetworkManager::guardedGetBounded(
            url, NetworkManager::buildRequestHeaders(url, true), std::chrono::seconds(30), ImageCacheManager::kMaxBody);
        NetworkAnswer answer = co_await std::move(getting);
        if (answer.response.status != 200) throw base::Exception("HTTP " + std::to_string(answer.response.status));
        const base::Result<PictureSize> pictureSize = PictureDecode::size(answer.response.body);
        // The pixel count is checked before decoding. When the size cannot be read, the decoder's
        // own result decides.
        if (pictureSize) {
            if (base::Status pixels = PictureDecode::checkPixels(pictureSize.value()); !pixels)
                throw base::Exception(pixels.error().message);
        }
        base::Result<toolkit::Image> image = decode(answer.response.body);
        if (!image) throw base::Exception(image.error().message);
        co_return std::move(image).value();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    base::log("CachedImageProvider", "Network fallback failed for " + url + ": " + failure);
    // Thrown on, since no source is left and the caller has to learn that there is no picture.
    throw base::Exception(failure);
}

} // namespace talvoapps
