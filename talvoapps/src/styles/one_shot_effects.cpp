#include "talvoapps/src/styles/one_shot_effects.h"

namespace talvoapps {

std::optional<OneShotSpec> OneShotSpec::parse(std::string_view) { return std::nullopt; }
toolkit::WidgetPtr OneShotSpec::transform(toolkit::WidgetPtr child, double) const { return child; }
toolkit::Matrix4 OneShotSpec::matrixAt(double) const { return toolkit::Matrix4::identity(); }
std::optional<base::Duration> RyxRemoveAfter::parse(std::optional<std::string_view>) { return std::nullopt; }
std::optional<base::TimePoint> RemoveAfterScope::of(toolkit::BuildContext&) { return std::nullopt; }
bool RemoveAfterScope::updateShouldNotify(const toolkit::InheritedWidget& oldWidget) const
{
    return static_cast<const RemoveAfterScope&>(oldWidget).deadline != deadline;
}

} // namespace talvoapps
