// Speed of a map frame: a phone-sized map view (393 × 852 at pixel ratio 2) whose tiles are all in
// the memory cache, moved a little each frame so that the tile layer is built, laid out, recorded
// and painted again; on one and on four painting threads, at a whole zoom and between zooms; and the
// two frames where a zoom between whole ones comes to rest.

#include "talvoapps/src/charts/map/map_tile_cache.h"
#include "talvoapps/src/charts/map/map_tile_source.h"
#include "talvoapps/src/charts/map/map_tile_view.h"
#include "talvoapps/src/media/image_cache.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/hook.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/display_list.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

/// One folder for the process, removed when it ends: the cache reads its folder once, so every
/// case writes its tiles there before its first view.
const fs::path& benchFolder() {
    struct Folder {
        fs::path path = fs::temp_directory_path() / ("corvane-map-bench-" + base::hexOf(base::randomBytes(6)));
        ~Folder() {
            std::error_code error;
            fs::remove_all(path, error);
        }
    };
    static const Folder folder;
    return folder.path;
}

const LatLng kCentre{48.85, 2.35};

/// A phone-sized map view at ratio 2 whose every tile, at each of `zooms` (moved a little), is on
/// disk before the view is made, so the first frame takes them into memory and no request goes
/// out; false (the benchmark skipped) when one did.
struct CachedMap {
    base::Hook<fs::path()>::Override root = ImageCacheManager::cacheRoot().scoped([] { return benchFolder(); });
    toolkit::HeadlessHost host{{393, 852}, 2};
    std::shared_ptr<MapController> controller = std::make_shared<MapController>();

    bool show(benchmark::State& state, const std::vector<double>& zooms, double zoom) {
        const std::optional<TileUrlTemplate> url = TileUrlTemplate::parse("http://127.0.0.1:9/{z}/{x}/{y}.png");
        fs::create_directories(MapTileCache::folder());
        const std::string png = tilePng(0xFF90CAF9);
        for (double each : zooms)
            for (const MapTilePlacement& tile : mapTilesCovering({kCentre, each}, {393 + 512, 852 + 512}, url))
                (void)base::writeFile(MapTileCache::folder() / (base::sha256Hex(tile.url) + ".tile"), png);
        host.pumpWidget(MapTileView::make({.controller = controller, .initialCamera = {kCentre, zoom}, .tiles = url}));
        benchmark::DoNotOptimize(host.renderToImage());
        if (MapTileCache::instance().inFlight() == 0) return true;
        state.SkipWithError("a tile was not in the cache");
        return false;
    }

    void frameAt(LatLng centre, double zoom) {
        (void)controller->move(centre, zoom);
        host.pumpFrame();
        benchmark::DoNotOptimize(host.renderToImage());
    }

    ~CachedMap() {
        host.pumpWidget(toolkit::SizedBox::shrink());
        toolkit::DisplayList::setMaxThreads(0);
    }
};

void BM_MapFrameOfCachedTiles393x852(benchmark::State& state) {
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    const double zoom = state.range(1) ? 12.5 : 12;
    CachedMap map;
    if (!map.show(state, {12.0, 12.5}, zoom)) return;
    int step = 0;
    for (auto _ : state) {
        const double shift = 0.0005 * (step++ % 40);
        map.frameAt({kCentre.latitude + shift, kCentre.longitude + shift}, zoom);
    }
}
BENCHMARK(BM_MapFrameOfCachedTiles393x852)
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Between whole zooms, the two frames where a zoom comes to rest, on four painting threads: the
// first at a new zoom (its tiles filtered), the next a little moved at the same zoom (its tiles'
// pre-scaled copies made, then drawn). Each round comes to rest at another zoom.
void BM_MapZoomComesToRest393x852(benchmark::State& state) {
    toolkit::DisplayList::setMaxThreads(4);
    auto zoomOf = [](int round) { return 12.5 + 0.01 * (round % 20); };
    std::vector<double> zooms;
    for (int round = 0; round < 20; ++round) zooms.push_back(zoomOf(round));
    CachedMap map;
    if (!map.show(state, zooms, zoomOf(19))) return;
    int round = 0;
    for (auto _ : state) {
        const double zoom = zoomOf(round++);
        map.frameAt(kCentre, zoom);
        map.frameAt({kCentre.latitude + 0.0005, kCentre.longitude}, zoom);
    }
}
BENCHMARK(BM_MapZoomComesToRest393x852)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page of many maps of one place: every view wants the same 24 tiles (of a closed port on the
// loopback interface, so they wait in the queue), then every view lets them go. Linear in the
// views: 1,000 to 8,000 of them, doubled.
void BM_MapViewsOfOnePlaceWantAndRelease(benchmark::State& state) {
    MapTileCache& cache = MapTileCache::instance();
    std::vector<MapTileCache::Want> wants;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y)
            wants.push_back({.url = "http://127.0.0.1:9/14/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                             .userAgent = "bench"});
    std::vector<int> views(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (const int& view : views) cache.want(&view, wants, [] {});
        for (const int& view : views) cache.release(&view);
    }
    base::cancelSpawnedTasks();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapViewsOfOnePlaceWantAndRelease)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond);

} // namespace
