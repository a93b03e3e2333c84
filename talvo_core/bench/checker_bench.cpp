// The checker over the bench page (the phone sample's main area repeated to about 4,000 lines):
// BM_CheckRyx times the whole check; BM_CheckerPass times each pass alone, run after the passes
// before it on a checker of its own.

#include "base/files.h"
#include "talvo_core/bench/bench_page.h"
#include "talvo_core/src/checker/ryx_checker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

void BM_CheckRyx(benchmark::State& state) {
    const std::string& page = talvo_core::bench::benchPage();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::checkRyx(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_CheckRyx)->Unit(benchmark::kMillisecond);

void BM_CheckerPass(benchmark::State& state) {
    const std::string& page = talvo_core::bench::benchPage();
    const auto pass = static_cast<talvo_core::CheckerPass>(state.range(0));
    state.SetLabel(std::string(talvo_core::toString(pass)));
    std::optional<talvo_core::Checker> checker;
    for (auto _ : state) {
        state.PauseTiming();
        checker.reset(); // dropping the last checker is not the pass's time
        checker.emplace(page, talvo_core::Checker::Names{}, nullptr);
        for (int before = 0; before < state.range(0); ++before)
            checker->runPass(static_cast<talvo_core::CheckerPass>(before));
        state.ResumeTiming();
        checker->runPass(pass);
        benchmark::DoNotOptimize(checker->problems.size());
    }
}
// A fixed count: the setup is paused, and an empty pass would otherwise be run until it adds up.
BENCHMARK(BM_CheckerPass)
    ->DenseRange(0, talvo_core::kCheckerPassCount - 1)
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Every golden sample of the engine checked once: the checker on ordinary apps of every tag family.
void BM_CheckGoldenSamples(benchmark::State& state) {
    static const std::vector<std::string> samples = [] {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(CORVANE_GOLDEN_DIR)) {
            if (entry.path().extension() == ".ryx") paths.push_back(entry.path());
        }
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> texts;
        for (const auto& path : paths) {
            if (auto text = base::readFile(path.string())) texts.push_back(std::move(*text));
        }
        return texts;
    }();
    for (auto _ : state) {
        for (const std::string& sample : samples) benchmark::DoNotOptimize(talvo_core::checkRyx(sample));
    }
    state.counters["samples"] = static_cast<double>(samples.size());
}
BENCHMARK(BM_CheckGoldenSamples)->Unit(benchmark::kMillisecond);

void BM_CheckerSetUp(benchmark::State& state) {
    const std::string& page = talvo_core::bench::benchPage();
    for (auto _ : state) {
        talvo_core::Checker checker(page, {}, nullptr);
        benchmark::DoNotOptimize(checker.lineStarts.size());
    }
}
BENCHMARK(BM_CheckerSetUp)->Unit(benchmark::kMillisecond);

// 1 or 5 MB of "<a " without any ">": every "<" starts a tag that never ends. The first argument
// is the step: 0 the set-up, 1 to 9 the passes, 10 the sorted report; each grows linearly with the
// text (the second argument, in MB).
const std::string& openTags(long megabytes) {
    static std::map<long, std::string> texts;
    std::string& text = texts[megabytes];
    while (text.size() < static_cast<std::size_t>(megabytes) * 1'000'000) text += "<a ";
    return text;
}

void BM_CheckerOnOpenTags(benchmark::State& state) {
    const long step = state.range(0);
    const std::string& text = openTags(state.range(1));
    std::optional<talvo_core::Checker> checker;
    for (auto _ : state) {
        state.PauseTiming();
        checker.reset();
        if (step > 0) checker.emplace(text, talvo_core::Checker::Names{}, nullptr);
        for (long before = 0; before + 1 < step && before < static_cast<long>(talvo_core::kCheckerPassCount); ++before)
            checker->runPass(static_cast<talvo_core::CheckerPass>(before));
        state.ResumeTiming();
        if (step == 0) {
            checker.emplace(text, talvo_core::Checker::Names{}, nullptr);
        } else if (step <= static_cast<long>(talvo_core::kCheckerPassCount)) {
            checker->runPass(static_cast<talvo_core::CheckerPass>(step - 1));
        } else {
            benchmark::DoNotOptimize(checker->report());
        }
    }
    if (step >= 1 && step <= static_cast<long>(talvo_core::kCheckerPassCount))
        state.SetLabel(std::string(talvo_core::toString(static_cast<talvo_core::CheckerPass>(step - 1))));
}
BENCHMARK(BM_CheckerOnOpenTags)
    ->ArgsProduct({benchmark::CreateDenseRange(0, talvo_core::kCheckerPassCount + 1, 1), {1, 5}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
