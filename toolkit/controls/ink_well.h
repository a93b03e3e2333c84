#pragma once

// InkWell: the one interaction shell of the toolkit's controls. It makes its content focusable
// (Tab reaches it, Space and Enter activate it), tracks hover, press and keyboard focus, shows
// the click cursor, and paints the feedback over the content: a state layer (a translucent
// overlay, by state), a short ripple from the press, and a focus ring when the focus came from
// the keyboard. A control whose feedback has its own shape (a toggle's halo, a tab's indicator)
// paints it from the states its builder is given instead. Without onTap and onLongPress (and
// without enabledWithoutTap) it is disabled: no pointer, no key, no Tab stop.
//
// RenderInk, the box that paints the feedback, is a repaint boundary whose picture reaches past
// its box by the ring's width, so a hover change repaints only the control under the pointer.

#include "toolkit/animation/animation.h"
#include "toolkit/controls/widget_state.h"
#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/rendering/render_box.h"
#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

/// The outline of a control: a rounded rectangle, a stadium (fully round ends) or a circle.
struct RoundedShape {
    enum class Kind { rectangle, stadium, circle };
    Kind kind = Kind::rectangle;
    BorderRadius radius; ///< rectangle only

    static RoundedShape rounded(double r) { return {Kind::rectangle, BorderRadius::circular(r)}; }
    static RoundedShape stadium() { return {Kind::stadium, {}}; }
    static RoundedShape circle() { return {Kind::circle, {}}; }
    /// The outline within `rect`.
    RRect toRRect(const Rect& rect) const;
    /// The corner radii within a box of `size` (a stadium's are half its shorter side).
    BorderRadius radiusFor(Size size) const;
    friend bool operator==(const RoundedShape&, const RoundedShape&) = default;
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

/// The disabled state, or none.
inline WidgetStates disabledUnless(bool enabled) { return WidgetStates{}.with(WidgetState::disabled, !enabled); }

/// The state layer of an on-colour: 12 % pressed, 10 % focused, 8 % hovered, else none.
Color stateLayerColor(Color onColor, WidgetStates states);
/// A property giving stateLayerColor of `onColor`.
WidgetStateProperty<Color> stateLayerOf(Color onColor);

/// The decoration of a control's surface: its fill, outline side and the shadows of its
/// elevation (logical pixels; 0 casts none), in `shape`.
BoxDecoration surfaceDecoration(const RoundedShape& shape, Color fill, const BorderSide& side, double elevation,
                                Color shadow);
/// How far the shadows of `elevation` reach past the surface.
double shadowReach(double elevation);

/// Opacities of disabled content and containers.
inline constexpr double kDisabledContentOpacity = StateLayerOpacity::disabledContent;
inline constexpr double kDisabledContainerOpacity = StateLayerOpacity::disabledContainer;
/// The width of the keyboard focus ring (logical pixels).
inline constexpr double kFocusRingWidth = 2;

/// The feedback a RenderInk paints: overlay, ripple and focus ring.
struct InkPaintSpec {
    RoundedShape shape;
    Color overlay{0};                   ///< the state layer
    Color rippleColor{0};               ///< transparent: no ripple
    std::optional<Offset> rippleOrigin; ///< local; the centre when unset
    Color focusRing{0};                 ///< transparent: no ring
    double focusRingWidth = 2;
    double focusRingGap = 2; ///< between the shape and the ring
    /// How far the content's own picture reaches past the box (a shadow); the ring's reach is added.
    double outset = 0;
    friend bool operator==(const InkPaintSpec&, const InkPaintSpec&) = default;
};

/// Paints its child, then the state layer and ripple clipped to the shape, then the focus ring
/// outside it. A repaint boundary (unless made without one) with room for the ring around it.
class RenderInk final : public RenderProxyBox {
public:
    explicit RenderInk(InkPaintSpec spec, AnimationPtr<double> ripple, bool repaintBoundary = true);
    ~RenderInk() override;
    void setSpec(const InkPaintSpec& spec);
    void setRipple(AnimationPtr<double> ripple);
    const InkPaintSpec& spec() const { return spec_; }
    bool showsFocusRing() const { return !spec_.focusRing.isTransparent(); }

