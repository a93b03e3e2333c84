// Speed of control-tag expansion: a loop over 1000 rows with a two-element body, and a counted loop
// over a billion-value range, which stops at the iteration cap and must cost no more than the cap.

#include "talvoapps/src/controls/control_expansion.h"
#include "talvoapps/src/controls/ryx_warnings.h"

#include "base/notifier.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

TagDataPtr loop(std::string tag, TagAttributes attributes)
{
    return TagData::element(std::move(tag), std::move(attributes),
                            {TagData::element("p", {{"class", "row"}}, {TagData::plainText("x")}), TagData::element("hr")});
}

void BM_ForeachRows(benchmark::State& state)
{
    base::ValueList rows;
    for (int i = 0; i < state.range(0); ++i)
        rows.push_back(base::Value::map({{"id", i}, {"title", "Row " + std::to_string(i)}}));
    auto source = std::make_shared<RyxVariable>(base::Value::list(std::move(rows)));
    RyxExpansionHost host;
    host.pageVariable = [&](std::string_view name) { return name == "rows" ? source : nullptr; };
    auto record = loop("ryx-foreach", {{"in", "$rows"}, {"as", "row"}});
    RyxListenCallback listen;
    for (auto _ : state)
        benchmark::DoNotOptimize(ControlExpansion::expand(host, record, listen));
}
BENCHMARK(BM_ForeachRows)->Arg(1000);

void BM_ForCappedRange(benchmark::State& state)
{
    RyxWarnings::setEnabled(false);
    RyxExpansionHost host;
    auto record = loop("ryx-for", {{"each", "i in 1 to 1000000000"}});
    RyxListenCallback listen;
    for (auto _ : state)
        benchmark::DoNotOptimize(ControlExpansion::expand(host, record, listen));
}
BENCHMARK(BM_ForCappedRange);

} // namespace
