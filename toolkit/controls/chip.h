#pragma once

// Chips: small rounded labels that act or select. A plain chip only shows its label; an action
// chip calls onPressed; a filter chip toggles (with a check mark while selected) and a choice chip
// is one of a set the owner keeps to one selection, both through onSelected; an input chip stands
// for something entered and, with onDeleted, carries a delete mark that removes it (so do
// Backspace and Delete while it has the focus). Any chip may lead with an avatar. ChipTheme holds
// the family's sizes and colours.

#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/painting/text_style.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

enum class ChipVariant { plain, action, filter, choice, input };

struct ChipThemeData {
    double height = 32;
    double cornerRadius = 8;
    double horizontalPadding = 16;
    /// The padding beside an avatar, a check mark or the delete mark.
    double iconPadding = 8;
    double iconSize = 18;
    double spacing = 8;
    double borderWidth = 1;
    Color backgroundColor;
    Color selectedColor;
    Color borderColor;
    Color labelColor;
    Color selectedLabelColor;
    Color iconColor;
    Color stateLayerColor;
    Color selectedStateLayerColor;
    Color disabledColor; ///< the on-surface colour that disabled parts are drawn in
    Color focusRingColor;
    TextStyle labelStyle;

    static ChipThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const ChipThemeData&, const ChipThemeData&) = default;
};

class ChipTheme final : public ControlTheme<ChipTheme, ChipThemeData> {
public:
    using ControlTheme::ControlTheme;
};

struct ChipArgs {
    KeyPtr key;
    ChipVariant variant = ChipVariant::plain;
    std::string label;
    /// Shown instead of `label` when set.
    WidgetPtr labelWidget;
    WidgetPtr avatar;
    bool selected = false;
    /// Action and plain chips, and input chips without onSelected.
    std::function<void()> onPressed;
    /// Filter, choice and input chips: called with the selection a tap asks for.
    std::function<void(bool)> onSelected;
    /// Input chips: shows the delete mark.
    std::function<void()> onDeleted;
    bool enabled = true;
    /// Outlined (a border, no fill) or filled (no border).
    bool outlined = true;
    /// A filter chip's check mark while selected.
    bool showCheckmark = true;
    std::optional<Color> backgroundColor;
    std::optional<Color> selectedColor;
    std::optional<Color> borderColor;
    std::optional<Color> labelColor;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
};

class Chip final : public StatelessWidgetOf<Chip, ChipArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
    /// Whether the chip acts on a tap (it is enabled and has the handler its variant calls).
    bool isInteractive() const;
};

} // namespace toolkit
