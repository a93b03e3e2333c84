// Speed of the tag-to-element build over the real tag table: a page of 2000 elements built once
// from freshly parsed records, and the same records built again, which reuses their prepared
// copies instead of walking the page for its content marks a second time.

#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace talvoapps;

// Sections of ten cards (five elements each), so no container is long enough to build its
// children progressively.
std::string page(int sections) {
    std::string markup = "<column style=\"p-4 gap-2\">";
    for (int s = 0; s < sections; ++s) {
        markup += "<section>";
        for (int i = 0; i < 10; ++i)
            markup += "<box style=\"p-2 bg-white rounded\"><row><p>Item " + std::to_string(i) +
                      "</p><span style=\"text-sm\">note</span></row></box>";
        markup += "</section>";
    }
    return markup + "</column>";
}

void BM_BuildFreshPage(benchmark::State& state) {
    RyxWarnings::setEnabled(false);
    const std::string markup = page(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TagDataPtr root = TagManager::parseHtmlToTagData(markup).front();
        AppsBuild::clearPrepared();
        state.ResumeTiming();
        benchmark::DoNotOptimize(AppsProcessor::tagToWidget(root));
    }
}
BENCHMARK(BM_BuildFreshPage)->Arg(40)->Unit(benchmark::kMillisecond);

void BM_RebuildSameRecords(benchmark::State& state) {
    RyxWarnings::setEnabled(false);
    AppsBuild::clearPrepared();
    TagDataPtr root = TagManager::parseHtmlToTagData(page(static_cast<int>(state.range(0)))).front();
    benchmark::DoNotOptimize(AppsProcessor::tagToWidget(root));
    for (auto _ : state) benchmark::DoNotOptimize(AppsProcessor::tagToWidget(root));
}
BENCHMARK(BM_RebuildSameRecords)->Arg(40)->Unit(benchmark::kMillisecond);

} // namespace
