// One short program run to its end through the system runner: the cost of a start, a wait and the
// outputs' reading, which every git command of the project history pays.

#include "talvo_core/src/project/process_runner.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RunTrue(benchmark::State& state) {
    talvo_core::SystemProcessRunner runner;
    talvo_core::ProcessOptions options;
    options.timeLimit = std::chrono::seconds(30);
    for (auto _ : state) {
        auto result = base::runTask(runner.run("/bin/true", {}, options));
        if (result.exitCode != 0) state.SkipWithError("/bin/true failed.");
    }
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
