// The condition language on arbitrary text: every condition answers true or false, reporting what
// it could not read to its sink, and never crashes.

#include "talvoapps/fuzz/fuzz_values.h"
#include "talvoapps/src/controls/language/condition_evaluator.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

using namespace talvoapps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t reports = 0;
    ConditionEvaluator evaluator(
        [](std::string_view name) -> std::optional<base::Value> {
            const auto& values = fuzzing::variables();
            auto found = values.find(name);
            if (found == values.end()) return std::nullopt;
            return found->second;
        },
        [&reports](std::string_view) { ++reports; });
    (void)evaluator.evaluate(text);
    (void)ConditionEvaluator::isCondition(text);
    return 0;
}
