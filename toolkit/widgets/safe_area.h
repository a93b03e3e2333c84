#pragma once

// SafeArea: pads its child by the parts of the view that system UI hides (MediaQuery padding)
// on the chosen sides, and tells the child that those insets are used up.

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

namespace toolkit {

struct SafeAreaArgs {
    KeyPtr key;
    bool left = true;
    bool top = true;
    bool right = true;
    bool bottom = true;
    EdgeInsets minimum; ///< padding kept even where the view has none (logical pixels)
    WidgetPtr child;
};

class SafeArea final : public StatelessWidgetOf<SafeArea, SafeAreaArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
