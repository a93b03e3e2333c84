// Speed of control-tag expansion: a loop over 1000 rows with a two-element body, a counted loop
// over a billion-value range, which stops at the iteration cap and must cost no more than the cap,
// and conditions left open so that each nests the rest of the page, which must cost in step with
// what they hold.

#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/document/tag_manager.h"

#include "base/notifier.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using namespace talvoapps;

TagDataPtr loop(std::string tag, TagAttributes attributes) {
    return TagData::element(
        std::move(tag), std::move(attributes),
        {TagData::element("p", {{"class", "row"}}, {TagData::plainText("x")}), TagData::element("hr")});
}

void BM_ForeachRows(benchmark::State& state) {
    base::ValueList rows;
    for (int i = 0; i < state.range(0); ++i)
        rows.push_back(base::Value::map({{"id", i}, {"title", "Row " + std::to_string(i)}}));
    auto source = std::make_shared<RyxVariable>(base::Value::list(std::move(rows)));
    RyxExpansionHost host;
    host.pageVariable = [&](std::string_view name) { return name == "rows" ? source : nullptr; };
    auto record = loop("ryx-foreach", {{"in", "$rows"}, {"as", "row"}});
    RyxListenCallback listen;
    for (auto _ : state) benchmark::DoNotOptimize(ControlExpansion::expand(host, record, listen));
}
BENCHMARK(BM_ForeachRows)->Arg(1000);

void BM_ForCappedRange(benchmark::State& state) {
    RyxWarnings::setEnabled(false);
    RyxExpansionHost host;
    auto record = loop("ryx-for", {{"each", "i in 1 to 1000000000"}});
    RyxListenCallback listen;
    for (auto _ : state) benchmark::DoNotOptimize(ControlExpansion::expand(host, record, listen));
}
BENCHMARK(BM_ForCappedRange);

// Argument: the size of the markup in kilobytes, spread over 380 conditions nested in each other.
void BM_NestedOpenConditions(benchmark::State& state) {
    RyxWarnings::setEnabled(false);
    constexpr int kLevels = 380;
    const std::string paragraph = "<p>Some text of a paragraph here, nothing more.</p>";
    auto perLevel = static_cast<std::size_t>(state.range(0)) * 1000 / kLevels / paragraph.size();
    std::string text = "<column>";
    for (int level = 0; level < kLevels; ++level) {
        text += "<@if test=\"true\">";
        for (std::size_t k = 0; k < std::max<std::size_t>(1, perLevel); ++k) text += paragraph;
    }
    text += "</column>";
    TagDataPtr outermost = TagManager::parseHtmlToTagData(text).front()->children.front();
    RyxExpansionHost host;
    RyxListenCallback listen;
    std::size_t entries = 0;
    for (auto _ : state) entries = ControlExpansion::expand(host, outermost, listen).size();
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_NestedOpenConditions)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
