#include "corvane/services/workspace/agent_operations.h"

#include "base/json.h"

namespace corvane {

std::string ToolCall::toString() const {
    if (arguments.empty()) return name;
    return name + "(" + base::dumpJson(base::Value::map(arguments)) + ")";
}

} // namespace corvane
