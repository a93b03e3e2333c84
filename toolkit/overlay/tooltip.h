#pragma once

// Tooltip: after the pointer has rested on the child for `waitDuration` (timed through
// base::Clock), a short message appears in the nearest Overlay just below the child; it goes
// when the pointer leaves or presses.

#include "base/clock.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/overlay/overlay.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <string>

namespace toolkit {

class TooltipState;

struct TooltipArgs {
    KeyPtr key;
    std::string message;
    Duration waitDuration = std::chrono::milliseconds(500);
    double verticalOffset = 4; ///< the gap between the child and the tip
    WidgetPtr child;
};

class Tooltip final : public StatefulWidgetOf<Tooltip, TooltipArgs, TooltipState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
};

class TooltipState final : public State<Tooltip> {
public:
    ~TooltipState() override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;
    bool isShowing() const { return entry_ && entry_->mounted(); }
    /// Shows the tip now (no delay).
    void show();
    void hide();

private:
    base::Timer timer_;
    OverlayEntryPtr entry_;
};

} // namespace toolkit
