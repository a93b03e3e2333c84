/*
 * Fetches map tiles over HTTP and keeps them in two tiers, decoded pictures in memory and the
 * received bytes in files, for views known only by their pointer. A view gives its whole set of
 * URLs to want(), which looks in memory, among recent failures, among pending downloads and on
 * disk before it queues a download. pump() starts a limited number of exchanges, and fetchTile()
 * passes each outcome to finish(), which stores the tile or records the failure and then calls the
 * waiting views back. No lock guards this state, so calls must stay on one thread; the disk worker
 * gets only messages.
 */
#include "talvoapps/src/charts/map/map_tile_cache.h"

#include "talvoapps/src/charts/map/map_tile_source.h"
#include "talvoapps/src/media/image_cache.h"

#include "base/ascii.h"
#include "base/clock.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/http.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/lru_cache.h"
#include "base/task.h"
#include "base/worker.h"
#include "toolkit/painting/image_decode.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <list>
#include <unordered_map>
#include <unordered_set>

namespace talvoapps {

namespace fs = std::filesystem;

namespace {

/// The most pixels a tile may declare (a 1024-pixel tile of a high-density source fits).
constexpr std::size_t kMostTilePixels = 2048 * 2048;
/// Failed tiles remembered, so that a view does not ask for them again and again; a failure is
/// tried again when the tile is wanted after this long (a network that came back).
constexpr std::size_t kFailedTiles = 4096;
constexpr std::int64_t kRetryFailedMs = 60000;
// The suffix decides what survives in the folder: loadDiskIndex() deletes any regular file there
// that lacks it, so nothing else may be stored beside the tiles.
constexpr std::string_view kTileSuffix = ".tile";
constexpr char kScaledMark = '\x01';

/// The disk worker: writes, touches and removes tile files in the order it is given them.
class TileDiskHandler final : public base::WorkerHandler {
public:
    ~TileDiskHandler() override;
    base::Value handle(const base::Value& message) override {
        const std::string op = message.get("op").asString();
        const fs::path path = message.get("path").asString();
        std::error_code error;
        if (op == "write") {
            // A failed write is only logged. The index still lists the tile, and a later
            // loadFromDisk() that cannot read the file drops the entry.
            if (base::Status written = base::writeFileAtomic(path, message.get("bytes").asString()); !written.ok())
                base::logLine("[Map] Could not keep a tile: " + written.error().message);
        } else if (op == "touch") {
            // The file's time carries the order of use from one run to the next, since
            // loadDiskIndex() sorts by it.
            fs::last_write_time(path, fs::file_time_type::clock::now(), error);
        } else if (op == "remove") {
            fs::remove(path, error);
        }
        return {};
    }
};

TileDiskHandler::~TileDiskHandler() = default;

// The cost of a decoded picture in the memory cache, at four bytes a pixel: 256 by 256 costs
// 262144. A negative side counts as 0, so the cast cannot turn it into a huge size.
std::size_t pixelBytes(const toolkit::Image& image) {
    return static_cast<std::size_t>(std::max(0, image.width())) *
           static_cast<std::size_t>(std::max(0, image.height())) * 4;
}

bool isImageType(const std::optional<std::string>& type) {
    return type && base::toLowerAscii(base::trimAscii(*type)).starts_with("image/");
}

/// Whether a picture's bytes reach its format's end: a PNG ends with its IEND chunk, a JPEG with
/// its end marker, a WebP file holds the length its header gives. A cut-off answer can still
/// decode (the rows it lacks stay empty); such a tile is not shown or kept.
bool looksWhole(std::string_view bytes) {
    constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
    // The last chunk of a PNG is 12 bytes: length, type and checksum, four each. Its type
    // therefore starts 8 bytes from the end, and 20 is the 8-byte signature plus that chunk. Extra
    // bytes after the chunk make the check fail.
    if (bytes.starts_with(kPng)) return bytes.size() >= 20 && bytes.substr(bytes.size() - 8, 4) == "IEND";
    if (bytes.starts_with("\xFF\xD8")) return bytes.ends_with("\xFF\xD9");
    if (bytes.starts_with("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP") {
        // Goes through unsigned char because a plain char may be signed, and a byte from 0x80 up
        // would then widen to a huge number.
        const auto byte = [&bytes](std::size_t i) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i]));
        };
        // The RIFF length is little-endian and leaves out the first 8 bytes. Length bytes 24 01 00
        // 00 (hex) give 36 + 256 = 292, so the whole file must be 300 bytes.
        return byte(4) + (byte(5) << 8) + (byte(6) << 16) + (byte(7) << 24) + 8 == bytes.size();
    }
    // Other formats have no end check here and are left to the decoder.
    return true;
}

} // namespace

