// Speed of a whole document from markup text to its first laid-out frame: a generated document of
// about 2,000 elements (cards of headings, paragraphs with inline text, rows and buttons) taken
// through the document processor and shown in a headless host. The stages are measured apart so a
// slow run shows where the time goes: the parse into tag data, the build of the element
// description, and the first frame (mount, layout, paint).

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"

#include "base/log.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace talvoapps;

constexpr int kElementsPerCard = 7;
constexpr int kElements = 2000;

/// A column of cards: box, h2, p, b, row, button, span per card (seven elements).
std::string generatedDocument() {
    std::string text = "<column style=\"p-4 gap-2\">\n";
    for (int card = 0; card < kElements / kElementsPerCard; ++card) {
        std::string n = std::to_string(card);
        text += "  <box style=\"p-4 bg-white rounded shadow\">\n"
                "    <h2>Card " +
                n +
                "</h2>\n"
                "    <p>Body text of card " +
                n +
                " with <b>bold words</b> inside it.</p>\n"
                "    <row style=\"gap-2\"><button>Open " +
                n + "</button><span>tag " + n +
                "</span></row>\n"
                "  </box>\n";
    }
    text += "</column>\n";
    return text;
}

const std::string& document() {
    static const std::string text = generatedDocument();
    return text;
}

struct Quiet {
    Quiet() { RyxWarnings::setEnabled(false); }
    base::LogCapture log; // the engine's diagnostic lines stay out of the report
};

void BM_DocumentParse(benchmark::State& state) {
    Quiet quiet;
    for (auto _ : state) benchmark::DoNotOptimize(base::runTask(AppsProcessor::parseDocument(document())));
}
BENCHMARK(BM_DocumentParse)->Unit(benchmark::kMillisecond);

void BM_DocumentBuild(benchmark::State& state) {
    Quiet quiet;
    for (auto _ : state) benchmark::DoNotOptimize(base::runTask(AppsProcessor::processContent(document())));
}
BENCHMARK(BM_DocumentBuild)->Unit(benchmark::kMillisecond);

/// Text to a laid-out first frame; the host is made and dropped outside the timing.
void BM_DocumentFirstFrame(benchmark::State& state) {
    Quiet quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{393, 852});
        state.ResumeTiming();
        toolkit::WidgetPtr screen = base::runTask(AppsProcessor::processContent(document()));
        host->pumpWidget(toolkit::SingleChildScrollView::make({.child = screen}));
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["elements"] = kElements;
}
BENCHMARK(BM_DocumentFirstFrame)->Unit(benchmark::kMillisecond);

/// The first frame alone: mount, layout and paint of an element description built beforehand.
void BM_DocumentFrameOnly(benchmark::State& state) {
    Quiet quiet;
    for (auto _ : state) {
        state.PauseTiming();
        auto host = std::make_unique<toolkit::HeadlessHost>(toolkit::Size{393, 852});
        toolkit::WidgetPtr screen = base::runTask(AppsProcessor::processContent(document()));
        state.ResumeTiming();
        host->pumpWidget(toolkit::SingleChildScrollView::make({.child = screen}));
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DocumentFrameOnly)->Unit(benchmark::kMillisecond);

/// One element of many attributes (the argument), parsed into its record: every step that reads or
/// gathers attributes must stay linear in their number.
void BM_ManyAttributesParse(benchmark::State& state) {
    Quiet quiet;
    std::string markup = "<box";
    for (int i = 0; i < state.range(0); ++i) markup += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    markup += "><p>x</p></box>";
    for (auto _ : state) benchmark::DoNotOptimize(TagManager::parseHtmlToTagData(markup));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManyAttributesParse)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
