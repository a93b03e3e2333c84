#pragma once

// Floating action buttons: the screen's main action, a raised rounded square with one icon in
// three sizes (small 40, regular 56, large 96), or extended with an icon and a label. They rest
// at elevation 6 and lift on hover. Their look can be set for a subtree through the
// `floatingActionButton` style of ButtonTheme.

#include "toolkit/controls/buttons.h"

namespace toolkit {

enum class FloatingActionButtonSize { small, regular, large, extended };

struct FloatingActionButtonArgs {
    KeyPtr key;
    WidgetPtr icon;
    std::string label;               ///< the extended button's text
    WidgetPtr labelChild;            ///< the extended button's content in place of `label`
    std::function<void()> onPressed; ///< with onLongPress null the button is disabled
    std::function<void()> onLongPress;
    FloatingActionButtonSize size = FloatingActionButtonSize::regular;
    std::optional<Color> backgroundColor;
    std::optional<Color> foregroundColor;
    std::optional<double> elevation;      ///< at rest (6 by default)
    std::optional<double> hoverElevation; ///< while hovered (8 by default)
    std::optional<RoundedShape> shape;
    std::optional<double> iconSize;
    ButtonStyle style; ///< anything else; the fields above win over it
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    std::string tooltip;
};

class FloatingActionButton final : public StatelessWidgetOf<FloatingActionButton, FloatingActionButtonArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~FloatingActionButton() override;
    /// An extended button: `icon` (optional) and `label`.
    static WidgetPtr extended(Args a) {
        a.size = FloatingActionButtonSize::extended;
        return make(std::move(a));
    }
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
