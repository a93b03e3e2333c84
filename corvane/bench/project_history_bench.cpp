// One snapshot of the project history as the editor takes it after a batch of saves: one changed
// file of a 200-file app recorded against the real git, the store already holding the app.

#include "corvane/services/projects/project_history.h"

#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/src/project/process_runner.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kFiles = 200;

std::string screen(int index, int version) {
    std::string text = "<screen id=\"s" + std::to_string(index) + "\">\n  <column class=\"p-16 gap-8\">\n";
    for (int line = 0; line < 30; ++line)
        text += "    <text class=\"text-sm\">Line " + std::to_string(line) + "</text>\n";
    return text + "    <text>Version " + std::to_string(version) + "</text>\n  </column>\n</screen>\n";
}

void recordOneChangedFile(benchmark::State& state) {
    talvo_core::bench::BenchFolder app;
    std::vector<std::string> paths;
    for (int file = 0; file < kFiles; ++file) {
        paths.push_back("pages/screen" + std::to_string(file) + ".ryx");
        app.write(paths.back(), screen(file, 0));
    }
    corvane::ProjectHistory history(app.root(), std::nullopt, std::make_shared<talvo_core::SystemProcessRunner>());
    if (!base::runTask(history.record("Opened Bench", paths))) {
        state.SkipWithError(history.lastError().value_or("The first snapshot failed.").c_str());
        return;
    }
    int version = 0;
    for (auto _ : state) {
        ++version;
        app.write(paths[version % kFiles], screen(version % kFiles, version));
        auto entry = base::runTask(history.record("Edited", {paths[version % kFiles]}));
        if (!entry) state.SkipWithError("A snapshot was not recorded.");
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(recordOneChangedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
