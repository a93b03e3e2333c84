// Speed of the paint-token readers: a card-like style read into its paint state, the colour
// filter of a style without filter tokens (which must make no matrix at all) and of one with
// three, and the decorated box built from a read state.

#include "talvoapps/src/styles/color_filter_tokens.h"
#include "talvoapps/src/styles/decoration_tokens.h"
#include "talvoapps/src/styles/style_tokens.h"

#include "talvoapps/tests/styles/token_readers_support.h"

#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

constexpr const char* kCard =
    "p-4 bg-white rounded-xl border border-gray-200 shadow-lg/40 gradient-tl-teal-500-blue-600-br opacity-90";

void BM_ReadCardPaint(benchmark::State& state) {
    const std::string style = kCard;
    for (auto _ : state) benchmark::DoNotOptimize(readPaintTokens(style));
}
BENCHMARK(BM_ReadCardPaint);

void BM_FilterOfStyleWithoutFilters(benchmark::State& state) {
    const std::string style = kCard;
    for (auto _ : state) benchmark::DoNotOptimize(ColorFilterTokens::parse(style));
}
BENCHMARK(BM_FilterOfStyleWithoutFilters);

void BM_FilterOfThreeTokens(benchmark::State& state) {
    const std::string style = "p-4 grayscale contrast-120 brightness-110";
    for (auto _ : state) benchmark::DoNotOptimize(ColorFilterTokens::parse(style));
}
BENCHMARK(BM_FilterOfThreeTokens);

void BM_WrapCardBox(benchmark::State& state) {
    const DecorationTokenState paint = readPaintTokens(kCard);
    const toolkit::WidgetPtr child = toolkit::SizedBox::make({.width = 100, .height = 60});
    for (auto _ : state)
        benchmark::DoNotOptimize(
            DecorationTokens::wrapBox(paint, {.child = child, .padding = toolkit::EdgeInsets::all(16)}));
}
BENCHMARK(BM_WrapCardBox);

} // namespace