struct MapTileCache::Impl {
    // One download, waiting or running, shared by all the views that want its URL. It stays in the
    // queue until finish() settles it or its last owner drops it.
    struct Pending {
        std::string url;
        std::string userAgent;
        // The views that want the tile: a set, since a page of many maps of one place (a list of
        // them, or copies) has every view want the same tiles, and a list searched at each want
        // and release cost the page the square of its maps.
        std::unordered_set<const void*> owners;
        bool running = false;
        base::HttpCancel cancel;
    };
    // What a view last asked for. The URLs include tiles that were already in memory or had
    // failed, not just those being downloaded.
    struct Owner {
        std::function<void()> onArrival;
        std::unordered_set<std::string> urls;
    };

    // The memory cache is bounded by bytes and the failure list by count. The memory bound is read
    // once, here, while evictDisk() reads the disk bound anew at each call.
    Impl()
        : memory(base::LruCache<std::string, toolkit::Image>::kUnbounded, MapTileSettings::current().memoryCacheBytes),
          failed(kFailedTiles) {}
    // Exchanges still running are told to stop; what they later report is turned away by the
    // generation check in finish().
    ~Impl() {
        for (Pending& pending : queue)
            if (pending.running) pending.cancel.cancel();
    }

    // ---- Disk

    void loadDiskIndex() {
        if (diskLoaded) return;
        diskLoaded = true;
        diskFolder = MapTileCache::folder();
        std::error_code error;
        fs::create_directories(diskFolder, error);
        struct Found {
            std::string name;
            std::size_t size;
            fs::file_time_type time;
        };
        std::vector<Found> found;
        for (fs::directory_iterator it(diskFolder, error), end; !error && it != end; it.increment(error)) {
            std::error_code entryError;
            if (!it->is_regular_file(entryError)) continue;
            const std::string name = it->path().filename().string();
            // Leftovers of a write that never finished are not tiles.
            if (!name.ends_with(kTileSuffix)) {
                fs::remove(it->path(), entryError);
                continue;
            }
            const auto size = it->file_size(entryError);
            if (entryError) continue;
            // If the time cannot be read, last_write_time() returns the earliest possible time, so
            // such a file sorts as the oldest and is evicted first.
            found.push_back({name, static_cast<std::size_t>(size), it->last_write_time(entryError)});
        }
        // Inserting from oldest to newest makes the cache's order of use match the file times, so
        // eviction starts with the tile unused for longest.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time < b.time; });
        for (Found& file : found) disk.insert(std::move(file.name), file.size, file.size);
        evictDisk();
    }

    void evictDisk() {
        const std::size_t bound = MapTileSettings::current().diskCacheBytes;
        // With a bound of 100 and files of 60, 30 and 40 from oldest to newest, the total of 130
        // is too much; removing the 60 leaves 70 and the loop stops.
        while (!disk.empty() && disk.cost() > bound) {
            // A copy of the name, because it is still needed for the path after the entry is
            // erased.
            const std::string oldest = disk.oldest();
            disk.erase(oldest);
            toDisk(base::Value::map({{"op", "remove"}, {"path", (diskFolder / oldest).string()}}));
        }
    }

    // The hash gives every URL a name of the same length, 64 hex digits and the suffix, with no
    // characters a file system could refuse.
    static std::string fileName(const std::string& url) { return base::sha256Hex(url) + std::string(kTileSuffix); }

    void toDisk(const base::Value& message) {
        // The worker is started by the first message, so a run that never touches the disk cache
        // has no such thread.
        if (!diskWorker)
            diskWorker = base::Worker::start("map tiles", [] { return std::make_unique<TileDiskHandler>(); });
        diskWorker->send(message);
    }

