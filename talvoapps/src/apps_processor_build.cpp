#include "talvoapps/src/apps_processor.h"

#include "toolkit/widgets/basic.h"

namespace talvoapps {

// Stand-in until the tag-to-element build lands.
toolkit::WidgetPtr AppsProcessor::tagToWidget(const TagDataPtr&, int, int)
{
    return toolkit::SizedBox::shrink();
}

} // namespace talvoapps
