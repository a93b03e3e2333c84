// Speed of drawing documents and the bucket fill on one core, over a 2048 × 2048 raster: the fill of
// a ringed area with grow 3 (with the share of each phase as counters), a drawing store's commit of a
// 512-pixel stroke's before and after tiles (the UI thread's share apart), an undo read back from the
// store, reopening a four-layer document from its tiles, and writing 1,000 vector strokes as JSON.

#include "talvoapps/src/drawing/documents/draw_document_files.h"
#include "talvoapps/src/drawing/raster/draw_pixels.h"
#include "talvoapps/src/drawing/raster/draw_raster.h"
#include "talvoapps/src/drawing/store/draw_store.h"
#include "talvoapps/src/drawing/tool_parts/draw_bucket.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "toolkit/painting/canvas.h"
#include "toolkit/painting/image.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace {

using namespace talvoapps;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 2048;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// A black anti-aliased ring of radius 700 and a few strokes across the layer.
RasterImage ringLayer() {
    return DrawRaster::render(kSide, kSide, [](toolkit::Canvas& canvas) {
        toolkit::Paint paint;
        paint.style = toolkit::PaintingStyle::stroke;
        paint.strokeWidth = 4;
        canvas.drawCircle({1024, 1024}, 700, paint);
        for (int i = 0; i < 8; ++i) canvas.drawLine({100.0 + i * 200, 100}, {300.0 + i * 200, 1900}, paint);
    });
}

std::filesystem::path scratch(const char* name) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("draw-bench-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_DrawBucketFill(benchmark::State& state) {
    RasterImage layer = ringLayer();
    double lend = 0, convert = 0, region = 0, image = 0;
    for (auto _ : state) {
        // The UI thread lends the layer; the fill's thread reads it in place as straight RGBA.
        Clock::time_point t0 = Clock::now();
        DrawPixelLoan loan(layer);
        lend += msSince(t0);
        Clock::time_point t1 = Clock::now();
        std::vector<std::uint8_t> rgba = *DrawPixelLoan::straight(loan.ticket());
        convert += msSince(t1);
        Clock::time_point t2 = Clock::now();
        std::optional<DrawFill> fill = DrawBucket::pixels(rgba, kSide, kSide, 1024, 1024, 255, 0, 0, 19, {}, 3);
        region += msSince(t2);
        Clock::time_point t3 = Clock::now();
        RasterImage made =
            DrawPixels::fromRgba(std::string_view(reinterpret_cast<const char*>(fill->rgba.data()), fill->rgba.size()),
                                 fill->width, fill->height);
        image += msSince(t3);
        benchmark::DoNotOptimize(made);
    }
    double n = double(state.iterations());
    state.counters["lend_ms"] = lend / n;
    state.counters["straight_ms"] = convert / n;
    state.counters["region_grow_ms"] = region / n;
    state.counters["box_image_ms"] = image / n;
}
BENCHMARK(BM_DrawBucketFill)->Unit(benchmark::kMillisecond);

