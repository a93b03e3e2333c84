#include "talvoapps/src/controls/language/ryx_var_scope_widget.h"

#include "talvoapps/src/controls/language/ryx_var_scope.h"

#include "toolkit/widgets/element.h"

namespace talvoapps {

RyxVarScopeWidget::RyxVarScopeWidget(std::shared_ptr<const RyxVarScope> frame, toolkit::WidgetPtr child,
                                     toolkit::KeyPtr key)
    : InheritedWidget(std::move(key), std::move(child)), frame_(std::move(frame)) {}

RyxVarScopeWidget::~RyxVarScopeWidget() = default;

toolkit::WidgetPtr RyxVarScopeWidget::make(std::shared_ptr<const RyxVarScope> frame, toolkit::WidgetPtr child,
                                           toolkit::KeyPtr key) {
    return std::make_shared<const RyxVarScopeWidget>(std::move(frame), std::move(child), std::move(key));
}

std::shared_ptr<const RyxVarScope> RyxVarScopeWidget::nearestFrame(toolkit::BuildContext& context) {
    const auto* scope = context.dependOnInheritedWidgetOfExactType<RyxVarScopeWidget>();
    return scope ? scope->frame() : nullptr;
}

bool RyxVarScopeWidget::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const {
    return static_cast<const RyxVarScopeWidget&>(oldWidget).frame_ != frame_;
}

} // namespace talvoapps
