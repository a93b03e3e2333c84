// Speed of the text tokens and the text flow: the stand-alone text style reader over a typical
// style, and a drop cap in three columns laid out again at a new width (every width change
// measures the pieces anew: "Hg", the cap, the rest and the column split).

#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/text_flow.h"
#include "talvoapps/src/styles/text_style_tokens.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

void BM_TextStyleFromTokens(benchmark::State& state) {
    const auto tokens = splitStyleTokens("p-4 rounded-lg text-lg font-semibold text-gray-700 tracking-wide "
                                         "line-height-1.4 text-shadow-sm underline bg-white shadow-md");
    for (auto _ : state) benchmark::DoNotOptimize(TextStyleTokens::textStyleFromTokens(tokens));
}
BENCHMARK(BM_TextStyleFromTokens);

void BM_FlowRelayout(benchmark::State& state) {
    std::string text;
    while (text.size() < 2000)
        text += "The quick brown fox jumps over the lazy dog, and the reader follows every word. ";
    toolkit::HeadlessHost host({800, 2000});
    double width = 500;
    auto page = [&] {
        return toolkit::Align::make({
            .alignment = toolkit::Alignment::topLeft(),
            .child = toolkit::SizedBox::make({
                .width = width,
                .child = RyxTextFlow::make({.text = text, .dropCapLines = 3, .columns = 3}),
            }),
        });
    };
    host.pumpWidget(page());
    for (auto _ : state) {
        width = width == 500 ? 520 : 500;
        host.pumpWidget(page());
    }
}
BENCHMARK(BM_FlowRelayout)->Unit(benchmark::kMillisecond);

} // namespace
