// Colouring a 4,000-line markup file in the code field: from scratch (tokens, runs, merged runs and
// the styled span of a new controller, or its spans line by line, as the field takes them), and
// again for an unchanged text, which the caches answer; and a letter typed and deleted in turn in
// the middle of it, which colours the one line again.

#include "corvane/ui/code/markup_lines.h"
#include "corvane/ui/code/syntax_runs.h"
#include "talvo_core/src/format/ryx_tokenizer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace corvane {
namespace {

std::string markupFile() {
    std::string text = "<app>\n  <screen>\n    <main style=\"p-16 gap-8\">\n";
    for (int i = 0; i < 3994; ++i) {
        switch (i % 4) {
        case 0: text += "      <box style=\"p-4 rounded-8\" id=\"row-" + std::to_string(i) + "\">\n"; break;
        case 1:
            text += "        <txt class=\"title\" action=\"go\" trigger=\"load\">Ligne " + std::to_string(i) +
                    " — déjà</txt>\n";
            break;
        case 2: text += "        <!-- note " + std::to_string(i) + " -->\n"; break;
        default: text += "      </box>\n"; break;
        }
    }
    text += "    </main>\n  </screen>\n</app>\n";
    return text;
}

void BM_ColourMarkupFromScratch(benchmark::State& state) {
    const std::string text = markupFile();
    const toolkit::TextStyle style;
    for (auto _ : state) {
        RyxSyntaxController controller(text);
        benchmark::DoNotOptimize(controller.sharedTextSpan(style, false));
    }
}
BENCHMARK(BM_ColourMarkupFromScratch)->Unit(benchmark::kMillisecond);

void BM_ColourMarkupLinesFromScratch(benchmark::State& state) {
    const std::string text = markupFile();
    for (auto _ : state) {
        RyxSyntaxController controller(text);
        benchmark::DoNotOptimize(controller.sharedLineSpans());
    }
}
BENCHMARK(BM_ColourMarkupLinesFromScratch)->Unit(benchmark::kMillisecond);

void BM_PaintedRunsFromScratch(benchmark::State& state) {
    const std::string text = markupFile();
    const TalvoColors& palette = TalvoColors::dark();
    for (auto _ : state) benchmark::DoNotOptimize(PaintedRuns::ofMarkup(text, palette));
}
BENCHMARK(BM_PaintedRunsFromScratch)->Unit(benchmark::kMillisecond);

void BM_TokenizeMarkup(benchmark::State& state) {
    const std::string text = markupFile();
    for (auto _ : state) benchmark::DoNotOptimize(talvo_core::tokenizeRyx(text, talvo_core::RyxOffsets::bytes));
}
BENCHMARK(BM_TokenizeMarkup)->Unit(benchmark::kMillisecond);

void BM_ColourUnchangedMarkup(benchmark::State& state) {
    RyxSyntaxController controller(markupFile());
    const toolkit::TextStyle style;
    benchmark::DoNotOptimize(controller.sharedTextSpan(style, false));
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.sharedTextSpan(style, false));
        benchmark::DoNotOptimize(controller.colorAt(120'000));
    }
}
BENCHMARK(BM_ColourUnchangedMarkup)->Unit(benchmark::kMicrosecond);

void BM_ColourMarkupAfterAKey(benchmark::State& state) {
    std::string text = markupFile();
    const TalvoColors& palette = TalvoColors::dark();
    MarkupLines lines;
    lines.update(text, palette);
    const std::size_t at = text.find('\n', text.size() / 2) - 3;
    bool grow = true;
    for (auto _ : state) {
        if (grow) {
            text.insert(at, "x");
        } else {
            text.erase(at, 1);
        }
        lines.update(text, palette);
        benchmark::DoNotOptimize(lines.spans());
        grow = !grow;
    }
}
BENCHMARK(BM_ColourMarkupAfterAKey)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane
