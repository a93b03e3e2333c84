#include "talvoapps/src/tags/builders/page_services.h"

#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/media_query.h"

#include <algorithm>

namespace talvoapps {

using namespace toolkit;

double BottomNavPadding::of(BuildContext& context) {
    const MediaQueryData* media = MediaQuery::maybeOf(context);
    return media ? std::max(0.0, media->padding.bottom) : 0.0;
}

AutoScrollWidget::~AutoScrollWidget() = default;

WidgetPtr AutoScrollWidget::build(BuildContext&) const {
    if (args.target == "self") return SingleChildScrollView::make({.child = args.child});
    return args.child;
}

} // namespace talvoapps
