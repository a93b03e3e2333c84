#pragma once

// AccessibleNode: a node of the accessibility tree around an element. It lays out and paints as
// its child and carries the name a screen reader announces, whether it stands for a button, that
// it is its own container in the tree, and whether what lies inside is left out of the tree (a
// map's tiles and markers, which the node's name describes).

#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <string>

namespace talvoapps {

struct AccessibleNodeArgs {
    toolkit::KeyPtr key;
    std::string label;
    bool button = false;
    bool container = true;
    bool hidesChildren = false;
    toolkit::WidgetPtr child;
};

class AccessibleNode final : public toolkit::StatelessWidgetOf<AccessibleNode, AccessibleNodeArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~AccessibleNode() override;

    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "AccessibleNode"; }
};

} // namespace talvoapps