void BM_DrawStoreCommitOfAStroke(benchmark::State& state) {
    base::LogCapture quiet;
    std::filesystem::path folder = scratch("commit");
    std::shared_ptr<DrawStore> store = base::runTask(DrawStore::open(folder / "_default.sqlite"));
    RasterImage layer = ringLayer();
    toolkit::Rect stroke{700, 1000, 1212, 1030}; // 512 pixels across
    std::vector<DrawTileRect> rects = DrawStore::tilesUnder(stroke, kSide, kSide);
    RasterImage before = DrawRaster::render(int(stroke.width()), int(stroke.height()), [](toolkit::Canvas&) {});
    double ui = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        // As a surface records a step: the after tiles lent from the layer, the undo tiles the
        // same with the stroke's saved pixels put back.
        std::vector<DrawTile> after = DrawStore::lendTiles(layer, rects, 0);
        std::vector<DrawTile> undo = after;
        auto saved = std::make_shared<const DrawPixelLoan>(before);
        for (DrawTile& tile : undo) {
            toolkit::Rect cut = tile.rect.intersect(stroke);
            tile.putBack.push_back(DrawTilePutBack{saved, int(cut.left), int(cut.top), int(cut.width()),
                                                   int(cut.height()), int(stroke.left), int(stroke.top)});
        }
        DrawStoreEvent event;
        event.kind = "stroke";
        base::Task<std::int64_t> commit =
            store->commitEvent(std::move(event), {}, std::move(undo), std::nullopt, std::move(after), true, true);
        ui += msSince(t0);
        benchmark::DoNotOptimize(base::runTask(std::move(commit)));
    }
    state.counters["ui_thread_ms"] = ui / double(state.iterations());
    store.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DrawStoreCommitOfAStroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawUndoFromTheStore(benchmark::State& state) {
    base::LogCapture quiet;
    std::filesystem::path folder = scratch("undo");
    std::shared_ptr<DrawStore> store = base::runTask(DrawStore::open(folder / "_default.sqlite"));
    RasterImage layer = ringLayer();
    std::vector<DrawTileRect> rects = DrawStore::tilesUnder({700, 1000, 1212, 1030}, kSide, kSide);
    std::int64_t seq = base::runTask(store->commitEvent({}, {}, DrawStore::encodeTiles(layer, rects, 0), std::nullopt,
                                                        DrawStore::encodeTiles(layer, rects, 0), true, true));
    for (auto _ : state) {
        std::vector<DrawTile> tiles = base::runTask(store->undoTiles(seq));
        benchmark::DoNotOptimize(DrawStore::patchTiles(layer, tiles, kSide, kSide));
    }
    store.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DrawUndoFromTheStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawReopenFourLayers(benchmark::State& state) {
    base::LogCapture quiet;
    std::filesystem::path folder = scratch("reopen");
    std::filesystem::path file = folder / "_default.sqlite";
    {
        std::shared_ptr<DrawStore> store = base::runTask(DrawStore::open(file));
        RasterImage layer = ringLayer();
        std::vector<DrawTile> tiles;
        for (int i = 0; i < 4; ++i)
            for (DrawTile& tile :
                 DrawStore::encodeTiles(layer, DrawStore::tilesUnder({0, 0, kSide, kSide}, kSide, kSide), i))
                tiles.push_back(std::move(tile));
        DrawStoreEvent event;
        event.kind = "migrate";
        base::runTask(store->commitEvent(std::move(event), {}, {}, std::nullopt, std::move(tiles), true, true));
        base::runTask(store->flush());
    }
    for (auto _ : state) {
        std::shared_ptr<DrawStore> store = base::runTask(DrawStore::open(file));
        std::map<int, std::vector<DrawTile>> tiles = base::runTask(store->tiles());
        for (auto& [layerIndex, list] : tiles) benchmark::DoNotOptimize(DrawStore::composeTiles(list, kSide, kSide));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DrawReopenFourLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawWriteAThousandVectorStrokes(benchmark::State& state) {
    std::filesystem::path folder = scratch("vector");
    std::vector<std::shared_ptr<DrawStroke>> strokes;
    for (int i = 0; i < 1000; ++i) {
        auto stroke = std::make_shared<DrawStroke>();
        for (int p = 0; p < 40; ++p) stroke->points.push_back({i * 0.7 + p * 3.0, 100 + 20 * std::sin(p * 0.3)});
        strokes.push_back(stroke);
    }
    for (auto _ : state) {
        base::ValueList ops;
        for (const auto& stroke : strokes) ops.push_back(DrawDocumentFiles::strokeEntry(*stroke));
        base::ValueMap root;
        root.set("v", 1);
        root.set("ops", base::Value::list(std::move(ops)));
        benchmark::DoNotOptimize(
            base::writeFileAtomic(folder / "_default.json", base::dumpJson(base::Value::map(root))));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DrawWriteAThousandVectorStrokes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
