#pragma once

// What the selection controls, chips, sliders and list tiles paint of their interaction over an
// InkWell (ink_well.h) whose builder paints the feedback: the states seen as one small value, the
// state layer with its ripple, and the focus ring. Each family's own inherited theme is a
// `ControlTheme` (control_theme.h).

#include "toolkit/controls/ink_well.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>
#include <string>

namespace toolkit {

class Canvas;

/// What a control shows of its interaction at one moment.
struct ControlStates {
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;
    /// Focused, with the focus come from the keyboard: the focus ring shows.
    bool focused = false;
    /// The press feedback: 0 when none runs, else how far it has spread (up to 1).
    double ripple = 0;
    friend bool operator==(const ControlStates&, const ControlStates&) = default;
};

/// The states of `well` as a control paints them.
ControlStates controlStates(const InkStates& well);
/// An InkWell builder that hands `builder` the states as a control paints them.
std::function<WidgetPtr(BuildContext&, const InkStates&)>
paintingOwnFeedback(std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder);

/// The state layer for `states` in `color`: pressed over focus over hover, transparent for none.
Color stateLayerColor(Color color, const ControlStates& states);
/// Paints the state layer of `states` and its ripple, spreading from the centre, inside `shape`.
void paintStateLayer(Canvas& canvas, const RRect& shape, Color color, const ControlStates& states);
/// A 2-pixel ring in `color` just outside `shape`.
void paintFocusRing(Canvas& canvas, const RRect& shape, Color color);

/// The state layer, ripple and focus ring of a rectangular control (a chip, a list row), drawn
/// over its face with rounded corners.
struct StateLayerLook {
    double cornerRadius = 0;
    Color stateLayer;
    Color focusRing;
    ControlStates states;
    void paint(Canvas& canvas, Size size) const;
    friend bool operator==(const StateLayerLook&, const StateLayerLook&) = default;
};

/// The interaction of a switch, checkbox or radio: an InkWell whose builder paints the look. One
/// that is not `interactive` leaves the taps, the focus and its own layer to the row around it
/// (a list tile).
WidgetPtr toggleWell(bool enabled, bool interactive, FocusNode* focusNode, bool autofocus,
                     std::function<void()> onActivate,
                     std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder,
                     FocusOnKeyEventCallback onKey = {}, std::string debugLabel = {});

class AnimationController;
class TickerProvider;

/// A controller on `vsync` from `value` whose every tick rebuilds `state` (a control's own
/// animation: a thumb sliding, a mark drawn).
std::shared_ptr<AnimationController> rebuildingController(State<>& state, TickerProvider& vsync,
                                                          std::chrono::microseconds duration, double value);

/// A painter of a control's look: `Look` holds everything the picture depends on (compared with
/// ==, so an unchanged look repaints nothing) and draws it with `paint(Canvas&, Size) const`.
template <typename Look>
class LookPainter final : public CustomPainter {
public:
    explicit LookPainter(Look look) : look(std::move(look)) {}
    static std::shared_ptr<const CustomPainter> make(Look look) {
        return std::make_shared<const LookPainter>(std::move(look));
    }
    void paint(Canvas& canvas, Size size) const override { look.paint(canvas, size); }
    bool shouldRepaint(const CustomPainter& oldPainter) const override {
        const auto* old = dynamic_cast<const LookPainter*>(&oldPainter);
        return !old || !(old->look == look);
    }
    const Look look;
};

} // namespace toolkit
