#include "talvoapps/src/tags/builders/sticky_header.h"

#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

using namespace toolkit;

std::string toString(StickyMode mode) { return mode == StickyMode::stack ? "StickyMode.stack" : "StickyMode.replace"; }

StickyHeader::~StickyHeader() = default;

const StickyHeader* StickyHeader::cast(const WidgetPtr& widget) {
    return dynamic_cast<const StickyHeader*>(widget.get());
}

WidgetPtr StickyHeader::build(BuildContext&) const {
    WidgetPtr box = SizedBox::make({.height = args.maxHeight, .child = args.header});
    if (args.content.empty()) return box;
    WidgetList children{box};
    children.insert(children.end(), args.content.begin(), args.content.end());
    return Column::make({.mainAxisSize = MainAxisSize::min, .children = std::move(children)});
}

} // namespace talvoapps
