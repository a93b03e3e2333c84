#pragma once

// Groups of buttons in one outline. SegmentedButton: a row of two to five options of which one
// (single select) or any number (multi select) are chosen; chosen segments show a check mark.
// ToggleButtons: a row or column of buttons, each on or off by the owner's `isSelected`. The
// owner keeps the selection and hears every choice. Arrow keys move the focus along the group;
// Space and Enter choose the focused button.

#include "toolkit/controls/buttons.h"
#include "toolkit/rendering/render_flex.h"

#include <string>
#include <vector>

namespace toolkit {

struct ButtonSegment {
    std::string value; ///< unique within the button
    std::string label;
    WidgetPtr icon;
    bool enabled = true;
    std::string tooltip;
};

struct SegmentedButtonArgs {
    KeyPtr key;
    std::vector<ButtonSegment> segments;
    std::vector<std::string> selected; ///< the chosen values
    /// The new selection, in segment order; null makes the whole button disabled.
    std::function<void(const std::vector<std::string>& selected)> onSelectionChanged;
    bool multiSelectionEnabled = false;
    /// Whether choosing a chosen segment again may leave nothing chosen.
    bool emptySelectionAllowed = false;
    bool showSelectedIcon = true;
    WidgetPtr selectedIcon; ///< default: a check mark
    ButtonStyle style;      ///< of each segment, over ButtonTheme's `segment` style
};

class SegmentedButton final : public StatefulWidgetOf<SegmentedButton, SegmentedButtonArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~SegmentedButton() override;
    std::unique_ptr<State<>> createState() const override;

    /// The selection after the user chooses `value`: in single select that value alone (or none,
    /// when it was chosen and an empty selection is allowed); in multi select the value toggled,
    /// unless it is the last one and an empty selection is not allowed. In segment order.
    static std::vector<std::string> choose(const Args& args, const std::string& value);
};

struct ToggleButtonsArgs {
    KeyPtr key;
    WidgetList children;                      ///< one per button: an icon or a short text
    std::vector<bool> isSelected;             ///< one per child (missing ones are off)
    std::function<void(int index)> onPressed; ///< null makes the whole group disabled
    Axis direction = Axis::horizontal;
    double borderRadius = 8;
    Size buttonSize{48, 40}; ///< the least size of each button
    ButtonStyle style;       ///< of each button, over ButtonTheme's `toggle` style
};

class ToggleButtons final : public StatefulWidgetOf<ToggleButtons, ToggleButtonsArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~ToggleButtons() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
