// Speed of an element's value work: the numeric evaluator on arithmetic of the size element
// attributes hold, the routing of an expression with variable reads in front of it, and a list of
// five variable statements run through an element's variables.

#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_expression_element.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_variable_actions.h"

#include "base/notifier.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

namespace {

using namespace talvoapps;

void BM_NumericEvaluator(benchmark::State& state) {
    // Eleven tokens with a group, a signed operand and a real: what `@opacity` and sizes hold.
    const std::string source = "(12 + 4) * -2.5 / 8 + 100 % 7";
    for (auto _ : state) {
        auto result = RyxValues::evaluateSimpleExpression(source);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumericEvaluator);

void BM_NumericEvaluatorShort(benchmark::State& state) {
    const std::string source = "10-2*-3";
    for (auto _ : state) {
        auto result = RyxValues::evaluateSimpleExpression(source);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumericEvaluatorShort);

struct BenchVars {
    std::map<std::string, RyxVariablePtr, std::less<>> vars;
    RyxEventData events;

    RyxVariablePtr getVar(std::string_view name) {
        auto found = vars.find(name);
        return found == vars.end() ? nullptr : found->second;
    }
    RyxVariablePtr assignable(std::string_view name) {
        if (auto found = getVar(name)) return found;
        return vars.emplace(std::string(name), std::make_shared<RyxVariable>(base::Value())).first->second;
    }
};

void BM_MathExpressionWithVariables(benchmark::State& state) {
    BenchVars element;
    element.vars["w"] = std::make_shared<RyxVariable>(base::Value(320));
    element.vars["gap"] = std::make_shared<RyxVariable>(base::Value(12));
    auto lookup = [&element](std::string_view name) { return element.getVar(name); };
    RyxElementExpressions expressions(lookup, element.events);
    const std::string source = "($w - $gap * 2) / 3";
    for (auto _ : state) {
        auto result = expressions.evaluateMathExpression(source);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MathExpressionWithVariables);

void BM_FiveVariableStatements(benchmark::State& state) {
    BenchVars element;
    element.vars["price"] = std::make_shared<RyxVariable>(base::Value(4.5));
    element.events.setEventData("value", "Ann");
    auto lookup = [&element](std::string_view name) { return element.getVar(name); };
    auto target = [&element](std::string_view name) { return element.assignable(name); };
    RyxVariableScope scope{lookup, target, element.events};
    const std::string text = "$count++; $total += $price; $name = $event.value; $big = $count > 3; $open = !$open";
    for (auto _ : state) RyxVariableActions::handleVariableClick(text, scope);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FiveVariableStatements);

} // namespace