    /// The tile from the disk cache into memory; false when it is not there or does not decode.
    bool loadFromDisk(const std::string& url) {
        loadDiskIndex();
        const std::string name = fileName(url);
        if (!disk.find(name)) return false;
        const fs::path path = diskFolder / name;
        base::Result<std::string> bytes = base::readFile(path);
        base::Result<toolkit::Image> image =
            bytes.ok() ? toolkit::decodeImageSized(*bytes, std::nullopt, std::nullopt, kMostTilePixels)
                       : base::Result<toolkit::Image>(bytes.error());
        // A file that cannot be read or decoded leaves both the index and the folder, so that the
        // caller downloads the tile afresh instead of meeting the same bad file again.
        if (!image.ok()) {
            disk.erase(name);
            toDisk(base::Value::map({{"op", "remove"}, {"path", path.string()}}));
            return false;
        }
        toDisk(base::Value::map({{"op", "touch"}, {"path", path.string()}}));
        keepInMemory(url, std::move(*image));
        return true;
    }

    void keepOnDisk(const std::string& url, std::string bytes) {
        loadDiskIndex();
        const std::size_t size = bytes.size();
        // A tile larger than the whole disk cache would push out every other tile and then itself,
        // so it is not written at all.
        if (size > MapTileSettings::current().diskCacheBytes) return;
        const std::string name = fileName(url);
        // The write is sent before evictDisk() can send removals. The new tile is the most
        // recently used and fits the bound by itself, so eviction stops before reaching it.
        toDisk(
            base::Value::map({{"op", "write"}, {"path", (diskFolder / name).string()}, {"bytes", std::move(bytes)}}));
        disk.insert(name, size, size);
        evictDisk();
    }

    void keepInMemory(const std::string& url, toolkit::Image image) {
        const std::size_t cost = pixelBytes(image);
        // Copies made from the tile as it was go with it.
        for (const auto& [owner, scale] : scaledAt) memory.erase(scaledKey(url, scale));
        memory.insert(url, std::move(image), cost);
    }

