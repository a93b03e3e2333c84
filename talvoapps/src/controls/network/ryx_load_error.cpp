#include "talvoapps/src/controls/network/ryx_load_error.h"

#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/log.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

namespace talvoapps {

RyxLoadError::RyxLoadError(Args args) : StatelessWidgetOf(std::move(args)) {
    const std::string message = "Couldn't load " + this->args.url + ": " + this->args.error;
    RyxWarnings::warn(RyxWarningKind::network, message);
    base::logLine("[RYX] " + message);
}

RyxLoadError::~RyxLoadError() = default;

base::Hook<toolkit::WidgetPtr(double, toolkit::Color)>& RyxLoadError::icon() {
    static base::Hook<toolkit::WidgetPtr(double, toolkit::Color)> hook(
        "RyxLoadError::icon", [](double size, toolkit::Color) { return toolkit::SizedBox::square(size); });
    return hook;
}

toolkit::WidgetPtr RyxLoadError::build(toolkit::BuildContext& context) const {
    using namespace toolkit;
    const Color color = Theme::of(context).colorScheme.onSurface.withOpacity(0.6);
    return SafeArea::make({.child =
                               Center::make({.child =
                                                 Padding::make(
                                                     {
                                                         .padding = EdgeInsets::all(24),
                                                         .child =
                                                             Column::make(
                                                                 {
                                                                     .mainAxisSize = MainAxisSize::min,
                                                                     .children =
                                                                         {
                                                                             icon()(40, color),
                                                                             SizedBox::make({.height = 12}),
                                                                             Text::make({.text =
                                                                                             "Couldn't load this page.",
                                                                                         .style = {.color = color},
                                                                                         .textAlign = TextAlign::center}),
                                                                             SizedBox::make({.height = 12}),
                                                                             TextButton::make({.onPressed =
                                                                                                   args.onRetry,
                                                                                               .label = "Try again"}),
                                                                         },
                                                                 }),
                                                     })})});
}

} // namespace talvoapps
