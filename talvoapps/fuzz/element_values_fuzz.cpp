// An element's value work on arbitrary text: the numeric evaluator answers a number or one of its
// error texts, the expression routing and the event substitutions answer without a crash, and a
// variable statement either assigns or does nothing, never reading back what it inserted.

#include "talvoapps/fuzz/fuzz_values.h"
#include "talvoapps/src/controls/language/ryx_event_data.h"
#include "talvoapps/src/controls/language/ryx_expression_element.h"
#include "talvoapps/src/controls/language/ryx_expression_values.h"
#include "talvoapps/src/controls/language/ryx_variable_actions.h"

#include "base/notifier.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);

    auto simple = RyxValues::evaluateSimpleExpression(source);
    if (simple.ok() && !simple.value().isNumber()) std::abort();
    (void)RyxValues::splitTernary(source);
    (void)RyxValues::isArithmetic(source);
    (void)RyxValues::parseTypedValue(source);

    std::map<std::string, RyxVariablePtr, std::less<>> vars;
    for (const auto& [name, value] : fuzzing::variables()) vars[name] = std::make_shared<RyxVariable>(value);
    auto getVar = [&vars](std::string_view name) -> RyxVariablePtr {
        auto found = vars.find(name);
        return found == vars.end() ? nullptr : found->second;
    };
    auto assignable = [&vars, &getVar](std::string_view name) -> RyxVariablePtr {
        if (auto found = getVar(name)) return found;
        if (vars.size() > 64) return nullptr;
        return vars.emplace(std::string(name), std::make_shared<RyxVariable>(base::Value())).first->second;
    };
    RyxEventData events(base::ValueMap{{"value", std::string(source)}, {"x", 2.25}, {"file.name", "a.txt"}});
    (void)events.resolveEventVars(source);
    auto keep = [](std::string_view) -> std::optional<std::string> { return "$value"; };
    (void)events.resolveReferences(source, keep);

    RyxElementExpressions expressions(getVar, events);
    (void)expressions.evaluateMathExpression(source);
    (void)expressions.tryMath(source);

    RyxVariableActions::handleVariableClick(source, RyxVariableScope{getVar, assignable, events});
    // "$copy = $event.value" reads the value as a literal; it never writes a variable's value in.
    RyxVariableActions::handleVariableClick("$copy = $event.value", RyxVariableScope{getVar, assignable, events});
    auto copy = getVar("copy");
    if (copy && copy->value().isString() && copy->value().asString().find("$value") != std::string::npos &&
        source.find("$value") == std::string_view::npos && source.find('\\') == std::string_view::npos)
        std::abort();
    return 0;
}
