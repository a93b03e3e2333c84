// The passes and facts still to come: each keeps its place in the checker's order and reports
// nothing until it is written in a file of its own, which then takes its definition out of here.

#include "talvo_core/src/checker_elements.h"
#include "talvo_core/src/ryx_checker.h"

#include "base/ascii.h"

namespace talvo_core {

// Until the engine's statement splitter is shared with the checker, an action is one statement.
std::vector<std::string> actionStatements(std::string_view text) {
    const std::string_view trimmed = base::trimAscii(text);
    if (trimmed.empty()) return {};
    return {std::string(trimmed)};
}

} // namespace talvo_core
