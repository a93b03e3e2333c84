#include "talvoapps/src/controls/network/swap_modes.h"

#include "toolkit/widgets/flex.h"

namespace talvoapps {

toolkit::WidgetPtr SwapModes::columnWith(const toolkit::WidgetPtr& base, toolkit::WidgetPtr view, Place place) {
    if (const auto* column = dynamic_cast<const toolkit::Column*>(base.get())) {
        toolkit::ColumnArgs args;
        args.mainAxisAlignment = column->args.mainAxisAlignment;
        args.mainAxisSize = column->args.mainAxisSize;
        args.crossAxisAlignment = column->args.crossAxisAlignment;
        args.children = column->args.children;
        if (place == Place::after) {
            args.children.push_back(std::move(view));
        } else {
            args.children.insert(args.children.begin(), std::move(view));
        }
        return toolkit::Column::make(std::move(args));
    }
    toolkit::ColumnArgs args;
    args.crossAxisAlignment = toolkit::CrossAxisAlignment::start;
    if (!base) {
        args.children = {std::move(view)};
    } else if (place == Place::after) {
        args.children = {base, std::move(view)};
    } else {
        args.children = {std::move(view), base};
    }
    return toolkit::Column::make(std::move(args));
}

} // namespace talvoapps
