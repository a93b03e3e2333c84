// Speed of a large document that loops, conditionals and user tags expand, from markup text to its
// first painted frame, through the same code path as `ryx-render`: a generated page of sections
// that mix paragraphs of inline text, counted loops, loops over a list, conditions and user-tag
// instances, at 250 KB, 500 KB and 1 MB. The time should grow in step with the text.

#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/log.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

/// One block of a section; `n` numbers it, and its kind follows from it.
std::string block(int n) {
    std::string i = std::to_string(n);
    switch (n % 6) {
    case 0:
        return "<p style=\"text-sm text-gray-700\">Paragraph " + i +
               " with <b>bold</b> and <i>italic</i> words, and more text to wrap over two lines.</p>\n";
    case 1:
        return "<@for each=\"j in 1 to 3\"><row style=\"gap-2\"><text>Row " + i +
               "</text><badge>@{j}</badge></row></@for>\n";
    case 2:
        return "<info-card title=\"Card " + i + "\" count=\"" + std::to_string(n % 7) + "\"><text>Slot " + i +
               "</text></info-card>\n";
    case 3:
        return "<@if test=\"$count > " + std::to_string(n % 5) + "\"><text>Shown " + i +
               "</text><@else><text style=\"text-gray-400\">Hidden " + i + "</text></@if>\n";
    case 4: return "<@foreach in=\"$items\" as=\"it\"><text>Item " + i + ": @{it.name}</text></@foreach>\n";
    default:
        return "<row style=\"gap-8 items-center\"><icon name=\"star\"/><text>Line " + i +
               "</text><spacer/><button>Go</button></row>\n";
    }
}

/// A page of about `bytes` of markup: sections of twenty blocks each in one column.
std::string generatedDocument(std::size_t bytes) {
    std::string text = "<column style=\"p-4 gap-2\">\n"
                       "<globals count=\"3\" items='[{\"name\":\"a\"},{\"name\":\"b\"}]'></globals>\n"
                       "<tag name=\"info-card\" title=\"\" count=\"0\"><card style=\"p-8 rounded-12 bg-white\">"
                       "<text style=\"font-bold\">$title</text><text>$count</text><slot></slot></card></tag>\n";
    int n = 0;
    while (text.size() < bytes) {
        text += "<column style=\"gap-2\">\n";
        for (int k = 0; k < 20; ++k) text += block(n++);
        text += "</column>\n";
    }
    text += "</column>\n";
    return text;
}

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
