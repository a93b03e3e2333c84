// Speed of the drawing surface on one core. A raster canvas of 2048 × 2048 in a 1024 × 1024 view:
// a pen stroke from pointer to pixels (each frame adds a point, composites the layer with the live
// stroke and paints the view; the pointer-up burns the stroke into the layer), at widths 3, 24 and
// 96 and with a soft brush; the undo of a full-width raster step; an 8-layer composite after one
// stroke; and the drawing's pixel memory at its peak over 100 strokes.

#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/drawing/raster/raster_image.h"
#include "talvoapps/src/drawing/surface/draw_surface_state.h"

#include "base/log.h"
#include "toolkit/gestures/pointer_event.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace {

using namespace talvoapps;
using namespace toolkit;
using Steady = std::chrono::steady_clock;

constexpr int kCanvas = 2048;

DrawSurfaceState& showPad(HeadlessHost& host, DrawAttributes more) {
    more.emplace("id", "pad");
    more.emplace("canvas-width", std::to_string(kCanvas));
    more.emplace("canvas-height", std::to_string(kCanvas));
    more.emplace("toolbar", "false");
    DrawSurfaceArgs args;
    args.attributes = std::move(more);
    host.pumpWidget(DrawSurface::make(std::move(args)));
    host.pumpFrame();
    auto found = find::byType<DrawSurface>(host);
    return *dynamic_cast<DrawSurfaceState*>(static_cast<StatefulElement*>(found.front().element)->state());
}

void pointer(HeadlessHost& host, PointerEventKind kind, Offset at) {
    PointerEvent event;
    event.kind = kind;
    event.pointer = 1;
    event.buttons = kind == PointerEventKind::up ? 0 : 1;
    event.position = event.localPosition = at;
    host.dispatchPointer(event);
}

/// A wavy stroke of `points` points across the view, a frame after each pointer event.
void strokeWithFrames(HeadlessHost& host, int points, double y) {
    pointer(host, PointerEventKind::down, {40, y});
    host.pumpFrame();
    for (int i = 1; i < points; ++i) {
        pointer(host, PointerEventKind::move, {40 + i * 900.0 / points, y + 30 * std::sin(i * 0.3)});
        host.pumpFrame();
    }
    pointer(host, PointerEventKind::up, {940, y});
    host.pumpFrame();
}

void BM_DrawPenStrokeFrame(benchmark::State& state) {
    base::LogCapture quiet;
    HeadlessHost host({1024, 1024}, 1);
    DrawAttributes attributes = {{"pen-width", std::to_string(state.range(0))},
                                 {"widths", std::to_string(state.range(0))}};
    if (state.range(1)) attributes.emplace("pen-hardness", "0.3");
    showPad(host, attributes);
    constexpr int kPoints = 24;
    double y = 100;
    for (auto _ : state) {
        strokeWithFrames(host, kPoints, y);
        y = y > 900 ? 100 : y + 37;
        MediaCommandRegistry::dispatch("pad", "clear", std::nullopt);
    }
    state.SetItemsProcessed(state.iterations() * (kPoints + 1));
    state.SetLabel("per stroke of " + std::to_string(kPoints + 1) + " frames");
    host.pumpWidget(SizedBox::shrink());
}
BENCHMARK(BM_DrawPenStrokeFrame)
    ->ArgNames({"width", "soft"})
    ->Args({3, 0})
    ->Args({24, 0})
    ->Args({96, 0})
    ->Args({24, 1})
    ->Unit(benchmark::kMillisecond);

void BM_DrawUndoFullWidthStep(benchmark::State& state) {
    base::LogCapture quiet;
    HeadlessHost host({1024, 1024}, 1);
    DrawSurfaceState& surface = showPad(host, {{"pen-width", "2048"}, {"widths", "2048"}});
    strokeWithFrames(host, 4, 500);
    strokeWithFrames(host, 4, 520);
    for (auto _ : state) {
        MediaCommandRegistry::dispatch("pad", "undo", std::nullopt);
        state.PauseTiming();
        host.pumpFrame();
        MediaCommandRegistry::dispatch("pad", "redo", std::nullopt);
        host.pumpFrame();
        state.ResumeTiming();
    }
    state.counters["floor"] = surface.undoFloor();
    host.pumpWidget(SizedBox::shrink());
}
BENCHMARK(BM_DrawUndoFullWidthStep)->Unit(benchmark::kMillisecond);

void BM_DrawEightLayerComposite(benchmark::State& state) {
    base::LogCapture quiet;
    HeadlessHost host({1024, 1024}, 1);
    DrawSurfaceState& surface = showPad(host, {{"layers", "8"}, {"pen-width", "24"}, {"widths", "24"}});
    for (int layer = 1; layer <= 8; ++layer) {
        MediaCommandRegistry::dispatch("pad", "layer", std::to_string(layer));
        strokeWithFrames(host, 8, 60.0 + layer * 100);
    }
    for (auto _ : state) benchmark::DoNotOptimize(surface.buildComposite(false));
    host.pumpWidget(SizedBox::shrink());
}
BENCHMARK(BM_DrawEightLayerComposite)->Unit(benchmark::kMillisecond);

void BM_DrawPeakMemoryOf100Strokes(benchmark::State& state) {
    base::LogCapture quiet;
    std::size_t peak = 0;
    for (auto _ : state) {
        HeadlessHost host({1024, 1024}, 1);
        std::size_t before = RasterBudget::used();
        showPad(host, {{"pen-width", "24"}, {"widths", "24"}});
        for (int i = 0; i < 100; ++i) {
            strokeWithFrames(host, 6, 60 + (i % 20) * 45);
            peak = std::max(peak, RasterBudget::used() - before);
        }
        host.pumpWidget(SizedBox::shrink());
    }
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
}
BENCHMARK(BM_DrawPeakMemoryOf100Strokes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
