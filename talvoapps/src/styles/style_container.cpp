#include "talvoapps/src/styles/style_container.h"

#include "toolkit/widgets/basic.h"

namespace talvoapps {

// Stand-in until the style container lands: the child unstyled.
toolkit::WidgetPtr StyleContainer::build(toolkit::BuildContext&) const
{
    return args.child ? args.child : toolkit::SizedBox::shrink();
}

toolkit::WidgetPtr StyleWidget::build(toolkit::BuildContext&) const
{
    return StyleContainer::make(args);
}

} // namespace talvoapps
