// Speed of the cached evaluation paths: an expression with two variable reads and a condition of
// three clauses, both evaluated again and again from their cached token lists.

#include "talvoapps/src/controls/condition_evaluator.h"
#include "talvoapps/src/controls/ryx_expression.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

void BM_CachedExpression(benchmark::State& state)
{
    base::Value a(std::int64_t(4));
    base::Value b(std::int64_t(9));
    auto resolver = [&](std::string_view name) { return name == "a" ? a : b; };
    // Ten tokens: - $a * 3 + $b * 2 > 10
    const std::string source = "-$a * 3 + $b * 2 > 10";
    for (auto _ : state) {
        auto result = RyxExpression::evaluate(source, resolver);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedExpression);

void BM_CachedCondition(benchmark::State& state)
{
    base::Value count(std::int64_t(5));
    base::Value name(std::string("Ann"));
    base::Value flag(false);
    ConditionEvaluator evaluator([&](std::string_view variable) -> std::optional<base::Value> {
        if (variable == "count")
            return count;
        if (variable == "name")
            return name;
        return flag;
    });
    const std::string source = "$count > 3 && $name == 'Ann' || $flag";
    for (auto _ : state) {
        bool answer = evaluator.evaluate(source);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedCondition);

} // namespace