    bool isRepaintBoundary() const override { return repaintBoundary_; }
    Rect paintBounds() const override;
    void attach(PipelineOwner& owner) override;
    void detach() override;
    void paint(PaintingContext& context, Offset offset) override;
    std::string debugName() const override { return "RenderInk"; }
    void debugDescribe(std::vector<std::string>& properties) const override;

private:
    void listen();
    void unlisten();
    InkPaintSpec spec_;
    AnimationPtr<double> ripple_;
    base::ListenerId rippleListener_ = 0;
    const bool repaintBoundary_;
};

struct InkArgs {
    KeyPtr key;
    InkPaintSpec spec;
    AnimationPtr<double> ripple; ///< 0..1 progress of the current ripple; none: no ripple
    /// Whether the box paints on its own layer; fixed when the box is made.
    bool repaintBoundary = true;
    WidgetPtr child;
};

/// The widget of RenderInk.
class Ink final : public SingleChildWidget<Ink, InkArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

/// What an InkWell's builder is given.
struct InkStates {
    /// The owner's states with hovered, focused (by any input), pressed, or disabled.
    WidgetStates states;
    /// Focused, with the focus come from the keyboard: the focus ring shows.
    bool focusVisible = false;
    /// The press feedback: 0 when none runs, else how far it has run (up to 1).
    double ripple = 0;
    bool has(WidgetState s) const { return states.has(s); }
    friend bool operator==(const InkStates&, const InkStates&) = default;
};

struct InkWellArgs {
    KeyPtr key;
    std::function<void()> onTap;       ///< a tap, Space or Enter; with onLongPress null the well is disabled
    std::function<void()> onLongPress; ///< a long press
    std::function<void(bool hovered)> onHover;
    std::function<void(bool focused)> onFocusChange;
    /// Keys the control handles itself, before Space and Enter activate it.
    FocusOnKeyEventCallback onKeyEvent;
    FocusNode* focusNode = nullptr; ///< the owner's node (it must outlive the widget); else an own one
    bool autofocus = false;
    /// False keeps the well out of the focus order (a row whose check box takes the focus).
    bool canRequestFocus = true;
    /// Keeps the well enabled without onTap and onLongPress: it shows hover, press and focus for a
    /// control that acts through its own gestures (a slider), with the cursor of what is around it.
    bool enabledWithoutTap = false;
    /// The owner's states (selected, error; disabled forces the well off).
    WidgetStates states;
    /// The state layer by state; unset: none. The ripple takes the pressed colour.
    WidgetStateProperty<Color> overlayColor;
    RoundedShape shape;
    /// The focus ring's colour; unset: the theme's primary.
    std::optional<Color> focusColor;
    /// Between the shape and the ring; a negative gap draws the ring inside the shape.
    double focusRingGap = 2;
    /// Unset: the click cursor when enabled, the region behind's otherwise.
    std::optional<MouseCursor> mouseCursor;
    /// The area that takes pointers is at least this large, the content centred in it.
    Size minimumTapSize{0, 0};
    bool enableFeedback = true; ///< the ripple
    /// How far the content paints past its box (its shadows), so its picture keeps them.
    double paintOutset = 0;
    /// Builds the content for the current states (called again when they change); else `child`.
    std::function<WidgetPtr(BuildContext&, const InkStates&)> builder;
    /// The builder paints the state layer, ripple and ring itself where the control's shape wants
    /// them: the well paints none and rebuilds on each tick of the ripple.
    bool builderPaintsFeedback = false;
    /// Puts the control on its own layer, so that its hover and press repaint it alone.
    bool repaintBoundary = true;
    std::string debugLabel;
    WidgetPtr child;
};

class InkWell final : public StatefulWidgetOf<InkWell, InkWellArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~InkWell() override;
    std::unique_ptr<State<>> createState() const override;
    /// Whether the well takes taps (its click cursor).
    bool tappable() const { return (args.onTap || args.onLongPress) && !args.states.has(WidgetState::disabled); }
    bool enabled() const {
        return (args.onTap || args.onLongPress || args.enabledWithoutTap) && !args.states.has(WidgetState::disabled);
    }
};

/// Whether `event` is the down of a key that activates a control (Space, Enter).
bool isActivationKey(const KeyEvent& event);

} // namespace toolkit
