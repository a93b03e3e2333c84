#pragma once

// The interaction core the selection controls, chips, sliders and list tiles share: hover, press
// (with a short ripple on the scheduler's clock), keyboard focus, the click cursor and activation
// by tap, Space or Enter. A disabled control takes no pointer and no key and is skipped by Tab.
// Each family's own inherited theme is a `ControlTheme` (control_theme.h).

#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <functional>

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

/// The opacities of the state layer painted over a control in the on-colour of its surface.
struct StateLayerOpacity {
    static constexpr double hover = 0.08;
    static constexpr double focus = 0.10;
    static constexpr double pressed = 0.12;
    /// Content and containers of a disabled control.
    static constexpr double disabledContent = 0.38;
    static constexpr double disabledContainer = 0.12;
};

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

struct ControlInteractionArgs {
    KeyPtr key;
    bool enabled = true;
    /// A tap, or Space or Enter while focused. Without it the control still shows hover, press
    /// and focus (a slider acts through its own gestures), but the click cursor is left to
    /// what is around it.
    std::function<void()> onActivate;
    std::function<void()> onLongPress;
    /// Keys seen before the activation keys (arrows of a slider or a radio group).
    std::function<KeyEventResult(const KeyEvent&)> onKey;
    /// The app's node (it must outlive the widget); else an own one.
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    /// Whether Tab stops at the control (a control inside a list tile leaves it to the tile).
    bool focusable = true;
    std::function<void(bool hasFocus)> onFocusChange;
    std::function<void(bool hovered)> onHover;
    /// Puts the control on its own layer, so that its hover and press repaint it alone.
    bool repaintBoundary = true;
    std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder;
};

class ControlInteraction final : public StatefulWidgetOf<ControlInteraction, ControlInteractionArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;

    /// The interaction of a switch, checkbox or radio. One that is not `interactive` leaves the
    /// taps, the focus and its own layer to the row around it (a list tile).
    static WidgetPtr forToggle(bool enabled, bool interactive, FocusNode* focusNode, bool autofocus,
                               std::function<void()> onActivate,
                               std::function<WidgetPtr(BuildContext&, const ControlStates&)> builder,
                               std::function<KeyEventResult(const KeyEvent&)> onKey = {});
};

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
