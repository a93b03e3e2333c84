#pragma once

// MapTileCache: where every map's tiles come from. A tile is found in memory (decoded pictures,
// least recently used first out, bounded in bytes of pixels), else in the on-disk cache (the
// folder "map_tiles" under the engine's cache folder, one file a tile, bounded in bytes and
// evicted least recently used first, the order kept in the files' times across runs), else it is
// requested from its server. At most `MapTileSettings::maxRequests` requests are in flight; the
// rest wait in order. A view says which tiles it wants now (`want`); a tile no view wants any more
// is dropped from the queue or its request cancelled, so tiles scrolled off cost nothing.
//
// A view drawn between whole zooms keeps copies of its tiles pre-scaled to its scale, counted
// in the same bound as the decoded tiles, so that a frame copies their pixels instead of
// filtering them again.
//
// Only a 2xx answer of an image type whose body is at most `maxTileBytes` and decodes is kept (in
// memory and on disk). Any other answer, a time-out, a cut-off or refused exchange marks the tile
// failed: the view shows the error tile for it, and asks again only when it wants the tile a
// minute later.
//
// Files are written, touched and removed on a worker of their own, so the loop never waits for the
// disk's flushes; a tile file is read on the loop when first wanted (a few kilobytes).
//
// UI thread only.

#include "toolkit/painting/image.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvoapps {

class MapTileCache {
public:
    /// One tile a view wants: its address and the application identifier its request sends.
    struct Want {
        std::string url;
        std::string userAgent;
    };
    enum class State { missing, loading, ready, failed };

    static MapTileCache& instance();
    ~MapTileCache();

    /// Replaces what `owner` wants: tiles in memory or on disk are ready at once; the others are
    /// queued. Queued and running requests that no owner wants any more go. `onArrival` runs after
    /// a tile this owner wants is ready or has failed.
    void want(const void* owner, const std::vector<Want>& wants, std::function<void()> onArrival);
    /// Forgets the owner (a view that goes away).
    void release(const void* owner);

    State state(const std::string& url) const;
    /// The decoded tile, or null; touching it makes it the most recently used.
    const toolkit::Image* tile(const std::string& url);

    /// A tile's copy that `owner` keeps pre-scaled to `scale` device pixels a tile pixel, or null.
    /// An owner keeps copies at one scale: asking at another drops those it kept. `url` empty
    /// names the error tile.
    const toolkit::Image* scaledTile(const void* owner, const std::string& url, double scale);
    /// Keeps `owner`'s pre-scaled copy of a tile among the decoded tiles, within their bound; a
    /// copy goes when its tile is stored again.
    void keepScaledTile(const void* owner, const std::string& url, double scale, toolkit::Image image);
    /// Drops the pre-scaled copies `owner` keeps (its zoom changed), unless another owner keeps
    /// copies at that scale too.
    void dropScaledTiles(const void* owner);

    /// The folder of the on-disk cache.
    static std::filesystem::path folder();
    /// Bytes the on-disk cache holds by its own count.
    std::size_t diskBytes() const;
    /// Waits until the disk worker has done what it was given (tests, tools).
    void flushDisk();
    /// Requests in flight now.
    std::size_t inFlight() const;

private:
    MapTileCache();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace talvoapps
