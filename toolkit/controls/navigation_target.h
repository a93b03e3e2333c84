#pragma once

// What the navigation controls (tabs, destinations of the bar and the rail, stepper headers and
// actions) take of an InkWell's states: they paint the state layer where the control's shape
// wants it. Also here: the destination badge and the arrow keys along a row of targets.

#include "toolkit/controls/ink_well.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/color.h"
#include "toolkit/rendering/render_flex.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

struct BoxDecoration;

/// What a user is doing with one navigation target.
struct NavigationTargetStates {
    bool enabled = true;
    bool selected = false;
    bool hovered = false;
    bool pressed = false;
    /// Focused, and the focus came from the keyboard: the focus ring shows.
    bool focusVisible = false;
    /// The press highlight, 0 (none) … 1 (fully pressed); it fades after the release.
    double pressFeedback = 0;

    /// The state layer over content in `onColor`: 8 % hovered, 10 % focused, up to 12 % pressed.
    Color stateLayer(Color onColor) const;
};

/// The states of a navigation target's well; the press highlight fades as the ripple runs out.
NavigationTargetStates navigationStates(const InkStates& well);
/// An InkWell builder that hands `builder` the states of a navigation target.
std::function<WidgetPtr(BuildContext&, const InkStates&)>
navigationFeedback(std::function<WidgetPtr(BuildContext&, const NavigationTargetStates&)> builder);

/// A 2 px ring in `color` just outside a box with corners of `radius`.
BoxDecoration focusRing(Color color, double radius);

/// `icon` with a Badge at its top end (a dot for an empty label, else the label in a pill); `icon`
/// alone without a badge.
WidgetPtr withBadge(WidgetPtr icon, const std::optional<std::string>& badge);

/// The focus nodes of a row or column of targets, and the arrow keys that move the selection
/// along it (wrapping round, skipping disabled targets) and the focus with it.
class TargetGroup {
public:
    TargetGroup();
    ~TargetGroup();
    /// Keeps one node per target.
    void resize(int count);
    FocusNode* node(int index) const;
    /// Left/right (`axis` horizontal) or up/down (vertical) from `selected`; calls `select` with the
    /// next enabled target. Other keys are ignored.
    KeyEventResult onArrow(const KeyEvent& event, Axis axis, int selected, const std::function<bool(int)>& enabled,
                           const std::function<void(int)>& select);
    /// `child` (the row or column of targets) answering the arrow keys as onArrow does; it takes
    /// no focus itself and Tab passes it by.
    WidgetPtr arrowKeys(Axis axis, int selected, std::function<bool(int)> enabled, std::function<void(int)> select,
                        WidgetPtr child);

private:
    std::vector<std::unique_ptr<FocusNode>> nodes_;
};

/// `index` held within 0 … count − 1; a value outside is said once in the log under `component`
/// (`warned` keeps the once).
int clampSelection(int index, int count, std::string_view component, bool& warned);

} // namespace toolkit
