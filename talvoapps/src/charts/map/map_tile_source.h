#pragma once

// What a tiled map needs before any pixel: the settings of its tile traffic (the public sources'
// hosts, the default application identifier, the caches' bounds), positions on the Web-Mercator
// plane of 256-pixel tiles, and tile URL templates ({z} zoom, {x} column, {y} row).
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

/// The settings of every map's tile traffic; process-wide, put back by the engine's reset.
struct MapTileSettings {
    std::string standardHost = "https://tile.openstreetmap.org";   ///< street map, "/{z}/{x}/{y}.png"
    std::string terrainHost = "https://tile.opentopomap.org";      ///< topographic map, "/{z}/{x}/{y}.png"
    std::string satelliteHost = "https://server.arcgisonline.com"; ///< world imagery, row before column
    std::string userAgent = "com.talvoapps.corvane";               ///< sent when the element names none
    std::size_t diskCacheBytes = std::size_t{64} << 20;            ///< the on-disk cache's bound
    std::size_t memoryCacheBytes = std::size_t{48} << 20;          ///< decoded tiles kept in memory (pixels)
    std::size_t maxTileBytes = std::size_t{1} << 20;               ///< a larger answer is an error tile
    int maxRequests = 6;                                           ///< tile requests in flight at once
    std::int64_t requestTimeoutMs = 15000;                         ///< a whole tile exchange
    std::int64_t idleTimeoutMs = 8000;                             ///< the longest silence of a tile answer

    static MapTileSettings& current();
};

struct LatLng {
    double latitude = 0;  ///< degrees
    double longitude = 0; ///< degrees

    bool operator==(const LatLng&) const = default;
};

/// Web-Mercator: the world at zoom z is a square of 256·2^z pixels, x growing east from 180° W and
/// y growing south from about 85.05° N.
namespace WebMercator {
inline constexpr double kTileSize = 256;
inline constexpr double kMaxLatitude = 85.0511287798066;

/// The world's side in pixels at a (fractional) zoom.
double worldSize(double zoom);
/// The point in world pixels at `zoom`; latitudes past the poles' limit are held at it.
struct Point {
    double x = 0;
    double y = 0;
};
Point project(LatLng position, double zoom);
/// The position of a world point; the longitude wrapped into −180..180.
LatLng unproject(Point point, double zoom);
/// The longitude wrapped into −180..180 and the latitude held within the projection's limit.
LatLng normalised(LatLng position);
} // namespace WebMercator

/// A tile URL template with its {z}, {x} and {y} (and, where written, {s} and {r}).
class TileUrlTemplate {
public:
    /// The template when it is an http or https address holding {z}, {x} and {y}; else none.
    static std::optional<TileUrlTemplate> parse(std::string_view text);

    /// The address of one tile; {s} is "a" and {r} empty.
    std::string urlFor(int z, int x, int y) const;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

/// The text without its control characters (CR and LF among them), so that it can go into a
/// header line as it is.
std::string headerSafe(std::string_view text);

} // namespace talvoapps
