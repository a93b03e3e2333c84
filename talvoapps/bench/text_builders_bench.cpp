// Speed of the text tags: a screen of paragraphs built through the tag table and shown in a first
// frame, plain ones beside ones of mixed inline content (each one rich text with its inline boxes
// embedded, whose inline children are built too). Copies of one paragraph shape its text once;
// the "Distinct" rows give every paragraph a text of its own.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/tags/builders/text_builders.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/flex.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;
using namespace toolkit;

/// Builds `count` paragraphs, copies of the paragraph `markup` or, when it holds as many,
/// its paragraphs in turn, and lays out and paints the first frame.
void paragraphsFirstFrame(benchmark::State& state, const std::string& markup) {
    TextBuilders::installTextBuilders();
    const int count = static_cast<int>(state.range(0));
    std::vector<TagDataPtr> records = base::runTask(AppsProcessor::parseDocument(markup));
    const bool each = records.size() == static_cast<std::size_t>(count);
    for (auto _ : state) {
        HeadlessHost host({393, 852});
        WidgetList children;
        children.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            children.push_back(
                AppsProcessor::tagToWidget(each ? records[static_cast<std::size_t>(i)] : records.front(), i, count));
        host.pumpWidget(SingleChildScrollView::make({.child = Column::make({
                                                         .mainAxisSize = MainAxisSize::min,
                                                         .crossAxisAlignment = CrossAxisAlignment::start,
                                                         .children = std::move(children),
                                                     })}));
        benchmark::DoNotOptimize(host.frameCount());
    }
    TagRegistry::restoreStandIns();
}

void BM_PlainParagraphs(benchmark::State& state) {
    paragraphsFirstFrame(state, "<p>Plain words of a paragraph that wraps onto a second line on a phone screen.</p>");
}
BENCHMARK(BM_PlainParagraphs)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_InlineParagraphs(benchmark::State& state) {
    paragraphsFirstFrame(state, "<p>Words with <b>bold</b>, <i>italic</i>, <code>code()</code> and "
                                "<mark>marked</mark> pieces that wrap onto a second line.</p>");
}
BENCHMARK(BM_InlineParagraphs)->Arg(100)->Unit(benchmark::kMillisecond);

/// `count` paragraphs of `markup` with "{}" replaced by the paragraph's number.
std::string numbered(const std::string& markup, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string one = markup;
        one.replace(one.find("{}"), 2, std::to_string(i));
        out += one;
    }
    return out;
}

void BM_PlainParagraphsDistinct(benchmark::State& state) {
    paragraphsFirstFrame(state, numbered("<p>Plain words of paragraph {} that wraps onto a second line on a phone.</p>",
                                         static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PlainParagraphsDistinct)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_InlineParagraphsDistinct(benchmark::State& state) {
    paragraphsFirstFrame(state, numbered("<p>Words {} with <b>bold</b>, <i>italic</i>, <code>code()</code> and "
                                         "<mark>marked</mark> pieces that wrap onto a second line.</p>",
                                         static_cast<int>(state.range(0))));
}
BENCHMARK(BM_InlineParagraphsDistinct)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace
