#pragma once

// Sliders: Slider picks one number between min and max, RangeSlider a start and an end that
// cannot cross (each thumb stops at the other). Both are continuous, or snap to `divisions` equal
// steps (divisions of 0 or less mean continuous). The owner keeps the value: a drag or a tap on the
// track calls onChangeStart, onChanged with each new value and onChangeEnd; while dragging, the
// value shows in a label above the thumb. Arrow keys step by a division (1/20 of the range when
// continuous), Home and End go to the ends. A value below min or above max is drawn clamped and
// said once in the log; a slider whose min equals its max is shown and takes no input.
// SliderTheme holds the family's sizes and colours.

#include "toolkit/controls/control_interaction.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/painting/text_style.h"

#include <functional>
#include <optional>
#include <string>

namespace toolkit {

struct SliderThemeData {
    double trackHeight = 4;
    double thumbRadius = 10;
    /// The radius of the state layer around a thumb; the slider is twice as tall and keeps this
    /// much room at each end of its track.
    double overlayRadius = 20;
    double tickRadius = 1;
    /// The width a slider takes where its parent leaves the width open.
    double preferredWidth = 240;
    Color activeTrackColor;
    Color inactiveTrackColor;
    Color thumbColor;
    Color activeTickColor;
    Color inactiveTickColor;
    Color stateLayerColor;
    Color valueIndicatorColor;
    Color disabledColor; ///< the on-surface colour that disabled parts are drawn in
    Color focusRingColor;
    TextStyle valueIndicatorTextStyle;

    static SliderThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const SliderThemeData&, const SliderThemeData&) = default;
};

class SliderTheme final : public ControlTheme<SliderTheme, SliderThemeData> {
public:
    using ControlTheme::ControlTheme;
};

struct SliderArgs {
    KeyPtr key;
    double value = 0;
    double min = 0;
    double max = 1;
    /// Equal steps the value snaps to; none, 0 or less: continuous.
    std::optional<int> divisions;
    /// The text above the thumb while dragging; the value's shortest text when unset.
    std::function<std::string(double)> label;
    bool showValueIndicator = true;
    /// Called with each new value; none makes the slider disabled.
    std::function<void(double)> onChanged;
    std::function<void(double)> onChangeStart;
    std::function<void(double)> onChangeEnd;
    bool enabled = true;
    std::optional<Color> activeColor;
    std::optional<Color> inactiveColor;
    std::optional<Color> thumbColor;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    /// The track runs upwards, the minimum at the bottom: the slider is laid out as a level one
    /// turned a quarter counter-clockwise, as long as the height its parent gives (the preferred
    /// width where that is open) and as wide as a level one is tall.
    bool vertical = false;
};

class Slider final : public StatefulWidgetOf<Slider, SliderArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

struct RangeValues {
    double start = 0;
    double end = 0;
    friend bool operator==(const RangeValues&, const RangeValues&) = default;
};

struct RangeSliderArgs {
    KeyPtr key;
    RangeValues values;
    double min = 0;
    double max = 1;
    std::optional<int> divisions;
    /// The text above a thumb while dragging; the value's shortest text when unset.
    std::function<std::string(double)> label;
    bool showValueIndicator = true;
    std::function<void(RangeValues)> onChanged;
    std::function<void(RangeValues)> onChangeStart;
    std::function<void(RangeValues)> onChangeEnd;
    bool enabled = true;
    std::optional<Color> activeColor;
    std::optional<Color> inactiveColor;
    std::optional<Color> thumbColor;
    /// The start and end thumbs' nodes (each thumb is a stop of its own for Tab).
    FocusNode* startFocusNode = nullptr;
    FocusNode* endFocusNode = nullptr;
};

class RangeSlider final : public StatefulWidgetOf<RangeSlider, RangeSliderArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

/// A number in its shortest text: a whole number within 0.0001 of one ("50"), else rounded to
/// three decimals ("33.333", "0.5").
std::string sliderValueText(double value);

} // namespace toolkit
