// Speed of a map frame: a phone-sized map view (393 × 852 at pixel ratio 2) whose tiles are all in
// the memory cache, moved a little each frame so that the tile layer is built, laid out, recorded
// and painted again; on one and on four painting threads, at a whole zoom and between zooms.

#include "talvoapps/src/charts/map/map_tile_cache.h"
#include "talvoapps/src/charts/map/map_tile_source.h"
#include "talvoapps/src/charts/map/map_tile_view.h"
#include "talvoapps/src/media/image_cache.h"

#include "base/crypto.h"
#include "base/files.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace talvoapps;
namespace fs = std::filesystem;

std::string tilePng(std::uint32_t argb) {
    toolkit::Image image = toolkit::Image::create(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            reinterpret_cast<std::uint32_t*>(image.data() + y * image.stride())[x] =
                (x / 32 + y / 32) % 2 ? argb : 0xFFFFFFFF;
    image.markDirty();
    return image.encodePng();
}

void BM_MapFrameOfCachedTiles393x852(benchmark::State& state) {
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    const double zoom = state.range(1) ? 12.5 : 12;
    // One folder for the process: the cache reads its folder once.
    static const fs::path folder =
        fs::temp_directory_path() / ("corvane-map-bench-" + base::hexOf(base::randomBytes(6)));
    auto root = ImageCacheManager::cacheRoot().scoped([folder] { return folder; });
    const std::optional<TileUrlTemplate> url = TileUrlTemplate::parse("http://127.0.0.1:9/{z}/{x}/{y}.png");
    // Every tile the view can show while it moves, on disk before the view is made, so the first
    // frame takes them into memory and no request goes out.
    fs::create_directories(MapTileCache::folder());
    const std::string png = tilePng(0xFF90CAF9);
    const MapCamera start{.center = {48.85, 2.35}, .zoom = zoom};
    // The cache reads its folder once: the tiles of every case go there before the first view.
    for (double each : {12.0, 12.5})
        for (const MapTilePlacement& tile : mapTilesCovering({start.center, each}, {393 + 512, 852 + 512}, url))
            (void)base::writeFile(MapTileCache::folder() / (base::sha256Hex(tile.url) + ".tile"), png);
    toolkit::HeadlessHost host{{393, 852}, 2};
    auto controller = std::make_shared<MapController>();
    host.pumpWidget(MapTileView::make({.controller = controller, .initialCamera = start, .tiles = url}));
    benchmark::DoNotOptimize(host.renderToImage());
    if (MapTileCache::instance().inFlight() != 0) {
        state.SkipWithError("a tile was not in the cache");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        const double shift = 0.0005 * (step++ % 40);
        (void)controller->move({start.center.latitude + shift, start.center.longitude + shift}, zoom);
        host.pumpFrame();
        benchmark::DoNotOptimize(host.renderToImage());
    }
    host.pumpWidget(toolkit::SizedBox::shrink());
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_MapFrameOfCachedTiles393x852)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
