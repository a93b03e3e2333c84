#pragma once

// TalvoStateScope: marks the subtree of one element state, so that the elements below find their
// nearest enclosing element state in one step instead of walking every element above them.

#include "toolkit/widgets/widget.h"

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class TalvoWidgetState;

class TalvoStateScope final : public toolkit::InheritedWidget {
public:
    TalvoStateScope(TalvoWidgetState* state, toolkit::WidgetPtr child);
    ~TalvoStateScope() override;
    static toolkit::WidgetPtr make(TalvoWidgetState* state, toolkit::WidgetPtr child);
    /// The nearest element state above the context (without a dependency), or null.
    static TalvoWidgetState* enclosing(const toolkit::BuildContext& context);
    TalvoWidgetState* state() const { return state_; }
    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "TalvoStateScope"; }

private:
    TalvoWidgetState* state_;
};

} // namespace talvoapps
