// Speed of a large document that loops, conditionals and user tags expand, from markup text to its
// first painted frame, through the same code path as `ryx-render`: a generated page of sections
// that mix paragraphs of inline text, counted loops, loops over a list, conditions and user-tag
// instances, at 250 KB, 500 KB and 1 MB. The time should grow in step with the text.

#include "talvoapps/bench/expanded_document.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;
using talvoapps::bench::generatedDocument;

// Argument: the size of the markup in kilobytes.
void BM_ExpandedDocumentTextToFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    RyxRenderInput input{".", generatedDocument(static_cast<std::size_t>(state.range(0)) * 1000)};
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    // Fonts and icons are loaded once per process: not part of any document's time.
    (void)renderRyxScreen({".", "<column><icon name=\"star\"/><text>warm</text></column>"}, options);
    std::size_t warnings = 0;
    double parse = 0;
    for (auto _ : state) {
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        warnings = result.value().warnings.size();
        parse += result.value().timings.parse;
    }
    state.counters["bytes"] = static_cast<double>(input.markup.size());
    state.counters["parse_ms"] = parse / static_cast<double>(state.iterations());
    state.counters["warnings"] = static_cast<double>(warnings);
}
BENCHMARK(BM_ExpandedDocumentTextToFirstFrame)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
