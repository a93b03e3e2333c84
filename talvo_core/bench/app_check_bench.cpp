// checkAppFile of a page of about 1,000 lines in an app folder of 50 pages: with the folder's cached
// context dropped before each check (a cold cache: the folder is listed, read and gathered again) and
// with the context cached by an earlier check (a warm cache: one listing and one status per file).

#include "talvo_core/src/checker/app_check.h"
#include "talvo_core/src/checker/ryx_checker.h"

#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/bench/bench_page.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

constexpr int kPages = 50;

struct AppFolder {
    talvo_core::bench::BenchFolder folder;
    std::string page = talvo_core::bench::benchPageOf(1000);
    std::string path;

    AppFolder() {
        for (int i = 1; i < kPages; ++i) {
            std::string other = "<screen id=\"page" + std::to_string(i) + "\">\n";
            for (int line = 0; line < 40; ++line)
                other += "  <button id=\"b" + std::to_string(line) + "\" action=\"page" +
                         std::to_string((i + 1) % kPages) + "\">Next</button>\n";
            other += "</screen>\n";
            folder.write("page" + std::to_string(i) + ".ryx", other);
        }
        folder.write("home.ryx", page);
        path = folder.root() + "/home.ryx";
    }
};

const AppFolder& app() {
    static const AppFolder built;
    return built;
}

void BM_CheckAppFileCold(benchmark::State& state) {
    const AppFolder& fixture = app();
    int touch = 0;
    for (auto _ : state) {
        // A new page in the folder changes its signature, so the cached context is gathered afresh.
        state.PauseTiming();
        fixture.folder.write("page" + std::to_string(kPages) + ".ryx", std::string(1 + touch++ % 2, ' '));
        state.ResumeTiming();
        benchmark::DoNotOptimize(talvo_core::checkAppFile(fixture.path, fixture.page));
    }
}
BENCHMARK(BM_CheckAppFileCold)->Unit(benchmark::kMillisecond);

void BM_CheckAppFileWarm(benchmark::State& state) {
    const AppFolder& fixture = app();
    benchmark::DoNotOptimize(talvo_core::checkAppFile(fixture.path, fixture.page));
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::checkAppFile(fixture.path, fixture.page));
}
BENCHMARK(BM_CheckAppFileWarm)->Unit(benchmark::kMillisecond);

// The share of the folder's facts alone, and of the checker alone, in the figures above.
void BM_AppCheckContextWarm(benchmark::State& state) {
    const AppFolder& fixture = app();
    const std::string folder = fixture.folder.root();
    benchmark::DoNotOptimize(talvo_core::AppCheckContext::of(folder, std::nullopt, fixture.path));
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::AppCheckContext::of(folder, std::nullopt, fixture.path));
}
BENCHMARK(BM_AppCheckContextWarm)->Unit(benchmark::kMillisecond);

void BM_CheckRyxOfThePage(benchmark::State& state) {
    const AppFolder& fixture = app();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::checkRyx(fixture.page));
}
BENCHMARK(BM_CheckRyxOfThePage)->Unit(benchmark::kMillisecond);

} // namespace
