#pragma once

// Buttons: the filled, tonal, elevated, outlined and text buttons (a label, an optional leading
// icon) and the icon buttons (standard, filled, tonal, outlined; optionally a toggle with a
// selected state). A button with no onPressed and no onLongPress is disabled.
//
// Each value of a button's look comes from, first to last: the button's own `style`, the style
// of its kind in the nearest ButtonTheme, and the defaults of its kind, derived from the
// theme's colour scheme and type scale. Every value of a ButtonStyle may depend on the
// button's states (hovered, focused, pressed, selected, disabled) through WidgetStateProperty.

#include "toolkit/controls/control_theme.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/painting/text_style.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct ThemeData;

/// The look of a button; unset values come from the theme.
struct ButtonStyle {
    WidgetStateProperty<TextStyle> textStyle;
    WidgetStateProperty<Color> backgroundColor;
    WidgetStateProperty<Color> foregroundColor; ///< label and, unless iconColor says otherwise, icon
    WidgetStateProperty<Color> overlayColor;    ///< the state layer (already translucent)
    WidgetStateProperty<Color> shadowColor;
    WidgetStateProperty<Color> iconColor;
    WidgetStateProperty<double> elevation;
    WidgetStateProperty<EdgeInsets> padding;
    WidgetStateProperty<Size> minimumSize;
    WidgetStateProperty<BorderSide> side; ///< BorderSide::none() for no outline
    WidgetStateProperty<RoundedShape> shape;
    WidgetStateProperty<MouseCursor> mouseCursor;
    std::optional<double> iconSize;
    std::optional<Alignment> alignment; ///< of the content within the button
    std::optional<Size> tapTargetSize;  ///< the least area that takes pointers (48 × 48 by default)
    std::optional<bool> enableFeedback; ///< the press ripple
    std::optional<double> iconSpacing;  ///< between icon and label

    /// This style's values, and `fallback`'s where this one has none.
    ButtonStyle merge(const ButtonStyle& fallback) const;
};

enum class ButtonKind { elevated, filled, tonal, outlined, text, icon, filledIcon, tonalIcon, outlinedIcon };

/// Per-kind styles of the buttons below a ButtonTheme.
struct ButtonThemeData {
    ButtonStyle elevated;
    ButtonStyle filled;
    ButtonStyle tonal;
    ButtonStyle outlined;
    ButtonStyle text;
    ButtonStyle icon;
    ButtonStyle filledIcon;
    ButtonStyle tonalIcon;
    ButtonStyle outlinedIcon;
    ButtonStyle floatingActionButton; ///< every size of floating action button
    ButtonStyle segment;              ///< each segment of a segmented button
    ButtonStyle toggle;               ///< each button of a toggle button group

    const ButtonStyle& styleFor(ButtonKind kind) const;
    ButtonStyle& styleFor(ButtonKind kind);
};

class ButtonTheme final : public ControlTheme<ButtonTheme, ButtonThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~ButtonTheme() override;
    /// The defaults of `kind` under `theme`: the values a button takes when neither its style nor a
    /// ButtonTheme sets them.
    static ButtonStyle defaults(ButtonKind kind, const ThemeData& theme);
};

struct ButtonArgs {
    KeyPtr key;
    std::function<void()> onPressed; ///< with onLongPress null the button is disabled
    std::function<void()> onLongPress;
    std::function<void(bool hovered)> onHover;
    std::function<void(bool focused)> onFocusChange;
    ButtonStyle style;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    std::string label;
    WidgetPtr child; ///< the content in place of `label`
    WidgetPtr icon;  ///< before the label, in the icon's colour and size
    std::string tooltip;
};

/// A button of any kind with a label (the kinds' own classes below are the usual way in).
WidgetPtr buildButton(BuildContext& context, ButtonKind kind, const ButtonArgs& args);

/// A raised button on a low surface, for actions that must stand out from a patterned background.
class ElevatedButton final : public StatelessWidgetOf<ElevatedButton, ButtonArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~ElevatedButton() override;
    WidgetPtr build(BuildContext& context) const override { return buildButton(context, ButtonKind::elevated, args); }
};

/// The strongest button: filled with the primary colour. `tonal` fills it with the secondary container.
class FilledButton final : public StatelessWidgetOf<FilledButton, ButtonArgs> {
public:
    FilledButton(Args a, ButtonKind kind = ButtonKind::filled) : StatelessWidgetOf(std::move(a)), kind(kind) {}
    ~FilledButton() override;
    static WidgetPtr tonal(Args a) { return std::make_shared<const FilledButton>(std::move(a), ButtonKind::tonal); }
    WidgetPtr build(BuildContext& context) const override { return buildButton(context, kind, args); }
    const ButtonKind kind;
};

/// A button with an outline and no fill.
class OutlinedButton final : public StatelessWidgetOf<OutlinedButton, ButtonArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~OutlinedButton() override;
    WidgetPtr build(BuildContext& context) const override { return buildButton(context, ButtonKind::outlined, args); }
};

/// A label that acts, for the least prominent actions.
class TextButton final : public StatelessWidgetOf<TextButton, ButtonArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~TextButton() override;
    WidgetPtr build(BuildContext& context) const override { return buildButton(context, ButtonKind::text, args); }
};

enum class IconButtonVariant { standard, filled, tonal, outlined };

struct IconButtonArgs {
    KeyPtr key;
    WidgetPtr icon;
    WidgetPtr selectedIcon; ///< shown when selected (else `icon`)
    std::function<void()> onPressed;
    std::function<void()> onLongPress;
    std::function<void(bool hovered)> onHover;
    IconButtonVariant variant = IconButtonVariant::standard;
    /// Set: a toggle button, drawn selected or not; unset: a plain action.
    std::optional<bool> isSelected;
    ButtonStyle style;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    std::string tooltip;
};

/// A round button showing one icon (40 × 40 in a 48 × 48 tap target by default).
class IconButton final : public StatelessWidgetOf<IconButton, IconButtonArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~IconButton() override;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
