// The checker, the formatter and the settings file read at 1, 2, 4, 8 and 16 times a size.

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/format/ryx_format.h"
#include "talvo_core/src/project/talvo_toml.h"

#include "ryx_markup/tests/shape_benchmarks.h"

#include <string>

namespace {

const bool kChecker = ryx_markup::testing::registerShapeSeries(
    "CheckRyx", 2000, [](const std::string& input) { benchmark::DoNotOptimize(talvo_core::checkRyx(input)); });

const bool kFormatter = ryx_markup::testing::registerShapeSeries(
    "FormatRyx", 2000, [](const std::string& input) { benchmark::DoNotOptimize(talvo_core::formatRyx(input)); });

void BM_TalvoTomlKeys(benchmark::State& state) {
    std::string text;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        if (i % 100 == 0) text += "[s" + std::to_string(i / 100) + "]\n";
        text += "key" + std::to_string(i) + " = \"v\"\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::parseTalvoToml(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TalvoTomlKeys)
    ->Apply([](benchmark::internal::Benchmark* series) { ryx_markup::testing::doublings(series, 6250); })
    ->Unit(benchmark::kMillisecond);

void BM_CheckRyxAttributes(benchmark::State& state) {
    const std::string text =
        "<screen>" + ryx_markup::testing::manyAttributes(static_cast<std::size_t>(state.range(0))) + "</screen>";
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::checkRyx(text));
}
BENCHMARK(BM_CheckRyxAttributes)
    ->Apply([](benchmark::internal::Benchmark* series) { ryx_markup::testing::doublings(series, 12500); })
    ->Unit(benchmark::kMillisecond);

void BM_CheckRyxBoxesOfAttributes(benchmark::State& state) {
    const std::string text = ryx_markup::testing::boxesOfAttributes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::checkRyx(text));
}
BENCHMARK(BM_CheckRyxBoxesOfAttributes)
    ->Apply([](benchmark::internal::Benchmark* series) { ryx_markup::testing::doublings(series, 12500); })
    ->Unit(benchmark::kMillisecond);

} // namespace
