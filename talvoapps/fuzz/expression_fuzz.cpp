// The expression language on arbitrary text: an evaluation answers a value or a format error,
// never a crash, and its value always has a display form and a text form.

#include "talvoapps/fuzz/fuzz_values.h"
#include "talvoapps/src/controls/language/ryx_expression.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    auto resolve = [](std::string_view name) -> base::Value {
        const auto& values = fuzzing::variables();
        auto found = values.find(name);
        return found == values.end() ? base::Value() : found->second;
    };
    const RyxResolver resolver = resolve;
    for (const RyxResolver* bare : {static_cast<const RyxResolver*>(nullptr), &resolver}) {
        RyxResult<base::Value> result = RyxExpression::evaluate(source, resolver, {.bare = bare});
        if (!result.ok()) continue;
        (void)RyxExpression::show(result.value());
        (void)RyxExpression::text(result.value());
        (void)RyxExpression::truthy(result.value());
    }
    (void)RyxExpression::callsFunction(source);
    return 0;
}
