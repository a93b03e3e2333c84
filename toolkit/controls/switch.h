#pragma once

// Switch: an on/off control whose thumb slides along a rounded track (animated), with an optional
// icon on the thumb. The owner keeps the value: a tap, Space or Enter calls onChanged with its
// negation. SwitchTheme holds the family's sizes and colours.

#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/control_theme.h"

#include <functional>
#include <optional>

namespace toolkit {

struct SwitchThemeData {
    Size trackSize{52, 32};
    double trackOutlineWidth = 2;
    double unselectedThumbDiameter = 16;
    double selectedThumbDiameter = 24;
    double pressedThumbDiameter = 28;
    double stateLayerRadius = 20;
    Color selectedTrackColor;
    Color unselectedTrackColor;
    Color trackOutlineColor;
    Color selectedThumbColor;
    Color unselectedThumbColor;
    Color selectedStateLayerColor;
    Color unselectedStateLayerColor;
    Color disabledColor; ///< the on-surface colour that disabled parts are drawn in
    Color disabledSelectedThumbColor;
    Color focusRingColor;

    static SwitchThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const SwitchThemeData&, const SwitchThemeData&) = default;
};

class SwitchTheme final : public ControlTheme<SwitchTheme, SwitchThemeData> {
public:
    using ControlTheme::ControlTheme;
};

struct SwitchArgs {
    KeyPtr key;
    bool value = false;
    /// Called with the new value; none makes the switch disabled.
    std::function<void(bool)> onChanged;
    bool enabled = true;
    /// The track's colour when on (the theme's primary when unset).
    std::optional<Color> activeColor;
    /// Shown centred on the thumb when on / off (about 16 pixels; the thumb grows to hold it).
    WidgetPtr thumbIcon;
    WidgetPtr unselectedThumbIcon;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    /// False inside a row that takes the taps and the focus itself (a list tile).
    bool interactive = true;
};

class Switch final : public StatefulWidgetOf<Switch, SwitchArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    bool isEnabled() const { return args.enabled && args.onChanged != nullptr; }
};

} // namespace toolkit
