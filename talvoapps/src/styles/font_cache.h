#pragma once

// FontCacheManager: fonts the engine does not ship — families of the web-font catalogue (through
// the web-font stylesheet service) and font files an app's configuration names by address. Each
// font is downloaded once, checked to be a whole font, registered with the toolkit's font registry
// (under its family and under the guessed family of its token, "Open Sans" also as "OpenSans"),
// and kept in a disk cache: files in "font_cache" under the application's cache folder, indexed
// by the SQLite file "font_cache.db" in the application-support folder. The cache has a size
// budget; the least recently used files beyond it are deleted.
//
// Downloads are capped (stylesheet 1 MiB, font 20 MiB); cache file names are built only from
// [A-Za-z0-9_-]; eviction deletes files inside the cache folder only. Problems are printed
// ("[FontCache] …") and, where the author can act, reported as "font" author warnings; no load
// fails its caller. One process-wide instance; UI thread only.

#include "talvoapps/src/controls/records/tag_data.h"

#include "base/error.h"
#include "base/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

/// Where the cache lives and whom it asks. Empty folders mean the platform's standard places.
struct FontCacheSettings {
    std::filesystem::path cacheFolder;   ///< the application's cache folder ("font_cache" goes below it)
    std::filesystem::path supportFolder; ///< the application-support folder (holds "font_cache.db")
    std::string cssApiBase = "https://fonts.googleapis.com"; ///< scheme and host of the stylesheet service
    std::function<std::int64_t()> wallClockMs;               ///< ms since the Unix epoch; the system clock when empty
};

class FontCacheManager {
public:
    static constexpr std::int64_t kDefaultMaxCacheBytes = 104857600; // 100 MiB
    static constexpr std::size_t kMaxStylesheetBytes = std::size_t(1) << 20;
    static constexpr std::size_t kMaxFontBytes = std::size_t(20) << 20;
    static constexpr std::int64_t kRequestTimeoutMs = 20000;
    static constexpr std::string_view kUserAgent = "talvoapps-font-cache/1.0";

    static FontCacheManager& instance();
    ~FontCacheManager();
    FontCacheManager(const FontCacheManager&) = delete;
    FontCacheManager& operator=(const FontCacheManager&) = delete;

    /// New folders and service; closes the index and forgets this run's loads (fonts already
    /// registered stay registered). For the application's start and for tests.
    void configure(FontCacheSettings settings);
    /// Fills the text tokens' font hooks (`TextStyleTokens::setFontHooks`) with this cache, so
    /// "font-" tokens with a family name find and load web fonts. Called once at the engine's
    /// start; tests that do not want downloads leave the hooks empty.
    static void installTextHooks();
    /// The configuration's "font_display" and "font_timeout": accepted and not kept.
    void setDisplayMode(std::string_view) {}
    void setLoadTimeout(std::int64_t) {}

    /// Loads and registers one catalogue font, from the disk cache or by download; completes at
    /// once when it is loaded, and joins a load of the same family and weight under way.
    base::Task<void> loadFont(std::string family, int weight = 400);
    /// The same for a font file at an address, registered under `family`.
    base::Task<void> loadFontFromUrl(std::string family, std::string url);
    /// Starts, at most once per name per run, the catalogue load a "font-" token names
    /// ("lobster", "open-sans"); returns at once. An unknown name is an author warning.
    void loadOnDemand(std::string_view name);
    /// The loaded family whose normalised name equals the name's ("open-sans" → "Open Sans").
    std::optional<std::string> resolveFamily(std::string_view name) const;
    /// The families of the loaded fonts, sorted.
    std::vector<std::string> loadedFamilies() const;

    /// Starts the loads that a configuration's "google_fonts" and "font_urls" name, and takes its
    /// "font_cache_max_size" (snake_case or kebab-case keys) as the budget, the default when it is
    /// absent or not above 0. Failures are reported, never raised.
    void applyConfiguration(const TagAttributes& attributes);

