// The formatter over the bench page (the phone sample's main area repeated to about 4,000 lines). BM_FormatRyxAt adds
// the lossless check and the caret walk of tidy.

#include "talvo_core/bench/bench_page.h"
#include "talvo_core/src/format/ryx_format.h"
#include "talvo_core/src/format/ryx_tokenizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string& largeApp() { return talvo_core::bench::benchPage(); }

void BM_TokenizeRyx(benchmark::State& state) {
    const std::string& page = largeApp();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::tokenizeRyx(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TokenizeRyx)->Unit(benchmark::kMillisecond);

void BM_FormatRyx(benchmark::State& state) {
    const std::string& page = largeApp();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::formatRyx(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FormatRyx)->Unit(benchmark::kMillisecond);

void BM_FormatRyxAt(benchmark::State& state) {
    const std::string& page = largeApp();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::formatRyxAt(page, page.size() / 2));
}
BENCHMARK(BM_FormatRyxAt)->Unit(benchmark::kMillisecond);

} // namespace
