// What the checker still waits for: each keeps its place until it is written in a file of its own.

#include "talvo_core/src/checker_elements.h"
#include "talvo_core/src/ryx_checker.h"

#include "base/ascii.h"

namespace talvo_core {

// Until the statement splitter is shared with the engine, an action is one statement.
std::vector<std::string> actionStatements(std::string_view action) {
    const std::string_view trimmed = base::trimAscii(action);
    if (trimmed.empty()) return {};
    return {std::string(trimmed)};
}

} // namespace talvo_core
