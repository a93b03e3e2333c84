#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"

namespace talvoapps {

std::shared_ptr<const ToolSandboxValues> ToolSandboxValues::liftedScope() {
    static const auto lifted = [] {
        auto values = std::make_shared<ToolSandboxValues>();
        values->lifted = true;
        return std::shared_ptr<const ToolSandboxValues>(std::move(values));
    }();
    return lifted;
}

std::shared_ptr<const ToolSandboxValues> RyxSandboxSpec::toolValues() const {
    auto values = std::make_shared<ToolSandboxValues>();
    values->ids = ids;
    values->allow = allow;
    values->name = tag;
    values->globals = vars;
    values->label = "<" + tag + ">";
    return values;
}

} // namespace talvoapps
