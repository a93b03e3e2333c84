// The candidate search over a large web project: 20,000 markup files in 2,000 folders (one folder in
// ten holds an app), beside the styles and scripts such a project has, read from a warm page cache.

#include "talvo_core/src/app_folder.h"

#include "base/files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class WebProject {
public:
    static constexpr int kSections = 40;
    static constexpr int kFoldersPerSection = 50;
    static constexpr int kScreensPerFolder = 10;

    WebProject() {
        std::string pattern = (fs::temp_directory_path() / "talvo-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        std::string screen = "<screen id=\"s\">\n" + std::string(20, ' ') + "<column class=\"p-16 gap-8\">\n";
        for (int line = 0; line < 20; ++line) screen += "    <text class=\"text-sm\">A line of the page.</text>\n";
        screen += "</column>\n</screen>\n";
        for (int section = 0; section < kSections; ++section) {
            for (int folder = 0; folder < kFoldersPerSection; ++folder) {
                fs::path dir = root_ / ("section" + std::to_string(section)) / ("page" + std::to_string(folder));
                fs::create_directories(dir);
                for (int file = 0; file < kScreensPerFolder; ++file) {
                    bool app = file == 0 && folder % 10 == 0;
                    std::string name = app ? "app.ryx" : "screen" + std::to_string(file) + ".ryx";
                    (void)base::writeFile(dir / name, app ? "<app>\n" + screen + "</app>\n" : screen);
                }
                (void)base::writeFile(dir / "style.css", "body { margin: 0 }\n");
                (void)base::writeFile(dir / "page.js", "export const page = 1;\n");
            }
        }
    }
    ~WebProject() {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

void BM_AppFolderCandidates(benchmark::State& state) {
    static WebProject project;
    talvo_core::AppFolder::candidates(project.root()); // warms the page cache
    std::size_t found = 0;
    for (auto _ : state) {
        auto candidates = talvo_core::AppFolder::candidates(project.root(), std::nullopt, "http://localhost/page20/");
        found = candidates.size();
        benchmark::DoNotOptimize(candidates);
    }
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_AppFolderCandidates)->Unit(benchmark::kMillisecond);

} // namespace
