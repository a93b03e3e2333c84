// Planning the preview of a 300-file app, with the scan of its links for server screens.

#include "talvo_core/src/preview_run.h"

#include "base/files.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class App {
public:
    static constexpr int kFiles = 300;

    App() {
        std::string pattern = (fs::temp_directory_path() / "talvo-bench-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        for (int file = 0; file < kFiles; ++file) {
            std::string text = "<screen id=\"s" + std::to_string(file) + "\">\n  <column class=\"p-16\">\n";
            for (int link = 0; link < 8; ++link) {
                int to = (file * 7 + link) % (kFiles + 20); // some links point past the files: server screens
                text += "    <button href=\"pages/p" + std::to_string(to) + ".ryx?from=" + std::to_string(file) +
                        "\" class=\"text-sm\">Go</button>\n    <text>Some words of the screen.</text>\n";
            }
            text += "    <image src=\"img/logo.png\"/>\n  </column>\n</screen>\n";
            fs::create_directories(root_ / "pages");
            (void)base::writeFile(root_ / "pages" / ("p" + std::to_string(file) + ".ryx"), text);
        }
        (void)base::writeFile(root_ / "home.ryx", "<app>\n  <a href=\"pages/p0.ryx\">start</a>\n</app>\n");
    }
    ~App() {
        std::error_code error;
        fs::remove_all(root_, error);
    }

    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

void BM_PreviewRunWithServerScreens(benchmark::State& state) {
    static App app;
    std::size_t screens = 0;
    for (auto _ : state) {
        auto run = talvo_core::previewRun(app.root(), "home.ryx", {});
        screens = run.serverScreens.size();
        benchmark::DoNotOptimize(run);
    }
    state.counters["serverScreens"] = static_cast<double>(screens);
}
BENCHMARK(BM_PreviewRunWithServerScreens)->Unit(benchmark::kMillisecond);

} // namespace
