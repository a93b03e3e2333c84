// The formatter over one large app: the main area of the phone sample repeated to about 4,000 lines
// inside one app, screen and main. BM_FormatRyxAt adds the lossless check and the caret walk of tidy.

#include "base/files.h"
#include "talvo_core/src/ryx_format.h"
#include "talvo_core/src/ryx_tokenizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string& largeApp() {
    static const std::string page = [] {
        base::Result<std::string> sample = base::readFile(CORVANE_SAMPLE_APP);
        if (!sample) {
            std::fprintf(stderr, "format_bench: %s\n", sample.error().message.c_str());
            std::abort();
        }
        std::string_view text = *sample;
        std::size_t open = text.find("<main>");
        std::size_t close = text.find("</main>");
        if (open == std::string_view::npos || close == std::string_view::npos) std::abort();
        std::string_view main = text.substr(open + 6, close - open - 6);
        std::size_t mainLines = std::max<std::size_t>(1, std::count(main.begin(), main.end(), '\n'));
        std::string out = "<app>\n  <screen>\n  <main>\n";
        for (std::size_t lines = 0; lines < 4000; lines += mainLines) out += main;
        out += "</main>\n  </screen>\n</app>\n";
        return out;
    }();
    return page;
}

void BM_TokenizeRyx(benchmark::State& state) {
    const std::string& page = largeApp();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::tokenizeRyx(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TokenizeRyx)->Unit(benchmark::kMillisecond);

void BM_FormatRyx(benchmark::State& state) {
    const std::string& page = largeApp();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::formatRyx(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_FormatRyx)->Unit(benchmark::kMillisecond);

void BM_FormatRyxAt(benchmark::State& state) {
    const std::string& page = largeApp();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::formatRyxAt(page, page.size() / 2));
}
BENCHMARK(BM_FormatRyxAt)->Unit(benchmark::kMillisecond);

} // namespace
