#pragma once

// The image cache: pictures an app loads from the network are downloaded once, kept on disk in up
// to three sizes (the original, a medium and a small PNG copy of wide pictures) with an SQLite
// index `image_cache.db` in the application-support folder, served from there on later screens
// and runs, and evicted by age and by total size. Requests for one address share one download.
//
// A download receives at most 64 MiB, and a picture of more than 100 megapixels (read from its
// header, before any pixel is decoded) is refused; either logs "[ImageCache] Download failed for …"
// and keeps no file. No operation throws: failures are log lines and missing results.
//
// `CachedImageProvider` is the keyed image source picture elements hand to the toolkit: it reads
// the file of the size it wants through the cache and falls back to a plain download.
//
// Loop thread only; the index is used synchronously with prepared statements (a hit is one
// indexed lookup and one update).

#include "talvoapps/src/media/shared_load.h"

#include "toolkit/painting/image_provider.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/task.h"
#include "base/value.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace talvoapps {

struct CacheEntry {
    std::optional<std::int64_t> id;
    std::string url;
    std::string urlHash;
    std::string originalPath;
    std::optional<std::string> mediumPath;
    std::optional<std::string> smallPath;
    std::int64_t originalSize = 0;
    std::optional<std::int64_t> mediumSize;
    std::optional<std::int64_t> smallSize;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::string> contentType;
    std::int64_t createdAt = 0;
    std::int64_t lastActiveAt = 0;

    bool operator==(const CacheEntry&) const = default;
    /// Keyed by the column names; "id" left out when absent, null for other absent fields.
    base::ValueMap toMap() const;
    /// Throws `base::Exception` when "url", "url_hash", "original_path", "original_size",
    /// "created_at" or "last_active_at" is missing.
    static CacheEntry fromMap(const base::ValueMap& map);
};

enum class ImageCacheSize { original, medium, small };
std::string_view imageCacheSizeName(ImageCacheSize size);

class ImageCacheManager {
public:
    static constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

    static ImageCacheManager& instance();
    ~ImageCacheManager();

    // Settings, changeable at any time.
    std::int64_t maxAgeDays = 90;
    std::int64_t maxSizeBytes = std::int64_t{1} << 30;
    std::int64_t mediumWidth = 400;
    std::int64_t smallWidth = 150;
    std::int64_t cleanupIntervalSeconds = 3600;

    base::Task<void> initialize();
    bool isInitialized() const { return initialized_; }
    /// The entry of the address, downloading it when needed; none when the picture cannot be had.
    base::Task<std::optional<CacheEntry>> getOrDownload(std::string url);
    /// A cleanup, unless one ran within the cleanup interval.
    base::Task<void> runCleanupIfNeeded();

    /// "image_cache" is made inside this folder (the application cache folder); the default is
    /// the user's cache folder and "corvane".
    static base::Hook<std::filesystem::path()>& cacheRoot();
    /// Milliseconds since the epoch, for `created_at` and `last_active_at`.
    static base::Hook<std::int64_t()>& wallClockMs();
    /// Where the index lives: the application-support folder and "image_cache.db".
    static std::filesystem::path databasePath();
    const std::filesystem::path& cacheFolder() const { return folder_; }

private:
    ImageCacheManager() = default;
    static base::Task<std::optional<CacheEntry>> downloadAndForget(ImageCacheManager* self, std::string url);
    base::Task<std::optional<CacheEntry>> download(std::string url);
    std::optional<CacheEntry> lookUp(const std::string& url);
    void touch(std::int64_t id, std::int64_t at);
    void removeRow(std::int64_t id);
    void insert(CacheEntry& entry);
    void runCleanup();
    void closeDatabase();
    void startCleanupTimer();

    std::filesystem::path folder_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* touch_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    bool initialized_ = false;
    base::Timer cleanupTimer_;
    std::optional<base::TimePoint> lastCleanup_;
    std::map<std::string, std::shared_ptr<SharedLoad<std::optional<CacheEntry>>>> inFlight_;
};

/// The extension of a download: the URL path's own when it is a picture's (lower case), else by
/// the content type (".png", ".gif", ".webp"), else ".jpg".
std::string imageCacheExtension(std::string_view url, const std::optional<std::string>& contentType);

class CachedImageProvider final : public toolkit::ImageProvider {
public:
    CachedImageProvider(std::string url, ImageCacheSize size) : url_(std::move(url)), size_(size) {}
    bool equals(const toolkit::ImageProvider& other) const override;
    std::size_t hash() const override;
    /// CachedImageProvider("<url>", size: <size>)
    std::string text() const override;
    base::Task<toolkit::Image> load(Decode decode) const override;

    const std::string& url() const { return url_; }
    ImageCacheSize size() const { return size_; }

private:
    static base::Task<toolkit::Image> loadFromCache(std::string url, ImageCacheSize size, Decode decode);
    std::string url_;
    ImageCacheSize size_;
};

} // namespace talvoapps
