#pragma once

// ControlSurface: the interactive face of a control. It shows the states a user expects over its
// child: hover (a state layer of the on-colour at 8 %), press (12 %, with a ripple spreading from
// the press point), a focus ring (2 px in the primary colour, only while the focus came from the
// keyboard) and the click cursor. Enter and Space activate it like a tap. A disabled surface takes
// no pointer and no key and is skipped by Tab. ControlGlyph draws the small line icons the
// controls need (chevron, sort arrow, check mark, drag handle).

#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/color.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

/// State-layer opacities of the on-colour.
struct StateLayerOpacity {
    static constexpr double hover = 0.08;
    static constexpr double focus = 0.10;
    static constexpr double pressed = 0.12;
    /// Content and container of a disabled control.
    static constexpr double disabledContent = 0.38;
    static constexpr double disabledContainer = 0.12;
};

struct ControlSurfaceArgs {
    KeyPtr key;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
    bool enabled = true;
    FocusNode* focusNode = nullptr; ///< the owner's node; else an own one
    bool autofocus = false;
    /// False keeps the surface out of the focus order (a row whose check box takes the focus).
    bool focusable = true;
    /// Keys other than Enter and Space (which activate), seen first; a handled key stops there.
    FocusOnKeyEventCallback onKeyEvent;
    std::function<void(bool hovered)> onHoverChanged;
    std::function<void(bool focused)> onFocusChanged;
    /// The colour of the state layer and ripple; the scheme's onSurface when unset.
    std::optional<Color> overlayColor;
    BorderRadius borderRadius;
    /// The cursor over an enabled surface that acts.
    MouseCursor cursor = MouseCursor::click;
    std::string debugLabel;
    WidgetPtr child;
};

class ControlSurface final : public StatefulWidgetOf<ControlSurface, ControlSurfaceArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    /// Whether a surface with these arguments answers taps and keys.
    bool acts() const { return args.enabled && (args.onTap || args.onLongPress); }
};

/// Follows the focus highlight mode for a state that draws a focus ring only while the focus came
/// from the keyboard: `onChange` runs when the mode changes, until the watch is destroyed.
class FocusHighlightWatch {
public:
    FocusHighlightWatch() = default;
    FocusHighlightWatch(const FocusHighlightWatch&) = delete;
    FocusHighlightWatch& operator=(const FocusHighlightWatch&) = delete;
    ~FocusHighlightWatch();
    void start(std::function<void()> onChange);
    /// Whether focus rings show now (the last input was a key).
    bool showsRing() const;

private:
    std::weak_ptr<void> manager_;
    base::ListenerId id_ = 0;
};

enum class GlyphKind { chevronDown, arrowUp, check, dash, dragHandle };

struct ControlGlyphArgs {
    KeyPtr key;
    GlyphKind kind = GlyphKind::chevronDown;
    Color color{0xff000000};
    double size = 24;
};

/// A line icon drawn in `color` in a square of `size`.
class ControlGlyph final : public StatelessWidgetOf<ControlGlyph, ControlGlyphArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
