// The gallery's page of controls at 1280×720 in the headless host: the first frame of a fresh
// host (build, layout and paint of every section), and one hover change, the pointer moving from
// one button to the next, with the frame it asks for.

#include "toolkit/controls/ink_well.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/tests/tools/gallery/gallery_page.h"
#include "toolkit/widgets/theme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace toolkit {
namespace {

constexpr Size kWindow{1280, 720};

void BM_GalleryFirstFrame(benchmark::State& state) {
    const ThemeData theme = ThemeData::light();
    for (auto _ : state) {
        HeadlessHost host(kWindow);
        host.pumpWidget(gallery::page(theme));
        benchmark::DoNotOptimize(host.frameCount());
    }
}
BENCHMARK(BM_GalleryFirstFrame)->Unit(benchmark::kMillisecond);

// The same first frame, without the host's teardown (unmounting and freeing the whole tree),
// which the loop above counts too.
void BM_GalleryFirstFrameWithoutTeardown(benchmark::State& state) {
    const ThemeData theme = ThemeData::light();
    for (auto _ : state) {
        auto host = std::make_unique<HeadlessHost>(kWindow);
        host->pumpWidget(gallery::page(theme));
        benchmark::DoNotOptimize(host->frameCount());
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GalleryFirstFrameWithoutTeardown)->Unit(benchmark::kMillisecond);

void BM_GalleryHoverRepaint(benchmark::State& state) {
    HeadlessHost host(kWindow);
    host.pumpWidget(gallery::page(ThemeData::light()));
    // The centres of the controls on screen, in paint order.
    std::vector<Offset> targets;
    for (RenderBox* box :
         host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderInk*>(&b); })) {
        const Offset centre = box->localToGlobal({box->size().width / 2, box->size().height / 2});
        if (Rect::fromLTWH(0, 0, kWindow.width, kWindow.height).contains(centre)) targets.push_back(centre);
    }
    if (targets.size() < 2) {
        state.SkipWithError("the gallery shows fewer than two controls");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        host.hoverAt(targets[next]);
        next = (next + 1) % targets.size();
        host.pumpFrame();
    }
    state.counters["controls"] = double(targets.size());
}
BENCHMARK(BM_GalleryHoverRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace toolkit
