// Speed of styling a screen: 500 elements, each with a six-token style text, in the headless
// host. The first build starts from an empty style cache; the rebuild builds the same screen
// again with the cache warm (the usual case: a change elsewhere rebuilds the styled elements).
// BM_StyleContainerOwnWork times only the style container's build (prefix tests, the cached
// token loop, derived values and wrappers) for the same 500 elements, without mounting,
// layout or paint; BM_StyleContainerOwnWorkNoCache the same with the style cache emptied
// before each build.

#include "talvoapps/src/styles/style_container.h"
#include "talvoapps/src/styles/style_program.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

using namespace talvoapps;

constexpr int kElements = 500;

constexpr std::array<const char*, 8> kStyles = {
    "w-100 h-20 align-left min-w-10 mx-2 pointer-events-auto",
    "p-4 m-2 bg-white rounded-lg text-sm font-bold",
    "w-1/2 h-10 dark:bg-gray-800 light:bg-gray-100 cursor-pointer mb-1",
    "size-24 aspect-2 clip-circle max-w-200 first:mt-0 skip-first:mt-2",
    "px-3 py-1 border border-blue-200 text-blue-700 rounded",
    "h-8 w-min align-tr md:w-200 sm:p-2 opacity-90",
    "mt-4 ml-auto w-120 shadow-sm bg-blue-50 rounded-sm",
    "flex-none w-full h-12 align-center p-1 text-center",
};

toolkit::WidgetPtr styledElement(int i) {
    return StyleWidget::make({.style = kStyles[std::size_t(i) % kStyles.size()],
                              .child = toolkit::SizedBox::make({.width = 8, .height = 8}),
                              .index = i,
                              .total = kElements});
}

toolkit::WidgetPtr screen() {
    toolkit::WidgetList children;
    children.reserve(kElements);
    for (int i = 0; i < kElements; ++i) children.push_back(styledElement(i));
    return toolkit::Theme::make({.data = toolkit::ThemeData::light(),
                                 .child = toolkit::Column::make(
                                     {.mainAxisSize = toolkit::MainAxisSize::min, .children = std::move(children)})});
}

void perElement(benchmark::State& state) {
    state.counters["per_element"] = benchmark::Counter(double(state.iterations()) * kElements,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StyleScreenFirstBuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        StyleProgram::clearCache();
        auto host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{1000, 20000});
        auto root = screen();
        state.ResumeTiming();
        host->pumpWidget(root);
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    perElement(state);
}
BENCHMARK(BM_StyleScreenFirstBuild)->Unit(benchmark::kMillisecond);

void BM_StyleScreenRebuild(benchmark::State& state) {
    StyleProgram::clearCache();
    toolkit::HeadlessHost host({1000, 20000});
    host.pumpWidget(screen());
    for (auto _ : state) {
        state.PauseTiming();
        auto root = screen();
        state.ResumeTiming();
        host.pumpWidget(root);
    }
    perElement(state);
}
BENCHMARK(BM_StyleScreenRebuild)->Unit(benchmark::kMillisecond);

// The container's own build of the 500 elements; `cold` empties the style cache before each
// build, so every build reads its tokens again.
void containerBuilds(benchmark::State& state, bool cold) {
    StyleProgram::clearCache();
    toolkit::HeadlessHost host({1000, 800});
    std::vector<std::shared_ptr<const StyleContainer>> containers;
    for (int i = 0; i < kElements; ++i)
        containers.push_back(std::make_shared<const StyleContainer>(
            StyleContainerArgs{.style = kStyles[std::size_t(i) % kStyles.size()],
                               .child = toolkit::SizedBox::make({.width = 8, .height = 8}),
                               .index = i,
                               .total = kElements}));
    bool ran = false;
    host.pumpWidget(toolkit::Theme::make(
        {.data = toolkit::ThemeData::light(), .child = toolkit::Builder::make([&](toolkit::BuildContext& context) {
                                                  for (auto& c : containers)
                                                      benchmark::DoNotOptimize(c->build(context));
                                                  for (auto _ : state) {
                                                      for (auto& c : containers) {
                                                          if (cold) StyleProgram::clearCache();
                                                          benchmark::DoNotOptimize(c->build(context));
                                                      }
                                                  }
                                                  ran = true;
                                                  return toolkit::SizedBox::shrink();
                                              })}));
    if (!ran) state.SkipWithError("the builder did not run");
    perElement(state);
}

void BM_StyleContainerOwnWork(benchmark::State& state) { containerBuilds(state, false); }
BENCHMARK(BM_StyleContainerOwnWork)->Unit(benchmark::kMillisecond);

void BM_StyleContainerOwnWorkNoCache(benchmark::State& state) { containerBuilds(state, true); }
BENCHMARK(BM_StyleContainerOwnWorkNoCache)->Unit(benchmark::kMillisecond);

} // namespace
