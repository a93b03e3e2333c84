// Speed of the token readers that run on every build of a styled element: a mix of colour words
// (palette, named, generated shade served from the cache, hex) and a layout style parsed for its
// flex record.

#include "talvoapps/src/colors/color_manager.h"
#include "talvoapps/src/styles/flex_tokens.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

namespace {

using namespace talvoapps;

void BM_ColorWords(benchmark::State& state) {
    constexpr std::array<std::string_view, 6> words = {"red-500",   "light-blue-200", "emerald-600",
                                                       "#FF000080", "dark-grey",      "255-0-0-0.5"};
    for (auto _ : state)
        for (auto word : words) benchmark::DoNotOptimize(ColorManager::getColor(word));
    state.SetItemsProcessed(state.iterations() * std::int64_t(words.size()));
}
BENCHMARK(BM_ColorWords);

void BM_FlexParse(benchmark::State& state) {
    constexpr std::string_view style = "flex flex-col gap-8 justify-between items-center p-4 bg-white rounded-lg";
    for (auto _ : state) benchmark::DoNotOptimize(FlexTokens::parse(style));
}
BENCHMARK(BM_FlexParse);

} // namespace
