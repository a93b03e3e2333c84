// Speed of a phone screen of about 300 elements, from markup text to its first painted frame,
// through the same code path as `ryx-render`: the document processor, then a headless host at
// 393x852 and pixel ratio 3 building, laying out and painting the first frame.

#include "talvoapps/bench/render_stages.h"

#include "base/log.h"
#include "toolkit/painting/display_list.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

/// A profile header, a settings list and a grid of stat cards: 300 elements in all.
std::string generatedScreen() {
    std::string text = "<app><screen><main><column style=\"p-4 gap-3\">\n"
                       "  <row style=\"gap-3 items-center\"><avatar name=\"Ada Lovelace\"/>"
                       "<column><h2>Ada Lovelace</h2><p style=\"text-gray-500\">Analyst</p></column></row>\n";
    int elements = 8;
    for (int i = 0; elements + 6 <= 300; ++i) {
        std::string n = std::to_string(i);
        text += "  <box style=\"p-3 bg-white rounded-lg shadow-sm\"><row style=\"gap-2 items-center\">"
                "<icon name=\"star\"/><text>Setting " +
                n + "</text><spacer/><text style=\"text-gray-400\">" + n + "%</text></row></box>\n";
        elements += 6;
    }
    text += "</column></main></screen></app>\n";
    return text;
}

// Argument: the painting threads (0: the default, two where there are two cores; 1: painting on
// the calling thread).
void BM_ScreenTextToFirstFrame(benchmark::State& state) {
    base::LogCapture quiet;
    toolkit::DisplayList::setMaxThreads(static_cast<int>(state.range(0)));
    RyxRenderInput input{".", generatedScreen()};
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    RenderStages stages;
    for (auto _ : state) {
        if (!stages.render(state, input, options)) return;
    }
    stages.report(state, true);
    toolkit::DisplayList::setMaxThreads(0);
}
BENCHMARK(BM_ScreenTextToFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
