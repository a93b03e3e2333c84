#pragma once

// RyxTap: the engine's one way of making a built part tappable that is not itself an element
// with actions (a picker's field, a details header, a camera's shutter, a map marker). With a
// callback the part is also reachable by keyboard and remote: it takes focus in the focus order,
// shows a focus ring of corner radius 8 while focused from the keyboard, and Enter, Space or a
// remote's select run the same callback once, as a tap does. Without one it takes neither taps
// nor focus.

#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>

namespace talvoapps {

struct RyxTapArgs {
    std::function<void()> onTap;
    toolkit::WidgetPtr child;
    /// How the tap area treats taps on transparent parts; none keeps the toolkit's default.
    std::optional<toolkit::HitTestBehavior> behavior;
};

class RyxTap final : public toolkit::StatelessWidgetOf<RyxTap, RyxTapArgs> {
public:
    static constexpr double kRingRadius = 8; ///< logical pixels

    using StatelessWidgetOf::StatelessWidgetOf;
    ~RyxTap() override;
    toolkit::WidgetPtr build(toolkit::BuildContext& context) const override;
    std::string debugName() const override { return "RyxTap"; }
};

} // namespace talvoapps