    /// The memory key of a pre-scaled copy: no tile URL begins with a control character.
    static std::string scaledKey(const std::string& url, double scale) {
        // The exact bits of the scale go into the key, so two scales that differ only in the last
        // digit never share a copy. 1.5 becomes 3ff8000000000000; the buffer holds 16 hex digits
        // and the closing zero.
        char bits[2 * sizeof(double) + 1];
        std::uint64_t raw = 0;
        std::memcpy(&raw, &scale, sizeof raw);
        std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(raw));
        return std::string(1, kScaledMark) + bits + kScaledMark + url;
    }

    void dropScaled(const void* owner) {
        auto found = scaledAt.find(owner);
        if (found == scaledAt.end()) return;
        // The owner's entry goes first so that the loop below sees only other views. Copies are
        // shared by scale, not by owner, and must stay while another view uses the same scale.
        const double scale = found->second;
        scaledAt.erase(found);
        for (const auto& [other, at] : scaledAt)
            if (at == scale) return;
        // An empty URL yields just the marks and the scale, which is how every copy at this scale
        // begins. The digits have a fixed width, so the prefix cannot match another scale.
        const std::string prefix = scaledKey({}, scale);
        std::vector<std::string> keys;
        // Keys are gathered first because erasing during the walk would change the cache being
        // walked.
        memory.forEach([&](const std::string& key, const toolkit::Image&) {
            if (key.starts_with(prefix)) keys.push_back(key);
        });
        for (const std::string& key : keys) memory.erase(key);
    }

    /// Whether the tile failed lately; an old failure is forgotten.
    bool failedLately(const std::string& url) {
        const std::int64_t* at = failed.peek(url);
        if (!at) return false;
        // A failure at 1000 ms still counts at 50000 ms, but at 61000 ms the 60000 ms have passed,
        // so the mark is erased and the tile may be asked for again.
        if (base::Clock::current().nowMs() - *at < kRetryFailedMs) return true;
        failed.erase(url);
        return false;
    }

    // ---- Requests

    void dropOwner(const std::string& url, const void* owner) {
        // Takes one view off a download and ends the download when no view is left. URLs without a
        // pending download are ignored, so callers may pass any URL they once wanted.
        auto found = pendingByUrl.find(url);
        if (found == pendingByUrl.end()) return;
        std::unordered_set<const void*>& owners = found->second->owners;
        owners.erase(owner);
        if (!owners.empty()) return;
        // The count of running exchanges is not lowered here: a cancelled exchange holds its slot
        // until it reports to finish().
        if (found->second->running) found->second->cancel.cancel();
        queue.erase(found->second);
        pendingByUrl.erase(found);
    }

    // Starts waiting downloads in the order they were queued until the limit is reached. A limit
    // of zero or less counts as 1, since otherwise no tile would ever load. Call it after anything
    // that queues a download or frees a slot.
    void pump() {
        const int most = std::max(1, MapTileSettings::current().maxRequests);
        for (auto it = queue.begin(); it != queue.end() && running < most; ++it) {
            if (it->running) continue;
            it->running = true;
            ++running;
            base::spawn(fetchTile(it->url, it->userAgent, it->cancel, generation), "map tile");
        }
    }

    /// One tile's exchange. The body is collected up to the tile limit; a larger answer (by its
    /// length or by what arrives) is cancelled at once.
    static base::Task<void> fetchTile(std::string url, std::string userAgent, base::HttpCancel cancel,
                                      std::uint64_t generation) {
        // This coroutine is static and takes its arguments by value because the queue entry, or
        // the whole Impl, may be gone before the answer comes. It finds the current Impl again
        // only at the end.
        const MapTileSettings& settings = MapTileSettings::current();
        const std::size_t limit = settings.maxTileBytes;
        auto body = std::make_shared<std::string>();
        auto tooLarge = std::make_shared<bool>(false);
        base::HttpRequest request;
        request.url = url;
        request.headers.set("User-Agent", userAgent);
        request.headers.set("Accept", "image/*");
        request.timeoutMs = settings.requestTimeoutMs;
        request.idleTimeoutMs = settings.idleTimeoutMs;
        request.cancel = cancel;
        request.onHead = [cancel, tooLarge, limit](const base::HttpResponse& head) {
            const std::optional<std::string> length = head.headers.get("Content-Length");
            std::uint64_t declared = 0;
            // A missing or unreadable length is no failure; the count kept in onChunk still
            // enforces the limit.
            if (length &&
                std::from_chars(length->data(), length->data() + length->size(), declared).ec == std::errc() &&
                declared > limit) {
                *tooLarge = true;
                cancel.cancel();
            }
        };
        request.onChunk = [body, tooLarge, cancel, limit](std::string_view chunk) {
            if (*tooLarge) return;
            // Checked before appending, so the body never grows past the limit: with a limit of
            // 1000 and 900 bytes held, a chunk of 200 stops the exchange.
            if (body->size() + chunk.size() > limit) {
                *tooLarge = true;
                body->clear();
                cancel.cancel();
                return;
            }
            body->append(chunk);
        };
        base::HttpResponse response;
        std::string failure;
        // Errors are turned into text here so that finish() is reached however the exchange ends;
        // without that call the slot would stay taken and the views would wait on.
        try {
            base::Task<base::HttpResponse> exchange = base::fetch(std::move(request));
            response = co_await std::move(exchange);
        } catch (...) {
            failure = base::exceptionMessage(std::current_exception());
        }
        // Size is tested first because the cancel it caused may have ended the exchange with an
        // error of its own, which would hide the real reason.
        if (*tooLarge) failure = "the answer is larger than " + std::to_string(limit) + " bytes";
        else if (failure.empty() && !response.isSuccess()) failure = "HTTP " + std::to_string(response.status);
        else if (failure.empty() && !isImageType(response.headers.get("Content-Type")))
            failure = "the answer is not an image";
        MapTileCache::instance().impl_->finish(url, generation, std::move(failure), std::move(*body));
    }

    // Settles one exchange: frees its slot, decodes and stores the picture or records the failure,
    // and tells the owners in either case.
    void finish(const std::string& url, std::uint64_t of, std::string failure, std::string bytes) {
        // An answer from before a reset must not lower the count, because the new Impl began at 0
        // and never counted that exchange.
        if (of != generation) return;
        --running;
        auto found = pendingByUrl.find(url);
        if (found == pendingByUrl.end()) {
            // Nobody wants it any more (cancelled or scrolled off).
            pump();
            return;
        }
        std::optional<toolkit::Image> image;
        if (failure.empty() && !looksWhole(bytes)) failure = "the picture is cut off";
        if (failure.empty()) {
            base::Result<toolkit::Image> decoded =
                toolkit::decodeImageSized(bytes, std::nullopt, std::nullopt, kMostTilePixels);
            if (decoded.ok()) image = std::move(*decoded);
            else failure = decoded.error().message;
        }
        if (image) {
            // Memory takes only the decoded picture, while the disk gets the bytes as received, so
            // the bytes can be moved away once decoding is done.
            keepInMemory(url, std::move(*image));
            keepOnDisk(url, std::move(bytes));
        } else {
            base::logLine("[Map] Tile failed: " + url + " (" + failure + ")");
            failed.insert(url, base::Clock::current().nowMs());
        }
        // The owners are moved out first, as erasing the queue entry destroys the set.
        std::unordered_set<const void*> owners = std::move(found->second->owners);
        queue.erase(found->second);
        pendingByUrl.erase(found);
        // Callbacks are copied and run last, since one may call want() or release() and change the
        // owners map. By then the download is off the queue and state() gives its outcome.
        std::vector<std::function<void()>> callbacks;
        for (const void* owner : owners)
            if (auto it = this->owners.find(owner); it != this->owners.end() && it->second.onArrival)
                callbacks.push_back(it->second.onArrival);
        pump();
        for (const std::function<void()>& callback : callbacks) callback();
    }

    // Holds the tiles under their URLs and the pre-scaled copies under scaledKey(), all within one
    // byte bound, so copies and tiles can push each other out.
    base::LruCache<std::string, toolkit::Image> memory;
    base::LruCache<std::string, std::int64_t> failed; // the clock's milliseconds at the failure
    // File name to size, with the size as the cost too. It is the index of the folder and may run
    // ahead of it while messages wait at the worker.
    base::LruCache<std::string, std::size_t> disk{base::LruCache<std::string, std::size_t>::kUnbounded};
    bool diskLoaded = false;
    fs::path diskFolder;
    // A list, because pendingByUrl keeps iterators into it that must stay valid while other
    // entries come and go.
    std::list<Pending> queue;
    std::unordered_map<std::string, std::list<Pending>::iterator> pendingByUrl;
    std::unordered_map<const void*, Owner> owners;
    std::unordered_map<const void*, double> scaledAt; // the scale of each owner's pre-scaled copies
    int running = 0;
    // Rises by one at each reset, which tells a late answer from a current one.
    std::uint64_t generation = 0;
    std::unique_ptr<base::Worker> diskWorker;
};

