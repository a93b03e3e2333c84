// The speed test on the tiny model of the wrapper's tests, measured through the real wrapper
// library: one warm-up and two timed benchmark runs per device, on a worker thread of its own.

#include "corvane/services/ai/runtime/speed_test.h"

#include "base/files.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "corvane/tests/tools/fake_desktop.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"
#include "talvo_core/bench/bench_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

void BM_SpeedTestTinyModel(benchmark::State& state) {
    const talvo_core::bench::BenchFolder folder;
    const std::filesystem::path models = std::filesystem::path(folder.root()) / "models";
    std::filesystem::create_directories(models);
    const std::filesystem::path model = models / corvane::builtin_models::kCalibration;
    if (!corvane_llama::testing::writeTinyGguf(model.string()))
        return state.SkipWithError("the tiny model could not be written");
    corvane::ModelServiceSettings settings = corvane::modelServiceSettings.get();
    settings.calibrationBytes = static_cast<std::int64_t>(std::filesystem::file_size(model));
    auto tiny = corvane::modelServiceSettings.scoped(settings);
    corvane::testing::FakeDesktop desktop;
    desktop.library = base::testing::llamaLibrary();
    for (auto _ : state) {
        corvane::SpeedTest test(models, desktop, std::nullopt);
        corvane::SpeedResult result = base::runTask(test.run({}), std::chrono::seconds(120));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SpeedTestTinyModel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
