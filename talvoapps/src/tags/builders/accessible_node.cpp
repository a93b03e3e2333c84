/*
 * Renders the wrapped child unchanged, or an empty box of no size when there is none.
 */
#include "talvoapps/src/tags/builders/accessible_node.h"

#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

AccessibleNode::~AccessibleNode() = default;

toolkit::WidgetPtr AccessibleNode::build(toolkit::BuildContext&) const {
    return args.child ? args.child : toolkit::SizedBox::shrink();
}

} // namespace talvoapps
