#include "talvoapps/src/styles/font_cache.h"

// Sections: the SQLite index; names and keys; loading (join, catalogue, address); downloads;
// registration; the disk cache (store, read, evict); configuration.

#include "base/crypto.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/src/styles/text_style_tokens.h"
#include "talvoapps/src/styles/web_fonts.h"
#include "toolkit/painting/font_registry.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/log.h"
#include "base/loop.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <span>

namespace talvoapps {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "FontCache";
constexpr const char* kApplicationFolder = "dev.corvane.Corvane";

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The SQLite index. Values only ever reach SQL through bound parameters.

struct FontCacheManager::Index {
    struct Row {
        std::int64_t id = 0;
        std::string family;
        int weight = 400;
        std::string url;
        std::string urlHash;
        std::string filePath;
        std::int64_t fileSize = 0;
        std::int64_t downloadedAt = 0;
        std::int64_t lastAccessedAt = 0;
    };

    sqlite3* db = nullptr;

    ~Index() { sqlite3_close_v2(db); }

    base::Error error(std::string_view doing) const {
        return base::Error("The font cache index could not " + std::string(doing) + ": " + sqlite3_errmsg(db) + ".");
    }

    static base::Result<std::unique_ptr<Index>> open(const fs::path& file) {
        auto index = std::make_unique<Index>();
        if (sqlite3_open_v2(file.c_str(), &index->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            return index->error("be opened at " + file.string());
        sqlite3_busy_timeout(index->db, 2000);
        static constexpr const char* kSchema =
            "CREATE TABLE IF NOT EXISTS font_cache ("
            " id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " family TEXT NOT NULL,"
            " weight INTEGER NOT NULL DEFAULT 400,"
            " url TEXT NOT NULL UNIQUE,"
            " url_hash TEXT NOT NULL,"
            " file_path TEXT NOT NULL,"
            " file_size INTEGER NOT NULL,"
            " downloaded_at INTEGER NOT NULL,"
            " last_accessed_at INTEGER NOT NULL);"
            "CREATE INDEX IF NOT EXISTS idx_font_url_hash ON font_cache(url_hash);"
            "CREATE INDEX IF NOT EXISTS idx_font_last_accessed ON font_cache(last_accessed_at);"
            "PRAGMA user_version = 1;";
        if (sqlite3_exec(index->db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
            return index->error("create its table");
        return index;
    }

    // One prepared statement, finalised when it goes.
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        ~Statement() { sqlite3_finalize(stmt); }
        void bind(int at, std::string_view text) {
            sqlite3_bind_text(stmt, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
        }
        void bind(int at, std::int64_t value) { sqlite3_bind_int64(stmt, at, value); }
        std::string text(int column) const {
            const unsigned char* value = sqlite3_column_text(stmt, column);
            return value ? std::string(reinterpret_cast<const char*>(value),
                                       std::size_t(sqlite3_column_bytes(stmt, column)))
                         : std::string();
        }
        std::int64_t integer(int column) const { return sqlite3_column_int64(stmt, column); }
    };

    base::Result<std::unique_ptr<Statement>> prepare(const char* sql) const {
        auto statement = std::make_unique<Statement>();
        if (sqlite3_prepare_v2(db, sql, -1, &statement->stmt, nullptr) != SQLITE_OK) return error("prepare a query");
        return statement;
    }

    static constexpr const char* kColumns =
        "id, family, weight, url, url_hash, file_path, file_size, downloaded_at, last_accessed_at";

    static Row rowOf(const Statement& s) {
        return {s.integer(0), s.text(1),    int(s.integer(2)), s.text(3),   s.text(4),
                s.text(5),    s.integer(6), s.integer(7),      s.integer(8)};
    }

    // The rows of a SELECT of `kColumns`, with its parameters bound by `bind`.
    base::Result<std::vector<Row>> select(const std::string& sql, const std::function<void(Statement&)>& bind) const {
        auto statement = prepare(sql.c_str());
        if (!statement) return statement.error();
        bind(**statement);
        std::vector<Row> rows;
        int step;
        while ((step = sqlite3_step((*statement)->stmt)) == SQLITE_ROW) rows.push_back(rowOf(**statement));
        if (step != SQLITE_DONE) return error("be read");
        return rows;
    }

    base::Status run(const char* sql, const std::function<void(Statement&)>& bind) const {
        auto statement = prepare(sql);
        if (!statement) return statement.error();
        bind(**statement);
        if (sqlite3_step((*statement)->stmt) != SQLITE_DONE) return error("be written");
        return {};
    }

    base::Result<std::optional<Row>> first(base::Result<std::vector<Row>> rows) const {
        if (!rows) return rows.error();
        if (rows->empty()) return std::optional<Row>();
        return std::optional<Row>(std::move(rows->front()));
    }

    base::Result<std::optional<Row>> findByFamilyWeight(const std::string& family, int weight) const {
        return first(
            select(std::string("SELECT ") + kColumns + " FROM font_cache WHERE family = ?1 AND weight = ?2 LIMIT 1",
                   [&](Statement& s) {
                       s.bind(1, family);
                       s.bind(2, std::int64_t(weight));
                   }));
    }

    base::Result<std::optional<Row>> findByUrl(const std::string& url) const {
        return first(select(std::string("SELECT ") + kColumns + " FROM font_cache WHERE url = ?1 LIMIT 1",
                            [&](Statement& s) { s.bind(1, url); }));
    }

    base::Result<std::vector<Row>> leastRecentlyUsedFirst() const {
        return select(std::string("SELECT ") + kColumns + " FROM font_cache ORDER BY last_accessed_at ASC, id ASC",
                      [](Statement&) {});
    }

    base::Result<std::int64_t> totalSize() const {
        auto statement = prepare("SELECT COALESCE(SUM(file_size), 0) FROM font_cache");
        if (!statement) return statement.error();
        if (sqlite3_step((*statement)->stmt) != SQLITE_ROW) return error("be read");
        return (*statement)->integer(0);
    }

    base::Status touch(std::int64_t id, std::int64_t now) const {
        return run("UPDATE font_cache SET last_accessed_at = ?1 WHERE id = ?2", [&](Statement& s) {
            s.bind(1, now);
            s.bind(2, id);
        });
    }

    base::Status remove(std::int64_t id) const {
        return run("DELETE FROM font_cache WHERE id = ?1", [&](Statement& s) { s.bind(1, id); });
    }

    base::Status insert(const Row& row) const {
        return run(
            "INSERT OR REPLACE INTO font_cache (family, weight, url, url_hash, file_path, file_size, downloaded_at,"
            " last_accessed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            [&](Statement& s) {
                s.bind(1, row.family);
                s.bind(2, std::int64_t(row.weight));
                s.bind(3, row.url);
                s.bind(4, row.urlHash);
                s.bind(5, row.filePath);
                s.bind(6, row.fileSize);
                s.bind(7, row.downloadedAt);
                s.bind(8, row.lastAccessedAt);
            });
    }
};

// Loads under way for one key; the ones who joined wait for the first.
struct FontCacheManager::Pending {
    std::vector<base::Completer<void>> waiters;
};

// Ends an in-flight entry also when the loading task is destroyed before it finishes, so that
// those who joined it are told instead of waiting forever.
struct FontCacheManager::InFlightGuard {
    FontCacheManager* self;
    std::string key;
    std::shared_ptr<Pending> pending;
    bool settled = false;

    void settle(std::optional<base::Error> failure) {
        settled = true;
        release();
        for (const auto& waiter : pending->waiters) failure ? waiter.fail(*failure) : waiter.complete();
        pending->waiters.clear();
    }
    void release() {
        auto it = self->inFlight_.find(key);
        if (it != self->inFlight_.end() && it->second == pending) self->inFlight_.erase(it);
    }
    ~InFlightGuard() {
        if (settled) return;
        release();
        // Posted: this runs while a task frame is being destroyed.
        auto waiters = std::move(pending->waiters);
        base::Loop::post([waiters] {
            for (const auto& waiter : waiters) waiter.fail(base::Error("The font load was stopped before it ended."));
        });
    }
};

// ---------------------------------------------------------------------------------------------
// Instance, settings and names.

FontCacheManager& FontCacheManager::instance() {
    static FontCacheManager* manager = new FontCacheManager;
    // Back to the settings the program starts with, its index closed and this run's loads
    // forgotten; the engine's install configures it again. Fonts registered stay registered.
    static const std::uint64_t joined =
        base::ResettableState::join("FontCacheManager", [] { manager->configure(FontCacheSettings{}); });
    (void)joined;
    return *manager;
}

FontCacheManager::FontCacheManager() = default;
FontCacheManager::~FontCacheManager() = default;

void FontCacheManager::configure(FontCacheSettings settings) {
    settings_ = std::move(settings);
    index_.reset();
    initialized_ = false;
    cacheDir_.clear();
    inFlight_.clear();
    loaded_.clear();
    loadedOrder_.clear();
    requested_.clear();
    maxCacheBytes_ = kDefaultMaxCacheBytes;
}

void FontCacheManager::installTextHooks() {
    TextStyleTokens::setFontHooks({
        .resolveFamily = [](std::string_view name) { return instance().resolveFamily(name); },
        .loadOnDemand = [](std::string_view name) { instance().loadOnDemand(name); },
        .loadedFamilies = [] { return instance().loadedFamilies(); },
    });
}

std::int64_t FontCacheManager::nowMs() const {
    if (settings_.wallClockMs) return settings_.wallClockMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FontCacheManager::norm(std::string_view name) {
    std::string out;
    for (unsigned char c : name) {
        if (base::isAsciiSpace(c) || c == '-' || c == '_') continue;
        out += base::toLowerAscii(char(c));
    }
    return out;
}

std::string FontCacheManager::familyFromKey(std::string_view key) {
    if (key.starts_with("url:")) {
        std::string_view rest = key.substr(4);
        std::size_t colon = rest.find(':');
        return std::string(colon == std::string_view::npos || colon == 0 ? rest : rest.substr(0, colon));
    }
    std::size_t colon = key.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::string(key);
    return std::string(key.substr(0, colon));
}

std::string FontCacheManager::tokenFor(std::string_view family) {
    std::string out;
    bool inBlank = false;
    for (unsigned char c : RyxText::trim(family)) {
        if (base::isAsciiSpace(c)) {
            inBlank = true;
            continue;
        }
        if (inBlank) out += '-';
        inBlank = false;
        out += base::toLowerAscii(char(c));
    }
    return out;
}

std::string FontCacheManager::tokenFamilyGuess(std::string_view token) {
    std::string out;
    bool startOfPart = true;
    for (char c : token) {
        if (c == '-') {
            startOfPart = true;
            continue;
        }
        out += startOfPart && c >= 'a' && c <= 'z' ? char(c - ('a' - 'A')) : c;
        startOfPart = false;
    }
    return out;
}

std::optional<std::string> FontCacheManager::resolveFamily(std::string_view name) const {
    std::string wanted = norm(name);
    for (const std::string& key : loadedOrder_) {
        std::string family = familyFromKey(key);
        if (norm(family) == wanted) return family;
    }
    return std::nullopt;
}

std::vector<std::string> FontCacheManager::loadedFamilies() const {
    std::set<std::string> families;
    for (const std::string& key : loadedOrder_) families.insert(familyFromKey(key));
    return {families.begin(), families.end()};
}

void FontCacheManager::markLoaded(const std::string& key) {
    if (loaded_.insert(key).second) loadedOrder_.push_back(key);
}

// ---------------------------------------------------------------------------------------------
// Loading.

void FontCacheManager::loadOnDemand(std::string_view name) {
    if (!requested_.emplace(name).second) return;
    if (resolveFamily(name)) return;
    std::string wanted = norm(name);
    for (const auto& [key, pending] : inFlight_)
        if (norm(familyFromKey(key)) == wanted) return;
    const WebFontFamily* entry = WebFonts::findBySlug(name);
    if (!entry) {
        RyxWarnings::warn(RyxWarningKind::font,
                          "font-" + std::string(name) +
                              " is not a Google Font or a loaded font (font_urls), so text uses the default sans.");
        return;
    }
    base::spawn(loadFont(std::string(entry->family), 400), "FontCache");
}

base::Task<void> FontCacheManager::loadFont(std::string family, int weight) {
    std::string key = family + ":" + std::to_string(weight);
    std::function<base::Task<void>()> inner = [this, family, weight] { return loadFontInner(family, weight); };
    base::Task<void> load = loadOnce(std::move(key), std::move(inner));
    co_await load;
}

base::Task<void> FontCacheManager::loadFontFromUrl(std::string family, std::string url) {
    std::string key = "url:" + family + ":" + url;
    std::function<base::Task<void>()> inner = [this, family, url] { return loadFontFromUrlInner(family, url); };
    base::Task<void> load = loadOnce(std::move(key), std::move(inner));
    co_await load;
}

base::Task<void> FontCacheManager::loadOnce(std::string key, std::function<base::Task<void>()> inner) {
    if (loaded_.contains(key)) co_return;
    if (auto it = inFlight_.find(key); it != inFlight_.end()) {
        base::Completer<void> waiter;
        it->second->waiters.push_back(waiter);
        base::Task<void> joined = waiter.task();
        co_await joined;
        co_return;
    }
    InFlightGuard guard{this, key, std::make_shared<Pending>()};
    inFlight_.emplace(key, guard.pending);
    std::optional<base::Error> failure;
    try {
        base::Task<void> load = inner();
        co_await load;
    } catch (...) {
        failure = base::Error(base::exceptionMessage(std::current_exception()));
    }
    guard.settle(failure);
    if (failure) throw base::Exception(failure->message);
}

base::Task<void> FontCacheManager::loadFontInner(std::string family, int weight) {
    CachedFont font;
    font.key = family + ":" + std::to_string(weight);
    font.family = family;
    font.weight = weight;
    font.url = buildCssUrl(family, weight);
    font.hashedText = font.key;
    if (!initialized_) initialize();
    if (loadFromDisk(font, false, "[FontCache] Loaded " + font.key + " from disk cache")) co_return;

    base::Task<std::optional<std::string>> download = downloadFontBytes(family, weight);
    std::optional<std::string> bytes = co_await download;
    if (!bytes) co_return;
    font.fileNameTail = "_" + WebFonts::fileNamePart(family) + "_" + std::to_string(weight) + ".ttf";
    registerAndStore(font, *bytes, "[FontCache] Cached " + font.key + " (" + std::to_string(bytes->size()) + " bytes)",
                     font.key);
}

base::Task<void> FontCacheManager::loadFontFromUrlInner(std::string family, std::string url) {
    CachedFont font;
    font.key = "url:" + family + ":" + url;
    font.family = family;
    font.url = url;
    font.hashedText = url;
    if (!initialized_) initialize();
    if (loadFromDisk(font, true, "[FontCache] Loaded " + family + " from disk cache (URL)")) co_return;

    base::Task<std::optional<std::string>> download = downloadFromUrl(url);
    std::optional<std::string> bytes = co_await download;
    if (!bytes) co_return;
    font.fileNameTail = "_" + WebFonts::fileNamePart(family) + WebFonts::extensionFromUrl(url);
    registerAndStore(font, *bytes,
                     "[FontCache] Cached " + family + " from URL (" + std::to_string(bytes->size()) + " bytes)",
                     family + " (URL)");
}

void FontCacheManager::registerAndStore(const CachedFont& font, const std::string& bytes,
                                        std::string_view cachedMessage, std::string_view failureLabel) {
    bool registered = registerFont(font.family, bytes);
    markLoaded(font.key); // also when refused: text falls back, and the load is not repeated
    if (registered) store(font, bytes, cachedMessage, failureLabel);
}

bool FontCacheManager::loadFromDisk(const CachedFont& font, bool byUrl, std::string_view loadedMessage) {
    if (!index_) return false;
    auto found = byUrl ? index_->findByUrl(font.url) : index_->findByFamilyWeight(font.family, font.weight);
    if (!found) {
        indexFailed(font.key, found.error());
        return false;
    }
    if (!*found) return false;
    const Index::Row& row = **found;
    std::optional<std::string> bytes;
    if (isInsideCache(row.filePath)) bytes = readVerified(row.filePath, row.fileSize);
    else base::log(kLog, "The index names a file outside the cache folder; it is not read: " + row.filePath);
    if (!bytes) {
        if (auto removed = index_->remove(row.id); !removed) indexFailed(font.key, removed.error());
        return false;
    }
    if (!registerFont(font.family, *bytes)) {
        // The cached bytes look whole but the registry refused them: fetch a fresh copy.
        if (auto removed = index_->remove(row.id); !removed) indexFailed(font.key, removed.error());
        return false;
    }
    if (auto touched = index_->touch(row.id, nowMs()); !touched) indexFailed(font.key, touched.error());
    markLoaded(font.key);
    base::logLine(loadedMessage);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Downloads.

namespace {

struct Download {
    int status = 0;
    std::string body;
    std::optional<std::string> error; // the exchange failed
    bool tooLarge = false;
};

// A GET whose body stops being read past `cap` bytes, so a hostile server cannot fill memory.
base::Task<Download> getCapped(std::string url, base::HttpHeaders headers, std::size_t cap) {
    auto body = std::make_shared<std::string>();
    auto tooLarge = std::make_shared<bool>(false);
    base::HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.timeoutMs = FontCacheManager::kRequestTimeoutMs;
    request.onChunk = [body, tooLarge, cap](std::string_view chunk) {
        if (body->size() + chunk.size() > cap) {
            *tooLarge = true;
            throw base::Exception("the answer is too large");
        }
        body->append(chunk);
    };
    Download out;
    try {
        base::Task<base::HttpResponse> exchange = base::fetch(std::move(request));
        base::HttpResponse response = co_await exchange;
        out.status = response.status;
        out.body = std::move(*body);
    } catch (...) {
        out.tooLarge = *tooLarge;
        out.error = base::exceptionMessage(std::current_exception());
    }
    co_return out;
}

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

} // namespace

std::string FontCacheManager::buildCssUrl(std::string_view family, int weight) const {
    std::string base = settings_.cssApiBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/css2?" + WebFonts::cssQuery(family, weight);
}

base::Task<std::optional<std::string>> FontCacheManager::downloadFontBytes(std::string family, int weight) {
    base::HttpHeaders headers;
    headers.add("User-Agent", std::string(kUserAgent));
    base::Task<Download> cssDownload = getCapped(buildCssUrl(family, weight), std::move(headers), kMaxStylesheetBytes);
    Download css = co_await cssDownload;
    if (css.tooLarge) {
        fail(family, weight, "the Google Fonts CSS was larger than " + mebibytes(kMaxStylesheetBytes));
        co_return std::nullopt;
    }
    if (css.error) {
        fail(family, weight, "the download failed (" + *css.error + ")");
        co_return std::nullopt;
    }
    if (css.status != 200) {
        fail(family, weight,
             "Google Fonts answered HTTP " + std::to_string(css.status) +
                 " (is the family name exact, and does it have this weight?)");
        co_return std::nullopt;
    }
    base::Result<std::string> fontUrl = WebFonts::fontUrlFromStylesheet(css.body);
    if (!fontUrl) {
        fail(family, weight, fontUrl.error().message);
        co_return std::nullopt;
    }
    base::Task<Download> fontDownload = getCapped(*fontUrl, {}, kMaxFontBytes);
    Download font = co_await fontDownload;
    if (font.tooLarge) {
        fail(family, weight, "downloading " + *fontUrl + " gave more than " + mebibytes(kMaxFontBytes));
        co_return std::nullopt;
    }
    if (font.error) {
        fail(family, weight, "the download failed (" + *font.error + ")");
        co_return std::nullopt;
    }
    if (font.status != 200) {
        fail(family, weight, "downloading " + *fontUrl + " gave HTTP " + std::to_string(font.status));
        co_return std::nullopt;
    }
    co_return std::move(font.body);
}

base::Task<std::optional<std::string>> FontCacheManager::downloadFromUrl(std::string url) {
    base::Task<Download> download = getCapped(url, {}, kMaxFontBytes);
    Download font = co_await download;
    if (font.tooLarge) {
        base::log(kLog, "URL download failed for " + url + " — larger than " + mebibytes(kMaxFontBytes));
        co_return std::nullopt;
    }
    if (font.error) {
        base::log(kLog, "URL download error for " + url + ": " + *font.error);
        co_return std::nullopt;
    }
    if (font.status != 200) {
        base::log(kLog, "URL download failed for " + url + " — HTTP " + std::to_string(font.status));
        co_return std::nullopt;
    }
    co_return std::move(font.body);
}

void FontCacheManager::fail(std::string_view family, std::optional<int> weight, std::string_view reason) {
    std::string label(family);
    if (weight) label += " " + std::to_string(*weight);
    base::log(kLog, label + ": " + std::string(reason));
    RyxWarnings::warn(RyxWarningKind::font, "Font \"" + label + "\" did not load: " + std::string(reason) +
                                                ". Text in it falls back to the default sans.");
}

void FontCacheManager::indexFailed(std::string_view key, const base::Error& error) {
    base::log(kLog, "Index error for " + std::string(key) + ": " + error.message);
    RyxWarnings::warn(RyxWarningKind::font, "The font cache index could not be used for " + std::string(key) +
                                                ", so the font is downloaded again: " + error.message);
}

// ---------------------------------------------------------------------------------------------
// Registration.

bool FontCacheManager::freeTypeOpens(std::string_view bytes) {
    static FT_Library library = [] {
        FT_Library created = nullptr;
        return FT_Init_FreeType(&created) == 0 ? created : nullptr;
    }();
    if (!library || bytes.empty()) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0, &face) !=
        0)
        return false;
    FT_Done_Face(face);
    return true;
}

bool FontCacheManager::registerFont(const std::string& family, const std::string& bytes) {
    if (!fontLooksWhole(bytes) || !freeTypeOpens(bytes)) {
        fail(family, std::nullopt, "the font file could not be registered (the data is not a whole font)");
        return false;
    }
    std::string alias = tokenFamilyGuess(tokenFor(family));
    std::vector<std::string> names{family};
    if (alias != family) names.push_back(alias);
    auto registered = toolkit::FontRegistry::registerBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), names);
    if (!registered) {
        fail(family, std::nullopt, "the font file could not be registered (" + registered.error().message + ")");
        return false;
    }
    base::log(kLog, "Registered font: " + family + " (also as " + alias + ")");
    return true;
}

// ---------------------------------------------------------------------------------------------
// The disk cache.

bool FontCacheManager::initialize() {
    if (initialized_) return true;
    fs::path cacheFolder = settings_.cacheFolder;
    if (cacheFolder.empty()) cacheFolder = fs::path(g_get_user_cache_dir()) / kApplicationFolder;
    fs::path supportFolder = settings_.supportFolder;
    if (supportFolder.empty()) supportFolder = RyxScope::supportFolder();
    if (supportFolder.empty()) supportFolder = fs::path(g_get_user_data_dir()) / kApplicationFolder;

    fs::path fontFolder = cacheFolder / "font_cache";
    if (auto made = base::ensureDirectory(fontFolder); !made) {
        base::log(kLog, "Init failed: " + made.error().message);
        return false;
    }
    if (auto made = base::ensureDirectory(supportFolder); !made) {
        base::log(kLog, "Init failed: " + made.error().message);
        return false;
    }
    auto index = Index::open(supportFolder / "font_cache.db");
    if (!index) {
        base::log(kLog, "Init failed: " + index.error().message);
        return false;
    }
    index_ = std::move(*index);
    cacheDir_ = fontFolder;
    initialized_ = true;
    base::log(kLog, "Initialized — cache dir: " + fontFolder.string());
    return true;
}

bool FontCacheManager::isInsideCache(const fs::path& path) const {
    if (cacheDir_.empty()) return false;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(cacheDir_, ec);
    if (ec) return false;
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return false;
    fs::path relative = target.lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return false;
    return true;
}

void FontCacheManager::store(const CachedFont& font, const std::string& bytes, std::string_view cachedMessage,
                             std::string_view failureLabel) {
    if (!index_) return;
    auto failed = [&](const std::string& why) {
        base::log(kLog, "Failed to persist " + std::string(failureLabel) + " to disk: " + why);
    };
    std::string hash = base::sha256Hex(font.hashedText);
    fs::path folder = cacheDir_ / hash.substr(0, 2);
    if (auto made = base::ensureDirectory(folder); !made) return failed(made.error().message);
    fs::path file = folder / (hash + font.fileNameTail);
    if (auto written = writeAtomically(file, bytes); !written) return failed(written.error().message);
    std::int64_t now = nowMs();
    Index::Row row{0, font.family, font.weight, font.url, hash, file.string(), std::int64_t(bytes.size()), now, now};
    if (auto inserted = index_->insert(row); !inserted) return failed(inserted.error().message);
    base::logLine(cachedMessage);
    evictIfNeeded();
}

std::optional<std::string> FontCacheManager::readVerified(const fs::path& path,
                                                          std::optional<std::int64_t> expectedSize) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    auto bytes = base::readFile(path);
    if (bytes && (!expectedSize || std::int64_t(bytes->size()) == *expectedSize) && fontLooksWhole(*bytes))
        return std::move(*bytes);
    std::size_t count = bytes ? bytes->size() : 0;
    base::log(kLog, path.string() + " is damaged (" + std::to_string(count) + " bytes, expected " +
                        (expectedSize ? std::to_string(*expectedSize) : std::string("any size")) +
                        "); downloading again");
    fs::remove(path, ec);
    return std::nullopt;
}

bool FontCacheManager::fontLooksWhole(std::string_view bytes) {
    if (bytes.size() < 12) return false;
    std::string_view tag = bytes.substr(0, 4);
    if (tag != "OTTO" && tag != "true" && tag != std::string_view("\0\1\0\0", 4)) return true;
    std::size_t count = bigEndian(bytes, 4, 2);
    if (12 + 16 * count > bytes.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t record = 12 + 16 * i;
        std::uint64_t end = std::uint64_t(bigEndian(bytes, record + 8, 4)) + bigEndian(bytes, record + 12, 4);
        if (end > bytes.size()) return false;
    }
    return true;
}

base::Status FontCacheManager::writeAtomically(const fs::path& path, std::string_view bytes) {
    return base::writeFileAtomic(path, bytes);
}

void FontCacheManager::evictIfNeeded() {
    if (!index_) return;
    auto total = index_->totalSize();
    if (!total) {
        base::log(kLog, "Eviction error: " + total.error().message);
        return;
    }
    if (*total <= maxCacheBytes_) return;
    auto rows = index_->leastRecentlyUsedFirst();
    if (!rows) {
        base::log(kLog, "Eviction error: " + rows.error().message);
        return;
    }
    std::int64_t remaining = *total;
    for (const Index::Row& row : *rows) {
        if (remaining <= maxCacheBytes_) break;
        std::error_code ec;
        if (isInsideCache(row.filePath)) fs::remove(row.filePath, ec);
        else base::log(kLog, "Not deleting a file outside the cache folder: " + row.filePath);
        if (auto removed = index_->remove(row.id); !removed) {
            base::log(kLog, "Eviction error: " + removed.error().message);
            return;
        }
        remaining -= row.fileSize;
    }
    base::log(kLog, "Size eviction complete, total now ~" + std::to_string(remaining) + " bytes");
}

// ---------------------------------------------------------------------------------------------
// Configuration.

void FontCacheManager::applyConfiguration(const TagAttributes& attributes) {
    setMaxCacheBytes(Config::integerSetting(attributes, "font_cache_max_size"));
    for (const WebFontRequest& request : WebFonts::parseGoogleFonts(attributes.get("google_fonts")))
        base::spawn(loadFont(request.family, request.weight), "FontCache");
    for (const FontUrlRequest& request : WebFonts::parseFontUrls(attributes.get("font_urls")))
        base::spawn(loadFontFromUrl(request.family, request.url), "FontCache");
}

} // namespace talvoapps
