// Planning the preview of a 300-file app, with the scan of its links for server screens.

#include "talvo_core/src/preview/preview_run.h"

#include "talvo_core/bench/bench_folder.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kFiles = 300;

const talvo_core::bench::BenchFolder& app() {
    static const talvo_core::bench::BenchFolder made;
    static const bool filled = [] {
        for (int file = 0; file < kFiles; ++file) {
            std::string text = "<screen id=\"s" + std::to_string(file) + "\">\n  <column class=\"p-16\">\n";
            for (int link = 0; link < 8; ++link) {
                int to = (file * 7 + link) % (kFiles + 20); // some links point past the files: server screens
                text += "    <button href=\"pages/p" + std::to_string(to) + ".ryx?from=" + std::to_string(file) +
                        "\" class=\"text-sm\">Go</button>\n    <text>Some words of the screen.</text>\n";
            }
            text += "    <image src=\"img/logo.png\"/>\n  </column>\n</screen>\n";
            made.write("pages/p" + std::to_string(file) + ".ryx", text);
        }
        made.write("home.ryx", "<app>\n  <a href=\"pages/p0.ryx\">start</a>\n</app>\n");
        return true;
    }();
    (void)filled;
    return made;
}

void BM_PreviewRunWithServerScreens(benchmark::State& state) {
    const std::string root = app().root();
    std::size_t screens = 0;
    for (auto _ : state) {
        auto run = talvo_core::previewRun(root, "home.ryx", {});
        screens = run.serverScreens.size();
        benchmark::DoNotOptimize(run);
    }
    state.counters["serverScreens"] = static_cast<double>(screens);
}
BENCHMARK(BM_PreviewRunWithServerScreens)->Unit(benchmark::kMillisecond);

} // namespace
