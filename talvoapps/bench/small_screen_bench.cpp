// Fixed cost of a small phone screen: `phone_home.ryx` beside this file, 31 elements (an app bar,
// a header with an avatar and two lines of text, three cards of an icon, a title, a line of text
// and a row, a bottom bar), taken through the `ryx-render` code path at 393x852. Measured apart:
// the parse of the text into records, and the whole way from text to the laid-out tree (parse,
// the build of the records into the element description, the first frame's build and layout);
// the frame's paint runs but is not counted, or (the warm variants) is left out. A text rendered
// again finds its parse kept; the new-text variant parses a text not seen lately at each render.

#include "talvoapps/bench/render_stages.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/document/include_loader.h"

#include "base/log.h"
#include "base/task.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace talvoapps;

const RyxRenderInput& screen() {
    static const RyxRenderInput input = [] {
        auto read = readRyxRenderInput(std::string(CORVANE_BENCH_DIR) + "/phone_home.ryx");
        return read.ok() ? read.value() : RyxRenderInput{};
    }();
    return input;
}

/// `text` with `spaces` more spaces after the name of the root's start tag and of each of its
/// children's: the same records, from a text none of whose parts was read before.
std::string spacedOut(std::string_view text, std::size_t spaces) {
    std::string out;
    out.reserve(text.size() + spaces * 8);
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        out += text[at];
        if (text[at] != '<' || at + 1 >= text.size()) continue;
        if (text[at + 1] == '/') {
            --depth;
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(text[at + 1]))) continue;
        while (at + 1 < text.size() && (std::isalnum(static_cast<unsigned char>(text[at + 1])) || text[at + 1] == '-'))
            out += text[++at];
        if (depth <= 1) out.append(spaces, ' ');
        const std::size_t close = text.find('>', at);
        if (close != std::string_view::npos && text[close - 1] != '/') ++depth;
    }
    return out;
}

/// The screen's text spaced out in 16 ways: more texts than the parses kept per text, so taken in
/// turn (across the benchmark's runs too) each is parsed afresh, as an edited screen's text is,
/// while all else stays warm.
const RyxRenderInput& freshText() {
    static std::size_t turn = 0;
    static const std::vector<RyxRenderInput> texts = [] {
        std::vector<RyxRenderInput> made;
        for (std::size_t spaces = 1; spaces <= 16; ++spaces)
            made.push_back({screen().folder, spacedOut(screen().markup, spaces)});
        return made;
    }();
    return texts[turn++ % texts.size()];
}

void BM_SmallScreenParse(benchmark::State& state) {
    base::LogCapture quiet;
    if (screen().markup.empty()) {
        state.SkipWithError("phone_home.ryx could not be read");
        return;
    }
    RyxWarnings::setEnabled(true);
    AppsProcessor::setDocumentSource({std::make_shared<FolderIncludeLoader>(screen().folder), screen().folder});
    for (auto _ : state) benchmark::DoNotOptimize(base::runTask(AppsProcessor::parseDocument(freshText().markup)));
}
BENCHMARK(BM_SmallScreenParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// Iteration time: text to the laid-out tree; the stages as counters (milliseconds). With `paint`
/// each frame is also painted (1179x2556 pixels, not counted), which leaves the caches cold for the
/// next iteration; without it the next iteration finds what this one left. With `freshText` each
/// iteration's text is one not parsed lately; without it the same text comes again, and its parse
/// is the one kept from the last.
void timeTextToLaidOutTree(benchmark::State& state, bool paint, bool freshText = false) {
    base::LogCapture quiet;
    if (screen().markup.empty()) {
        state.SkipWithError("phone_home.ryx could not be read");
        return;
    }
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.paint = paint;
    RenderStages stages;
    for (auto _ : state) {
        auto timings = stages.render(state, freshText ? ::freshText() : screen(), options);
        if (!timings) return;
        state.SetIterationTime(timings->laidOut() / 1000);
    }
    stages.report(state, false);
}

void BM_SmallScreenTextToLaidOutTree(benchmark::State& state) { timeTextToLaidOutTree(state, true); }
BENCHMARK(BM_SmallScreenTextToLaidOutTree)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_SmallScreenTextToLaidOutTreeWarm(benchmark::State& state) { timeTextToLaidOutTree(state, false); }
BENCHMARK(BM_SmallScreenTextToLaidOutTreeWarm)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

/// As the warm variant, with a text not parsed lately at each render: the parse is counted, as a
/// browser counts parsing the same screen's text.
void BM_SmallScreenNewTextToLaidOutTreeWarm(benchmark::State& state) { timeTextToLaidOutTree(state, false, true); }
BENCHMARK(BM_SmallScreenNewTextToLaidOutTreeWarm)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
