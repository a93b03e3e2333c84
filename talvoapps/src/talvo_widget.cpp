/*
 * Wraps an optional child widget: building hands back that child, or a shrunken empty box when
 * none was given, never null.
 */
#include "talvoapps/src/talvo_widget.h"

#include "toolkit/widgets/basic.h"

namespace talvoapps {

TalvoWidget::TalvoWidget(TalvoWidgetArgs a) : args(std::move(a)) {}

toolkit::WidgetPtr TalvoWidget::create(TalvoWidgetArgs args)
{
    return std::make_shared<const TalvoWidget>(std::move(args));
}

toolkit::WidgetPtr TalvoWidget::build(toolkit::BuildContext&) const
{
    return args.child ? args.child : toolkit::SizedBox::shrink();
}

} // namespace talvoapps
