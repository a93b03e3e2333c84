#pragma once

// Dismissible: a row the user swipes away. The row follows the finger in the allowed directions
// over a background (`background` for swipes towards the end edge or down, `secondaryBackground`,
// when given, for the other way). Released past its threshold (a fraction of its extent, per
// direction), or flung that way, it asks `confirmDismiss` (when given), slides out, collapses to
// nothing and calls `onDismissed` once; released short, or refused, it springs back. With the
// focus on it, Delete dismisses it towards the start edge (or the first allowed direction).

#include "toolkit/focus/focus_manager.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace base {
template <typename T>
class Task;
}

namespace toolkit {

enum class DismissDirection {
    horizontal, ///< either way along the row
    vertical,   ///< up or down
    endToStart, ///< towards the start edge (left in left-to-right text)
    startToEnd, ///< towards the end edge
    up,
    down,
    none,
};

struct DismissibleArgs {
    /// Give each row of a list its own key, so that its state stays with it.
    KeyPtr key;
    WidgetPtr child;
    WidgetPtr background;
    WidgetPtr secondaryBackground;
    DismissDirection direction = DismissDirection::horizontal;
    /// The share of the row's extent a drag must pass, per concrete direction (0.4 when absent;
    /// values outside 0..1 are clamped).
    std::map<DismissDirection, double> dismissThresholds;
    /// Asked once the threshold is passed: a task that answers whether the row may go. Without it
    /// the row goes.
    std::function<base::Task<bool>(DismissDirection)> confirmDismiss;
    /// Called once the row has slid out and collapsed, with the concrete direction it went.
    std::function<void(DismissDirection)> onDismissed;
    /// Called as a drag moves, with the share of the extent dragged (0..1) and its direction.
    std::function<void(double progress, DismissDirection)> onUpdate;
    std::chrono::microseconds movementDuration = std::chrono::milliseconds(200);
    /// The collapse after the slide; none leaves the row's space in place (the owner removes it).
    std::optional<std::chrono::microseconds> resizeDuration = std::chrono::microseconds(std::chrono::milliseconds(300));
    /// A swipe this fast (logical pixels a second) towards an allowed side dismisses at once.
    double flingVelocity = 700;
    /// Whether Tab stops on the row (Delete then dismisses it).
    bool focusable = true;
    FocusNode* focusNode = nullptr;
};

class Dismissible final : public StatefulWidgetOf<Dismissible, DismissibleArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    /// The threshold of a concrete direction.
    double thresholdFor(DismissDirection direction) const;
};

} // namespace toolkit
