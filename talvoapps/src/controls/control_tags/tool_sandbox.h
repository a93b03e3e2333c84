#pragma once

// ToolSandbox: an inherited scope that limits the action statements of markup taken from
// elsewhere (a drawing pad's tool, a sandboxed user tag). Before a statement runs, its runner asks
// `permits`: the sandbox works out what the statement needs (a command to a foreign element, a
// write to a foreign variable, navigation, the database, a fetch, …) and compares it with what the
// host allowed; a refusal is a "sandbox" author warning naming the allow entry that would let it
// through. A lifted scope is a marker below which no outer sandbox applies.
//
// UI thread only; immutable once built.

#include "talvoapps/src/controls/control_tags/ryx_sandbox_spec.h"

#include "toolkit/widgets/widget.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class ToolSandbox final : public toolkit::InheritedWidget {
public:
    ToolSandbox(std::shared_ptr<const ToolSandboxValues> values, toolkit::WidgetPtr child,
                toolkit::KeyPtr key = nullptr);
    ~ToolSandbox() override;

    static toolkit::WidgetPtr make(std::shared_ptr<const ToolSandboxValues> values, toolkit::WidgetPtr child,
                                   toolkit::KeyPtr key = nullptr);

    /// The nearest sandbox above the context, looked up without a dependency; none when there is
    /// none or the nearest is lifted.
    static const ToolSandbox* of(toolkit::BuildContext& context);
    /// The nearest scope above the context, lifted ones included; none when there is none.
    static const ToolSandbox* nearest(toolkit::BuildContext& context);

    /// What a statement needs ("commands:<id>", "globals:<name>", "database", a category word, or
    /// "fetch"); none when it needs nothing.
    static std::optional<std::string> needOf(std::string_view statement, const RyxNameSet& ids,
                                             const RyxNameSet& globals, std::string_view selfId);
    /// Whether this sandbox lets the statement run; a refusal is reported with kind "sandbox".
    bool permits(std::string_view statement) const;

    const ToolSandboxValues& values() const { return *values_; }
    const std::shared_ptr<const ToolSandboxValues>& sharedValues() const { return values_; }

    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "ToolSandbox"; }

private:
    std::shared_ptr<const ToolSandboxValues> values_;
};

} // namespace talvoapps
