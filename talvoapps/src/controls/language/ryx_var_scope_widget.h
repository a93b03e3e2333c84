#pragma once

// RyxVarScopeWidget: carries one variable frame (`RyxVarScope`) in the element tree, so the
// elements below an expanded loop row or user-tag instance find the variables it sees.

#include "toolkit/widgets/widget.h"

#include <memory>

namespace toolkit {
class BuildContext;
}

namespace talvoapps {

class RyxVarScope;

class RyxVarScopeWidget final : public toolkit::InheritedWidget {
public:
    RyxVarScopeWidget(std::shared_ptr<const RyxVarScope> frame, toolkit::WidgetPtr child,
                      toolkit::KeyPtr key = nullptr);
    ~RyxVarScopeWidget() override;

    static toolkit::WidgetPtr make(std::shared_ptr<const RyxVarScope> frame, toolkit::WidgetPtr child,
                                   toolkit::KeyPtr key = nullptr);

    /// The nearest frame above the context, or null. The caller depends on it: it builds again
    /// when the frame there is replaced.
    static std::shared_ptr<const RyxVarScope> nearestFrame(toolkit::BuildContext& context);

    const std::shared_ptr<const RyxVarScope>& frame() const { return frame_; }

    bool updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const override;
    std::string debugName() const override { return "RyxVarScope"; }

private:
    std::shared_ptr<const RyxVarScope> frame_;
};

} // namespace talvoapps
