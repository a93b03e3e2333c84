// The folder scan of the files browser over a 5,000-file app folder, read from a warm page cache:
// 50 folders of markup, styles, scripts and pictures (whose content is sniffed), a .gitignore of a
// few patterns, and a node_modules folder the scan never enters.

#include "corvane/services/projects/folder_files.h"

#include "base/task.h"
#include "talvo_core/bench/bench_folder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;

const talvo_core::bench::BenchFolder& appFolder() {
    static const talvo_core::bench::BenchFolder folder;
    static const bool filled = [] {
        const std::string screen = "<screen id=\"s\">\n  <text class=\"text-sm\">A line.</text>\n</screen>\n";
        const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(2048, '\x01');
        folder.write(".gitignore", "# generated\n*.log\nout/\n/secrets\n!keep.log\n");
        for (int dir = 0; dir < kFolders; ++dir) {
            const std::string prefix = "screens" + std::to_string(dir) + "/";
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const std::string name = prefix + "f" + std::to_string(file);
                switch (file % 5) {
                case 0: folder.write(name + ".png", picture); break;
                case 1: folder.write(name + ".css", "body { margin: 0 }\n"); break;
                case 2: folder.write(name + ".js", "export const page = 1;\n"); break;
                default: folder.write(name + ".ryx", screen);
                }
            }
        }
        for (int file = 0; file < 500; ++file) folder.write("node_modules/m" + std::to_string(file) + ".js", "x");
        return true;
    }();
    (void)filled;
    return folder;
}

void BM_FolderScanSync(benchmark::State& state) {
    const std::string root = appFolder().root();
    corvane::FolderFiles::scanSync(root); // warms the page cache
    std::size_t found = 0;
    for (auto _ : state) {
        auto entries = corvane::FolderFiles::scanSync(root);
        found = entries.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_FolderScanSync)->Unit(benchmark::kMillisecond);

// The same through the worker thread, as the files browser asks: the walk plus the hand-over.
void BM_FolderScan(benchmark::State& state) {
    const std::string root = appFolder().root();
    corvane::FolderFiles::scanSync(root);
    for (auto _ : state) {
        auto entries = base::runTask(corvane::FolderFiles::scan(root));
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond);

} // namespace
