// Speed of a loop's row query: 1,000 to 100,000 rows filtered by a two-clause where, ordered by two keys of
// mixed value kinds and paged; and the where alone over every row.

#include "talvoapps/src/controls/language/ryx_query_engine.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

base::ValueList makeRows(int count) {
    base::ValueList rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        base::Value priority = i % 3 == 0 ? base::Value(std::to_string(i % 7)) : base::Value(std::int64_t(i % 5));
        rows.push_back(base::Value::map(
            {{"title", "Task " + std::to_string((i * 7919) % count)}, {"done", i % 4 == 0}, {"priority", priority}}));
    }
    return rows;
}

void BM_QueryWhereOrderPage(benchmark::State& state) {
    auto rows = makeRows(static_cast<int>(state.range(0)));
    RyxQueryEngine::Options options{.order = "priority desc, title", .limit = 20, .offset = 10};
    for (auto _ : state) {
        auto result = RyxQueryEngine::apply(rows, {}, "done == false && priority > 1", options);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryWhereOrderPage)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_QueryWhereOnly(benchmark::State& state) {
    auto rows = makeRows(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto result = RyxQueryEngine::apply(rows, {}, "done == false && priority > 1");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryWhereOnly)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_QueryOrderOnly(benchmark::State& state) {
    auto rows = makeRows(static_cast<int>(state.range(0)));
    RyxQueryEngine::Options options{.order = "priority desc, title"};
    for (auto _ : state) {
        auto result = RyxQueryEngine::apply(rows, {}, std::nullopt, options);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueryOrderOnly)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace
