#pragma once

// InputDecorator: the frame of a decorated field, drawn from an InputDecoration and the field's
// state. The label rests inside the empty, unfocused field and floats above the text when the
// field is focused or filled, moving and shrinking to three quarters of its size over 150 ms
// (fast out, slow in); below the frame sit the help or error line and the counter. Its
// colours follow the state: the primary colour and a 2-pixel edge when focused, the error colour
// with an error text, a darker edge or a state layer on the fill when hovered, and 38 % content
// with 12 % edges when disabled. InputDecorationTheme holds what an app may change for all its
// fields (shape, padding, fill, colours per state).

#include "toolkit/animation/ticker_provider.h"
#include "toolkit/controls/control_theme.h"
#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/widget_of.h"

#include <chrono>
#include <memory>
#include <optional>

namespace toolkit {

struct InputDecorationThemeData {
    BorderRadius borderRadius = BorderRadius::circular(4);
    EdgeInsets contentPadding = EdgeInsets::symmetric(8, 16);
    EdgeInsets denseContentPadding = EdgeInsets::symmetric(4, 12);
    double minHeight = 56;      ///< the frame's least height (logical pixels)
    double denseMinHeight = 44; ///< likewise when dense
    /// Fields without an explicit `filled` use this.
    bool filled = false;
    Color fillColor;
    Color outlineColor;
    Color hoverOutlineColor;
    Color focusColor; ///< focused edge and floating label
    Color errorColor;
    Color labelColor;
    Color textColor;
    Color disabledColor; ///< disabled content; edges use it at 12 %

    /// The values derived from the app's theme.
    static InputDecorationThemeData fromTheme(const ThemeData& theme);
    friend bool operator==(const InputDecorationThemeData&, const InputDecorationThemeData&) = default;
};

/// The field family's theme; without one above, values derived from Theme::of.
class InputDecorationTheme final : public ControlTheme<InputDecorationTheme, InputDecorationThemeData> {
public:
    using ControlTheme::ControlTheme;
};

/// Where a field's text sits in a frame taller than its content.
enum class TextAlignVertical {
    top,    ///< the frame is as tall as its content (and its minimum height); the text at its top
    center, ///< the frame fills the height its parent gives (the help line below it), the text in its middle
};

struct InputDecoratorArgs {
    KeyPtr key;
    InputDecoration decoration;
    bool isFocused = false;
    bool isHovering = false;
    /// No text: the label rests inside the field and the hint shows.
    bool isEmpty = true;
    bool enabled = true;
    /// The text's style (the theme's large body text when unset); the label and hint match its size.
    std::optional<TextStyle> baseStyle;
    TextAlignVertical textAlignVertical = TextAlignVertical::top;
    WidgetPtr child;
};

class AnimationController;
class InputDecoratorState;

class InputDecorator final : public StatefulWidgetOf<InputDecorator, InputDecoratorArgs, InputDecoratorState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~InputDecorator() override;

    /// How long the label takes to float up or come back to rest.
    static constexpr std::chrono::milliseconds kLabelDuration{150};
    /// The floated label's size against the resting one.
    static constexpr double kFloatingLabelScale = 0.75;

    /// Whether the label floats above the text for these arguments.
    static bool labelFloats(const InputDecoratorArgs& args);
    /// The edge drawn for these arguments under `theme`.
    static InputBorder borderFor(const InputDecoratorArgs& args, const InputDecorationThemeData& theme);
};

class InputDecoratorState final : public SingleTickerProviderStateMixin<InputDecorator> {
public:
    ~InputDecoratorState() override;
    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    /// How far the label has floated, eased: 0 at rest inside the field, 1 floated above the text.
    double labelProgress() const;

private:
    std::shared_ptr<AnimationController> float_; // null until the label first moves
    double resting_ = 0;                         // the label's place until then
};

} // namespace toolkit
