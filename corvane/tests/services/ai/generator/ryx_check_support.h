#pragma once

// What the tests of the generated-markup checks share: a line of text outside ASCII that each case
// puts before its findings, and the synchronous run of a validator.

#include "base/task.h"
#include "corvane/services/ai/generator/ryx_generation.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

/// A line with letters, a degree sign and an emoji outside ASCII, to catch byte/character mix-ups.
inline constexpr std::string_view kUnicodeLine = "<text>Über 88°F 😀</text>\n";

inline std::string withUnicodeLine(std::string_view text) { return std::string(kUnicodeLine) + std::string(text); }

inline RyxValidationResult validate(const RyxValidator& validator, std::string text) {
    return base::runTask(validator(std::move(text)));
}

enum class State { valid, warnings, failed };

inline State stateOf(const RyxValidationResult& result) {
    if (result.valid()) return State::valid;
    return result.warningsOnly() ? State::warnings : State::failed;
}

} // namespace corvane::testing
