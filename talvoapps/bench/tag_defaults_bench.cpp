// Speed of what the document build asks of the tag defaults for every element: resolving its
// style over the tag's defaults, then stripping the display tokens, on a typical mix of elements.

#include "talvoapps/src/styles/tag_defaults.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

using namespace talvoapps;

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kElements = {{
    {"card", "p-4 bg-white dark:bg-gray-900 shadow-md"},
    {"p", "text-gray-600 bold center"},
    {"box", "flex flex-col gap-8 items-center p-4"},
    {"h1", "text-2xl font-bold mt-4"},
    {"span", ""},
    {"code", "muted"},
}};

void BM_ResolveAndStrip(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& [tag, style] : kElements)
            benchmark::DoNotOptimize(TagDefaults::stripDisplayTokens(TagDefaults::resolve(tag, style)));
    state.SetItemsProcessed(state.iterations() * std::int64_t(kElements.size()));
}
BENCHMARK(BM_ResolveAndStrip);

void BM_ShouldBeBlock(benchmark::State& state) {
    for (auto _ : state)
        for (const auto& [tag, style] : kElements) benchmark::DoNotOptimize(TagDefaults::shouldBeBlock(tag, style));
    state.SetItemsProcessed(state.iterations() * std::int64_t(kElements.size()));
}
BENCHMARK(BM_ShouldBeBlock);

} // namespace