    /// "Open Sans" → "open-sans": trimmed, lower-cased, white-space runs as "-".
    static std::string tokenFor(std::string_view family);
    /// "open-sans" → "OpenSans": each "-" part with its first letter upper-cased, joined.
    static std::string tokenFamilyGuess(std::string_view token);

    /// Opens the cache folder and the index; false (printed) when either cannot be opened, in
    /// which case fonts are downloaded without being stored.
    bool initialize();

    /// The file's bytes when it exists, has the expected size (when given) and looks whole;
    /// a file that does not is deleted. None when missing or damaged.
    static std::optional<std::string> readVerified(const std::filesystem::path& path,
                                                   std::optional<std::int64_t> expectedSize);
    /// Fewer than 12 bytes: false. An OpenType/TrueType file: its table directory lies inside
    /// the bytes. Any other signature (WOFF2, …): true.
    static bool fontLooksWhole(std::string_view bytes);
    /// Whether FreeType opens the bytes as a font face.
    static bool freeTypeOpens(std::string_view bytes);
    static base::Status writeAtomically(const std::filesystem::path& path, std::string_view bytes);

    std::int64_t maxCacheBytes() const { return maxCacheBytes_; }
    /// The budget of the document shown: `bytes` when above 0; the default budget for none and for
    /// 0 or less, which would empty the cache.
    void setMaxCacheBytes(std::optional<std::int64_t> bytes) {
        maxCacheBytes_ = bytes && *bytes > 0 ? *bytes : kDefaultMaxCacheBytes;
    }
    bool initialized() const { return initialized_; }
    /// The folder of cached font files; empty before `initialize`.
    const std::filesystem::path& cacheDir() const { return cacheDir_; }
    /// Whether a font of that key ("Lobster:400", "url:Brand:https://…") was loaded in this run.
    bool isLoaded(std::string_view key) const { return loaded_.contains(key); }

private:
    struct Index;
    struct Pending;
    struct InFlightGuard;
    struct CachedFont {
        std::string key;
        std::string family;
        int weight = 400;
        std::string url;          // the stylesheet request (catalogue) or the font's address
        std::string hashedText;   // what the file's hash is made of
        std::string fileNameTail; // what follows the hash in the file's name: "_Open_Sans_400.ttf"
    };

    FontCacheManager();

    base::Task<void> loadOnce(std::string key, std::function<base::Task<void>()> inner);
    base::Task<void> loadFontInner(std::string family, int weight);
    base::Task<void> loadFontFromUrlInner(std::string family, std::string url);
    base::Task<std::optional<std::string>> downloadFontBytes(std::string family, int weight);
    base::Task<std::optional<std::string>> downloadFromUrl(std::string url);
    /// Looks the font up in the index and registers its cached file; true when that worked.
    bool loadFromDisk(const CachedFont& font, bool byUrl, std::string_view loadedMessage);
    void registerAndStore(const CachedFont& font, const std::string& bytes, std::string_view cachedMessage,
                          std::string_view failureLabel);
    void store(const CachedFont& font, const std::string& bytes, std::string_view cachedMessage,
               std::string_view failureLabel);
    bool registerFont(const std::string& family, const std::string& bytes);
    void evictIfNeeded();
    void fail(std::string_view family, std::optional<int> weight, std::string_view reason);
    void indexFailed(std::string_view key, const base::Error& error);
    void markLoaded(const std::string& key);
    bool isInsideCache(const std::filesystem::path& path) const;
    std::string buildCssUrl(std::string_view family, int weight) const;
    std::int64_t nowMs() const;

    static std::string norm(std::string_view name);
    static std::string familyFromKey(std::string_view key);

    FontCacheSettings settings_;
    std::int64_t maxCacheBytes_ = kDefaultMaxCacheBytes;
    std::unique_ptr<Index> index_;
    bool initialized_ = false;
    std::filesystem::path cacheDir_;
    std::map<std::string, std::shared_ptr<Pending>, std::less<>> inFlight_;
    std::set<std::string, std::less<>> loaded_;
    std::vector<std::string> loadedOrder_; // `loaded_` in the order the keys were added
    std::set<std::string, std::less<>> requested_;
};

} // namespace talvoapps
