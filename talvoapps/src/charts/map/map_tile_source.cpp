/*
 * Turns positions into world pixels and back, and builds tile addresses from a checked template.
 * The projection works at any fractional zoom, and unproject passes its result through normalised,
 * so longitudes come back wrapped. A template exists only through parse, so urlFor can substitute
 * fields without checking again.
 */
#include "talvoapps/src/charts/map/map_tile_source.h"

#include "base/ascii.h"
#include "base/hook.h"

#include <algorithm>
#include <cmath>

namespace talvoapps {

MapTileSettings& MapTileSettings::current() {
    static MapTileSettings settings;
    // A static initialiser runs once, so the reset is joined once however often this is called; it
    // assigns in place, so references already handed out stay valid.
    static const std::uint64_t joined =
        base::ResettableState::join("MapTileSettings", [] { settings = MapTileSettings{}; });
    (void)joined;
    return settings;
}

namespace WebMercator {

double worldSize(double zoom) { return kTileSize * std::exp2(zoom); }

Point project(LatLng position, double zoom) {
    const double size = worldSize(zoom);
    const double latitude = std::clamp(position.latitude, -kMaxLatitude, kMaxLatitude) * M_PI / 180;
    // Longitude is not wrapped here: at zoom 1 (512 pixels) 90° gives 384, and 180° gives 512, not
    // 0.
    const double x = (position.longitude + 180) / 360 * size;
    const double y = (1 - std::log(std::tan(latitude) + 1 / std::cos(latitude)) / M_PI) / 2 * size;
    return {x, y};
}

LatLng unproject(Point point, double zoom) {
    const double size = worldSize(zoom);
    const double longitude = point.x / size * 360 - 180;
    const double n = M_PI * (1 - 2 * point.y / size);
    const double latitude = std::atan(std::sinh(n)) * 180 / M_PI;
    return normalised({latitude, longitude});
}

LatLng normalised(LatLng position) {
    // fmod keeps the sign, hence the added turn: -190 gives -10, then 350, then 170. Exactly 180
    // comes back as -180.
    double longitude = std::fmod(position.longitude + 180, 360);
    if (longitude < 0) longitude += 360;
    return {std::clamp(position.latitude, -kMaxLatitude, kMaxLatitude), longitude - 180};
}

} // namespace WebMercator

std::optional<TileUrlTemplate> TileUrlTemplate::parse(std::string_view text) {
    const std::string trimmed(base::trimAscii(text));
    const std::string lowered = base::toLowerAscii(trimmed);
    if (!lowered.starts_with("http://") && !lowered.starts_with("https://")) return std::nullopt;
    for (std::string_view field : {"{z}", "{x}", "{y}"})
        if (trimmed.find(field) == std::string::npos) return std::nullopt;
    // Control characters inside the address refuse the template rather than being stripped.
    if (headerSafe(trimmed) != trimmed || trimmed.find(' ') != std::string::npos) return std::nullopt;
    TileUrlTemplate out;
    out.text_ = trimmed;
    return out;
}

std::string TileUrlTemplate::urlFor(int z, int x, int y) const {
    std::string out;
    out.reserve(text_.size() + 16);
    for (std::size_t i = 0; i < text_.size(); ++i) {
        // Braces around any other letter are copied as they stand; {r} is skipped and writes
        // nothing.
        if (text_[i] == '{' && i + 2 < text_.size() && text_[i + 2] == '}') {
            const char field = text_[i + 1];
            if (field == 'z' || field == 'x' || field == 'y' || field == 's' || field == 'r') {
                if (field == 'z') out += std::to_string(z);
                if (field == 'x') out += std::to_string(x);
                if (field == 'y') out += std::to_string(y);
                if (field == 's') out += 'a';
                i += 2;
                continue;
            }
        }
        out += text_[i];
    }
    return out;
}

std::string headerSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The cast keeps bytes from 0x80 up, such as UTF-8, which are negative where char is signed.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    return out;
}

} // namespace talvoapps
