#pragma once

// Checkbox: a square box that is checked (a check mark), unchecked, or mixed (a dash; a value of
// none). The owner keeps the value: a tap, Space or Enter calls onChanged with the next one —
// unchecked → checked → mixed → unchecked when tristate, else checked and unchecked in turn (a
// mixed box becomes checked). An error box draws in the error colour. CheckboxTheme holds the
// family's sizes and colours.

#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/control_theme.h"

#include <functional>
#include <optional>

namespace toolkit {

struct CheckboxThemeData {
    double boxSize = 18;
    double cornerRadius = 2;
    double borderWidth = 2;
    double stateLayerRadius = 20;
    Color selectedFillColor;
    Color checkColor;
    Color borderColor;
    Color errorColor;
    Color onErrorColor;
    Color selectedStateLayerColor;
    Color unselectedStateLayerColor;
    Color disabledColor; ///< the on-surface colour that disabled parts are drawn in
    Color disabledCheckColor;
    Color focusRingColor;

    static CheckboxThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const CheckboxThemeData&, const CheckboxThemeData&) = default;
};

class CheckboxTheme final : public ControlTheme<CheckboxTheme, CheckboxThemeData> {
public:
    using ControlTheme::ControlTheme;
};

struct CheckboxArgs {
    KeyPtr key;
    /// Checked, unchecked, or none for mixed.
    std::optional<bool> value = false;
    bool tristate = false;
    /// Called with the next value; none makes the checkbox disabled.
    std::function<void(std::optional<bool>)> onChanged;
    bool enabled = true;
    bool isError = false;
    /// The fill when checked or mixed (the theme's primary when unset) and the mark's colour.
    std::optional<Color> activeColor;
    std::optional<Color> checkColor;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    /// False inside a row that takes the taps and the focus itself (a list tile).
    bool interactive = true;
};

class Checkbox final : public StatefulWidgetOf<Checkbox, CheckboxArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    bool isEnabled() const { return args.enabled && args.onChanged != nullptr; }
    /// The value a tap gives.
    static std::optional<bool> next(std::optional<bool> value, bool tristate);
};

} // namespace toolkit
