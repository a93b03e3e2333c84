// The candidate search over a large web project: 20,000 markup files in 2,000 folders (one folder in
// ten holds an app), beside the styles and scripts such a project has, read from a warm page cache.

#include "talvo_core/src/project/app_folder.h"

#include "talvo_core/bench/bench_folder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kSections = 40;
constexpr int kFoldersPerSection = 50;
constexpr int kScreensPerFolder = 10;

const talvo_core::bench::BenchFolder& webProject() {
    static const talvo_core::bench::BenchFolder folder;
    static const bool filled = [] {
        std::string screen = "<screen id=\"s\">\n  <column class=\"p-16 gap-8\">\n";
        for (int line = 0; line < 20; ++line) screen += "    <text class=\"text-sm\">A line of the page.</text>\n";
        screen += "  </column>\n</screen>\n";
        for (int section = 0; section < kSections; ++section) {
            for (int page = 0; page < kFoldersPerSection; ++page) {
                std::string dir = "section" + std::to_string(section) + "/page" + std::to_string(page) + "/";
                for (int file = 0; file < kScreensPerFolder; ++file) {
                    bool app = file == 0 && page % 10 == 0;
                    folder.write(dir + (app ? "app.ryx" : "screen" + std::to_string(file) + ".ryx"),
                                 app ? "<app>\n" + screen + "</app>\n" : screen);
                }
                folder.write(dir + "style.css", "body { margin: 0 }\n");
                folder.write(dir + "page.js", "export const page = 1;\n");
            }
        }
        return true;
    }();
    (void)filled;
    return folder;
}

void BM_AppFolderCandidates(benchmark::State& state) {
    const std::string root = webProject().root();
    talvo_core::AppFolder::candidates(root); // warms the page cache
    std::size_t found = 0;
    for (auto _ : state) {
        auto candidates = talvo_core::AppFolder::candidates(root, std::nullopt, "http://localhost/page20/");
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_AppFolderCandidates)->Unit(benchmark::kMillisecond);

} // namespace
