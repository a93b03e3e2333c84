// Speed of the morph transition's motion field: both directions between two 393×400 images of
// a phone-width element, the second the first moved 6 pixels right and 3 down.

#include "talvoapps/src/controls/transitions/flow_field.h"
#include "toolkit/painting/display_list.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using namespace talvoapps;

FlowImage picture(int w, int h, int dx, int dy) {
    std::mt19937 random(11);
    const int columns = w / 8 + 4;
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(columns * (h / 8 + 4)));
    for (auto& block : blocks) block = static_cast<std::uint8_t>(random() % 256);
    FlowImage image{w, h, {}};
    image.rgba.reserve(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int sx = std::max(0, x - dx);
            const int sy = std::max(0, y - dy);
            const std::uint8_t v = blocks[static_cast<std::size_t>((sy / 8) * columns + sx / 8)];
            image.rgba.insert(image.rgba.end(),
                              {v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(255 - v), 255});
        }
    }
    return image;
}

void BM_FlowFieldCompute(benchmark::State& state) {
    const FlowImage before = picture(393, 400, 0, 0);
    const FlowImage after = picture(393, 400, 6, 3);
    for (auto _ : state) {
        auto result = FlowFieldComputer::compute(before, after);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel("393x400, both directions");
}
BENCHMARK(BM_FlowFieldCompute)->Unit(benchmark::kMillisecond);

// The same on a given number of threads: on the calling thread alone (the work itself, whatever
// the painting threads get), and on the four painting threads may be asked for.
void BM_FlowFieldComputeOnThreads(benchmark::State& state) {
    const FlowImage before = picture(393, 400, 0, 0);
    const FlowImage after = picture(393, 400, 6, 3);
    const int threads = static_cast<int>(state.range(0));
    toolkit::DisplayList::setMaxThreads(threads);
    for (auto _ : state) {
        auto result = FlowFieldComputer::compute(before, after);
        benchmark::DoNotOptimize(result);
    }
    toolkit::DisplayList::setMaxThreads(0);
    state.SetLabel("393x400, both directions, " + std::to_string(threads) + (threads == 1 ? " thread" : " threads"));
}
BENCHMARK(BM_FlowFieldComputeOnThreads)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
