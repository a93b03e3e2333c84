#include "toolkit/widgets/safe_area.h"

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/media_query.h"

#include <algorithm>

namespace toolkit {

WidgetPtr SafeArea::build(BuildContext& context) const {
    MediaQueryData data = MediaQuery::of(context);
    const EdgeInsets& p = data.padding;
    EdgeInsets used{args.left ? std::max(p.left, args.minimum.left) : args.minimum.left,
                    args.top ? std::max(p.top, args.minimum.top) : args.minimum.top,
                    args.right ? std::max(p.right, args.minimum.right) : args.minimum.right,
                    args.bottom ? std::max(p.bottom, args.minimum.bottom) : args.minimum.bottom};
    data.padding =
        EdgeInsets{args.left ? 0 : p.left, args.top ? 0 : p.top, args.right ? 0 : p.right, args.bottom ? 0 : p.bottom};
    return Padding::make({.padding = used, .child = MediaQuery::make({.data = data, .child = args.child})});
}

} // namespace toolkit
