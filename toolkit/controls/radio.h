#pragma once

// Radio buttons: each stands for one text value and shows itself selected when the value of its
// group equals its own. A RadioGroup hands its value and onChanged to every Radio below it, however
// deep; inside a group the arrow keys move the selection (and the focus) to the next or previous
// enabled radio in reading order, wrapping at the ends. A radio outside any group takes its
// groupValue and onChanged from its own arguments. A tap, Space or Enter on an unselected radio
// selects it. RadioTheme holds the family's sizes and colours.

#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/control_theme.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct RadioThemeData {
    double outerDiameter = 20;
    double innerDiameter = 10;
    double ringWidth = 2;
    double stateLayerRadius = 20;
    Color selectedColor;
    Color unselectedColor;
    Color errorColor;
    Color selectedStateLayerColor;
    Color unselectedStateLayerColor;
    Color disabledColor; ///< the on-surface colour that disabled parts are drawn in
    Color focusRingColor;

    static RadioThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const RadioThemeData&, const RadioThemeData&) = default;
};

class RadioTheme final : public ControlTheme<RadioTheme, RadioThemeData> {
public:
    using ControlTheme::ControlTheme;
};

struct RadioGroupArgs {
    KeyPtr key;
    std::string groupValue;
    std::function<void(const std::string&)> onChanged;
    /// A disabled group disables every radio in it.
    bool enabled = true;
    WidgetPtr child;
};

class RadioGroup final : public StatefulWidgetOf<RadioGroup, RadioGroupArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

struct RadioArgs {
    KeyPtr key;
    std::string value;
    /// Outside a group: the value selected now, and what a tap reports (none disables it).
    std::optional<std::string> groupValue;
    std::function<void(const std::string&)> onChanged;
    bool enabled = true;
    bool isError = false;
    /// The colour when selected (the theme's primary when unset).
    std::optional<Color> activeColor;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    /// False inside a row that takes the taps and the focus itself (a list tile).
    bool interactive = true;
};

class Radio final : public StatefulWidgetOf<Radio, RadioArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

/// How a radio below `context` stands in its group: whether it is selected, enabled, and what
/// selects it. Shared by the radio and the list row built around one.
struct RadioChoice {
    bool selected = false;
    bool enabled = false;
    std::function<void()> select; ///< empty when selecting does nothing
    static RadioChoice of(BuildContext& context, const std::string& value, const std::optional<std::string>& groupValue,
                          const std::function<void(const std::string&)>& onChanged, bool enabled);
};

/// The step an arrow key gives within a radio group: +1 down or right, −1 up or left, else 0
/// (and 0 for a key's release).
int radioArrowStep(const KeyEvent& event);
/// Selects and focuses the enabled radio `step` places on, in reading order and wrapping round,
/// from the one whose focus node is `from`, in the RadioGroup above `context`; false outside a
/// group or when `from` is none of its radios.
bool moveRadioSelection(BuildContext& context, FocusNode* from, int step);

} // namespace toolkit