MapTileCache& MapTileCache::instance() {
    static MapTileCache cache;
    static const std::uint64_t joined = base::ResettableState::join("MapTileCache", [] {
        // The worker stays: it holds nothing of a run. Exchanges under way end as nobody's.
        std::unique_ptr<base::Worker> worker = std::move(cache.impl_->diskWorker);
        // Counting on from the old value matters: a fresh Impl starts at 0, and a number used
        // before could let an old exchange pass as current.
        const std::uint64_t generation = cache.impl_->generation + 1;
        cache.impl_ = std::make_unique<Impl>();
        cache.impl_->diskWorker = std::move(worker);
        cache.impl_->generation = generation;
    });
    (void)joined;
    return cache;
}

MapTileCache::MapTileCache() : impl_(std::make_unique<Impl>()) {}

MapTileCache::~MapTileCache() = default;

// Replaces the view's earlier wants as a whole, so an empty list drops them all. Tiles found on
// disk are in memory on return and cause no callback; the caller has to look at them itself.
void MapTileCache::want(const void* owner, const std::vector<Want>& wants, std::function<void()> onArrival) {
    Impl& impl = *impl_;
    Impl::Owner& entry = impl.owners[owner];
    entry.onArrival = std::move(onArrival);
    std::unordered_set<std::string> now;
    now.reserve(wants.size());
    for (const Want& wanted : wants) {
        if (!now.insert(wanted.url).second) continue;
        if (impl.memory.contains(wanted.url) || impl.failedLately(wanted.url)) continue;
        auto found = impl.pendingByUrl.find(wanted.url);
        if (found == impl.pendingByUrl.end()) {
            if (impl.loadFromDisk(wanted.url)) continue;
            // The first view to want a URL sets its user agent; later views join the same
            // download.
            impl.queue.push_back({.url = wanted.url, .userAgent = wanted.userAgent});
            found = impl.pendingByUrl.emplace(wanted.url, std::prev(impl.queue.end())).first;
        }
        found->second->owners.insert(owner);
    }
    // Only URLs missing from the new set are dropped, so a tile wanted both before and now keeps
    // its running download.
    for (const std::string& url : entry.urls)
        if (!now.contains(url)) impl.dropOwner(url, owner);
    entry.urls = std::move(now);
    impl.pump();
}

