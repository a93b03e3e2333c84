#pragma once

// Stepper: a sequence of steps, down the page (each header followed, for the current step, by its
// content and the controls) or across it (the headers in a row joined by lines, the current
// step's content below). Each step's state picks its icon: its number (indexed, disabled), a pen
// (editing), a tick (complete) or a warning (error). The current step lives with the owner:
// headers report taps through `onStepTapped` and the controls call `onStepContinue` and
// `onStepCancel`; a control without its callback is shown disabled, a disabled step takes no tap.

#include "toolkit/controls/control_theme.h"
#include "toolkit/controls/navigation_target.h"
#include "toolkit/painting/text_style.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

enum class StepState { indexed, editing, complete, disabled, error };

struct Step {
    std::string title;
    std::optional<std::string> subtitle;
    WidgetPtr content;
    StepState state = StepState::indexed;
    /// Drawn in the active colour (as the current step is).
    bool isActive = false;
};

enum class StepperType { vertical, horizontal };

/// What the controls of the current step can do, for a `controlsBuilder`.
struct ControlsDetails {
    int currentStep = 0;
    int stepIndex = 0;
    std::function<void()> onStepContinue; ///< null when there is none
    std::function<void()> onStepCancel;
};

struct StepperThemeData {
    Color activeColor;   ///< the icon of the current, active and complete steps
    Color onActiveColor; ///< what is drawn in it
    Color inactiveColor; ///< the icon of the steps still to come
    Color onInactiveColor;
    Color errorColor;
    Color titleColor;
    Color subtitleColor;
    Color disabledColor;
    Color lineColor;
    Color focusColor;
    TextStyle titleStyle;
    TextStyle subtitleStyle;
    TextStyle buttonStyle;
    double iconSize = 24;

    static StepperThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const StepperThemeData&, const StepperThemeData&) = default;
};

class StepperTheme final : public ControlTheme<StepperTheme, StepperThemeData> {
public:
    using ControlTheme::ControlTheme;
    ~StepperTheme() override;
};

struct StepperArgs {
    KeyPtr key;
    std::vector<Step> steps;
    /// Held within the steps (a value outside is said once in the log).
    int currentStep = 0;
    StepperType type = StepperType::vertical;
    std::function<void(int step)> onStepTapped;
    std::function<void()> onStepContinue;
    std::function<void()> onStepCancel;
    std::string continueLabel = "Continue";
    std::string cancelLabel = "Cancel";
    /// Replaces the continue and cancel controls of the current step.
    std::function<WidgetPtr(BuildContext&, const ControlsDetails&)> controlsBuilder;
};

class Stepper final : public StatefulWidgetOf<Stepper, StepperArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~Stepper() override;
    std::unique_ptr<State<>> createState() const override;
};

} // namespace toolkit
