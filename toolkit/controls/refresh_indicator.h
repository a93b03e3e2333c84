#pragma once

// RefreshIndicator: pull-to-refresh over a scroll view. Pulling the view down past its top edge
// brings a small disc down from the top, its arc growing with the pull; released past
// `triggerDistance` it calls `onRefresh` once and spins until the returned task completes, then
// settles away. Released short, it goes back without calling. It reacts to the pulls of the scroll
// view directly inside it only (not of views nested deeper), and only to drags, not flings. The
// scroll view needs physics that accept drags when its content fits (AlwaysScrollableScrollPhysics).

#include "toolkit/foundation/color.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <optional>

namespace base {
template <typename T>
class Task;
}

namespace toolkit {

class ScrollNotification;

struct RefreshIndicatorArgs {
    KeyPtr key;
    WidgetPtr child;
    /// Runs the refresh; the indicator spins until the task ends (a failure is logged).
    std::function<base::Task<void>()> onRefresh;
    /// The pull, in logical pixels, that arms the refresh.
    double triggerDistance = 80;
    /// Where the spinning disc rests below the top edge.
    double displacement = 40;
    /// The top edge the disc comes from (below an app bar, say).
    double edgeOffset = 0;
    std::optional<Color> color;           ///< the arc: the scheme's primary
    std::optional<Color> backgroundColor; ///< the disc: surfaceContainerHigh
    /// Which scroll notifications count; the default takes those of the nearest scroll view.
    std::function<bool(const ScrollNotification&)> notificationPredicate;
    std::chrono::microseconds settleDuration = std::chrono::milliseconds(200);
};

class RefreshIndicator final : public StatefulWidgetOf<RefreshIndicator, RefreshIndicatorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
