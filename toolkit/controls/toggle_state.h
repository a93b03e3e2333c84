#pragma once

// The state a switch and a checkbox share: one animation of their own (made in initState and
// driven from didUpdateWidget), and a toggle's interaction around the look they paint.

#include "toolkit/animation/animation_controller.h"
#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/control_interaction.h"

#include <memory>

namespace toolkit {

template <typename W>
class ToggleState : public SingleTickerProviderStateMixin<W> {
public:
    void dispose() override { animation_->dispose(); }

    WidgetPtr build(BuildContext&) override {
        const auto& a = this->widget().args;
        const bool enabled = this->widget().isEnabled();
        return toggleWell(
            enabled, a.interactive, a.focusNode, a.autofocus, [this] { toggle(); },
            [this, enabled](BuildContext& context, const ControlStates& states) {
                return look(context, states, enabled);
            },
            {}, focusLabel());
    }

protected:
    /// Asks the owner for the next value (only while enabled).
    virtual void toggle() = 0;
    virtual WidgetPtr look(BuildContext& context, const ControlStates& states, bool enabled) = 0;
    /// The label of the control's focus node.
    virtual const char* focusLabel() const = 0;

    std::shared_ptr<AnimationController> animation_;
};

} // namespace toolkit
