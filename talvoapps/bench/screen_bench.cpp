// Speed of a phone screen of about 300 elements, from markup text to its first painted frame,
// through the same code path as `ryx-render`: the document processor, then a headless host at
// 393x852 and pixel ratio 3 building, laying out and painting the first frame.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"
#include "toolkit/painting/display_list.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

/// A profile header, a settings list and a grid of stat cards: 300 elements in all.
std::string generatedScreen()
{
    std::string text = "<app><screen><main><column style=\"p-4 gap-3\">\n"
                       "  <row style=\"gap-3 items-center\"><avatar name=\"Ada Lovelace\"/>"
                       "<column><h2>Ada Lovelace</h2><p style=\"text-gray-500\">Analyst</p></column></row>\n";
    int elements = 8;
    for (int i = 0; elements + 6 <= 300; ++i) {
        std::string n = std::to_string(i);
        text += "  <box style=\"p-3 bg-white rounded-lg shadow-sm\"><row style=\"gap-2 items-center\">"
                "<icon name=\"star\"/><text>Setting " + n + "</text><spacer/><text style=\"text-gray-400\">"
                + n + "%</text></row></box>\n";
        elements += 6;
    }
    text += "</column></main></screen></app>\n";
    return text;
}

// Argument: the painting threads (0: the default, two where there are two cores; 1: painting on
// the calling thread).
void BM_ScreenTextToFirstFrame(benchmark::State& state)
{
    base::LogCapture quiet;
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    RyxRenderInput input{".", generatedScreen()};
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    double parse = 0, records = 0, build = 0, layout = 0, paint = 0;
    for (auto _ : state) {
        auto result = renderRyxScreen(input, options);
        if (!result.ok()) {
            state.SkipWithError(result.error().message.c_str());
            return;
        }
        const auto& t = result.value().timings;
        parse += t.parse;
        records += t.records;
        build += t.build;
        layout += t.layout;
        paint += t.paint;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parse / n;
    state.counters["records_ms"] = records / n;
    state.counters["build_ms"] = build / n;
    state.counters["layout_ms"] = layout / n;
    state.counters["paint_ms"] = paint / n;
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_ScreenTextToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