// A view must call this before it goes away, as its pointer is the key and its callback would
// otherwise still be run.
void MapTileCache::release(const void* owner) {
    Impl& impl = *impl_;
    auto found = impl.owners.find(owner);
    if (found == impl.owners.end()) return;
    for (const std::string& url : found->second.urls) impl.dropOwner(url, owner);
    impl.owners.erase(found);
    impl.dropScaled(owner);
}

// Starts nothing and looks only at memory. A tile that is merely on disk reads as missing, and an
// old failure reads as failed until the next want() clears it.
MapTileCache::State MapTileCache::state(const std::string& url) const {
    if (impl_->memory.contains(url)) return State::ready;
    if (impl_->failed.contains(url)) return State::failed;
    if (impl_->pendingByUrl.contains(url)) return State::loading;
    return State::missing;
}

// Null when the tile is not in memory. The picture belongs to the cache, so do not hold the
// pointer across calls that may store or drop tiles.
const toolkit::Image* MapTileCache::tile(const std::string& url) { return impl_->memory.find(url); }

// A view has copies at one scale at a time, so asking at another scale gives up its old ones. Null
// means the copy has to be made again and passed to keepScaledTile().
const toolkit::Image* MapTileCache::scaledTile(const void* owner, const std::string& url, double scale) {
    Impl& impl = *impl_;
    if (auto found = impl.scaledAt.find(owner); found != impl.scaledAt.end() && found->second != scale)
        impl.dropScaled(owner);
    return impl.memory.find(Impl::scaledKey(url, scale));
}

void MapTileCache::keepScaledTile(const void* owner, const std::string& url, double scale, toolkit::Image image) {
    Impl& impl = *impl_;
    if (auto found = impl.scaledAt.find(owner); found != impl.scaledAt.end() && found->second != scale)
        impl.dropScaled(owner);
    impl.scaledAt[owner] = scale;
    const std::size_t cost = pixelBytes(image);
    impl.memory.insert(Impl::scaledKey(url, scale), std::move(image), cost);
}

void MapTileCache::dropScaledTiles(const void* owner) { impl_->dropScaled(owner); }

fs::path MapTileCache::folder() { return ImageCacheManager::cacheRoot()() / "map_tiles"; }

// Reads the index, so it is 0 until the first disk lookup or write has loaded the folder, and it
// includes tiles whose write is still queued.
std::size_t MapTileCache::diskBytes() const { return impl_->disk.cost(); }

void MapTileCache::flushDisk() {
    if (!impl_->diskWorker) return;
    // Shared with the reply, which may arrive after the bounded wait below has given up.
    auto done = std::make_shared<bool>(false);
    // The handler has no branch for this message and needs none: messages are handled in order, so
    // its reply means that all earlier writes and removals are done.
    impl_->diskWorker->request(base::Value::map({{"op", "flush"}}),
                               [done](base::Result<base::Value>) { *done = true; });
    base::Loop::runUntil([done] { return *done; }, 10000);
}

// Includes cancelled exchanges that have not yet ended.
std::size_t MapTileCache::inFlight() const { return static_cast<std::size_t>(std::max(0, impl_->running)); }

} // namespace talvoapps
