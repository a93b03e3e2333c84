// Speed of the evaluation paths: an expression with two variable reads and a condition of three
// clauses, evaluated again and again from their cached token lists, and the same kinds of text
// tokenized afresh each time, which is what a text met for the first time costs.

#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/ryx_expression.h"

#include <benchmark/benchmark.h>

namespace {

using namespace talvoapps;

void BM_CachedExpression(benchmark::State& state) {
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

void BM_CachedCondition(benchmark::State& state) {
    base::Value count(std::int64_t(5));
    base::Value name(std::string("Ann"));
    base::Value flag(false);
    ConditionEvaluator evaluator([&](std::string_view variable) -> std::optional<base::Value> {
        if (variable == "count") return count;
        if (variable == "name") return name;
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

// Each iteration empties the cache, so the text is tokenized again before it is evaluated.
void BM_UncachedExpression(benchmark::State& state) {
    base::Value a(std::int64_t(4));
    base::Value b(std::string("Ann"));
    auto resolver = [&](std::string_view name) { return name == "a" ? a : b; };
    const std::string source = "$a > 3 && $user.name != 'Zoë' ? round($a * 2.5, 1) + 1 : format($a, 'fixed:2')";
    for (auto _ : state) {
        RyxExpression::tokenCache().clear();
        auto result = RyxExpression::evaluate(source, resolver);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_UncachedExpression);

void BM_UncachedCondition(benchmark::State& state) {
    base::Value count(std::int64_t(5));
    base::Value name(std::string("Ann"));
    ConditionEvaluator evaluator(
        [&](std::string_view variable) -> std::optional<base::Value> { return variable == "count" ? count : name; });
    const std::string source = "($count + 1) * 2 >= 10 && $user.name contains 'zoë' || round($count) > -3";
    for (auto _ : state) {
        ConditionEvaluator::tokenCache().clear();
        bool answer = evaluator.evaluate(source);
        benchmark::DoNotOptimize(answer);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_UncachedCondition);

} // namespace
