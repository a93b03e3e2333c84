#pragma once

// FieldTapTarget: the interactive surface under the fields, menus and pickers of this family.
// It takes the focus from Tab (unless disabled), shows the click cursor, paints the state layers
// of the control's on-colour over its child (8 % hovered, 12 % pressed, with a short highlight
// that fades on the scheduler), draws a 2-pixel focus ring in the primary colour while the
// keyboard brought the focus, and activates on a tap, Space or Enter. Disabled, it takes no
// pointer and no key and Tab passes it by.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/color.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <optional>

namespace toolkit {

/// Opacities of the state layers, drawn in the content's colour over the control.
inline constexpr double kHoverLayerOpacity = 0.08;
inline constexpr double kFocusLayerOpacity = 0.10;
inline constexpr double kPressLayerOpacity = 0.12;
/// Opacities of disabled content and of a disabled container.
inline constexpr double kDisabledContentOpacity = 0.38;
inline constexpr double kDisabledContainerOpacity = 0.12;
/// The width of the keyboard focus ring (logical pixels).
inline constexpr double kFocusRingWidth = 2;

struct FieldTapTargetArgs {
    KeyPtr key;
    bool enabled = true;
    std::function<void()> onTap;
    /// Keys the target did not use (arrows of a grid, say); handled stops them.
    FocusOnKeyEventCallback onKeyEvent;
    std::function<void(bool hovered)> onHover;
    std::function<void(bool focused)> onFocusChange;
    FocusNode* focusNode = nullptr; ///< the owner's node; else an own one
    bool autofocus = false;
    /// The on-colour of the state layers; the scheme's onSurface when unset.
    std::optional<Color> overlayColor;
    /// The ring's colour; the scheme's primary when unset.
    std::optional<Color> focusRingColor;
    BorderRadius borderRadius = BorderRadius::circular(4);
    bool circle = false; ///< layers and ring are circles (icon buttons, dial and day cells)
    std::string debugLabel;
    WidgetPtr child;
};

class FieldTapTarget final : public StatefulWidgetOf<FieldTapTarget, FieldTapTargetArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~FieldTapTarget() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
