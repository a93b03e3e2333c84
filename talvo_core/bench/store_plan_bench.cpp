// The store build plan over a generated project of 1,000 markup files (5 MB) with 200 file
// references, with a given build number; and the staging of a 2,000-file, 50 MB app into a private
// folder beside `cp -r` of the same folder.

#include "base/task.h"
#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/ship/store_plan.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using talvo_core::bench::BenchFolder;

constexpr const char* kToml = "[app]\nname = \"Bench\"\nid = \"org.bench.app\"\nversion = \"1.2.3\"\n";

// 1,000 files of about 5 KB; every fifth refers to a picture, half of which exist.
const BenchFolder& planProject() {
    static const BenchFolder* folder = [] {
        auto* made = new BenchFolder();
        made->write("talvo.toml", kToml);
        std::string filler;
        while (filler.size() < 5000)
            filler += R"(<row class="p-4 gap-2"><text class="text-lg">Item</text></row>)"
                      "\n";
        for (int i = 0; i < 1000; ++i) {
            std::string text = "<screen>\n" + filler;
            if (i % 5 == 0) text += "<img src=\"art/pic" + std::to_string(i) + ".png\">\n";
            text += "</screen>\n";
            made->write(i == 0 ? "index.ryx" : "screens/s" + std::to_string(i) + ".ryx", text);
            if (i % 10 == 0) made->write("art/pic" + std::to_string(i) + ".png", "png");
        }
        return made;
    }();
    return *folder;
}

void BM_ResolvePlan1000Files(benchmark::State& state) {
    const BenchFolder& project = planProject();
    const talvo_core::TalvoToml toml(project.root() + "/talvo.toml", talvo_core::parseTalvoToml(kToml));
    for (auto _ : state) {
        talvo_core::PlanResult result =
            base::runTask(talvo_core::StoreBuildPlan::resolve(toml, talvo_core::StoreTarget::android, 7, nullptr));
        if (!result.ok()) state.SkipWithError("the plan stopped");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ResolvePlan1000Files)->Unit(benchmark::kMillisecond);

void BM_ResolvePlan1000FilesIos(benchmark::State& state) {
    const BenchFolder& project = planProject();
    const talvo_core::TalvoToml toml(project.root() + "/talvo.toml", talvo_core::parseTalvoToml(kToml));
    for (auto _ : state) {
        talvo_core::PlanResult result =
            base::runTask(talvo_core::StoreBuildPlan::resolve(toml, talvo_core::StoreTarget::ios, 7, nullptr));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ResolvePlan1000FilesIos)->Unit(benchmark::kMillisecond);

// 2,000 files of 25 KB in 40 folders.
const BenchFolder& stageProject() {
    static const BenchFolder* folder = [] {
        auto* made = new BenchFolder();
        made->write("talvo.toml", kToml);
        made->write("index.ryx", "<screen/>");
        const std::string bytes(25 * 1024, 'x');
        for (int i = 1; i < 2000; ++i)
            made->write("d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin", bytes);
        return made;
    }();
    return *folder;
}

void BM_StageFiles2000Files50MB(benchmark::State& state) {
    const BenchFolder& project = stageProject();
    const talvo_core::TalvoToml toml(project.root() + "/talvo.toml", talvo_core::parseTalvoToml(kToml));
    talvo_core::PlanResult result =
        base::runTask(talvo_core::StoreBuildPlan::resolve(toml, talvo_core::StoreTarget::android, 7, nullptr));
    if (!result.ok()) {
        state.SkipWithError("the plan stopped");
        return;
    }
    for (auto _ : state) {
        std::optional<talvo_core::PrivateFolder> staged = result.plan->stageFiles();
        benchmark::DoNotOptimize(staged);
        state.PauseTiming();
        staged.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StageFiles2000Files50MB)->Unit(benchmark::kMillisecond);

void BM_CpRecursive2000Files50MB(benchmark::State& state) {
    const BenchFolder& project = stageProject();
    BenchFolder target;
    talvo_core::SystemProcessRunner runner;
    for (auto _ : state) {
        const talvo_core::ProcessRunResult copied =
            base::runTask(runner.run("cp", {"-r", project.root(), target.root() + "/copy"}), std::chrono::seconds(60));
        if (copied.exitCode != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        std::error_code error;
        std::filesystem::remove_all(target.root() + "/copy", error);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CpRecursive2000Files50MB)->Unit(benchmark::kMillisecond);

} // namespace
