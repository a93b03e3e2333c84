#pragma once

// TextField: an EditableText in a frame (InputDecoration): a label above the field that rests
// inside it as a placeholder while the field is empty and unfocused, a hint while empty, a
// prefix icon, a help or error line below, a fill, and a border (outlined, underlined or none)
// that changes in the focused and error states. Without a controller or focus node in its
// field arguments it makes and owns its own.

#include "toolkit/foundation/border_radius.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/widget_of.h"

#include <memory>
#include <optional>
#include <string>

namespace toolkit {

class TextFieldState;

enum class InputBorderKind { none, outline, underline };

/// A frame's edge: an outline round the field, a line under it, or nothing.
struct InputBorder {
    InputBorderKind kind = InputBorderKind::outline;
    Color color{0xFFBDBDBD};
    double width = 1;
    BorderRadius borderRadius = BorderRadius::circular(4);

    static InputBorder none(BorderRadius radius = BorderRadius::circular(0)) {
        return {InputBorderKind::none, Color(0), 0, radius};
    }
    static InputBorder outline(Color color, double width = 1, BorderRadius radius = BorderRadius::circular(4)) {
        return {InputBorderKind::outline, color, width, radius};
    }
    static InputBorder underline(Color color, double width = 1) {
        return {InputBorderKind::underline, color, width,
                BorderRadius::vertical(Radius::circular(4), Radius::circular(0))};
    }
    friend bool operator==(const InputBorder&, const InputBorder&) = default;
};

/// Whether the label moves above the field: when focused or filled (automatic), always, or never
/// (it then shows inside the empty field and disappears once there is text).
enum class FloatingLabelBehavior { automatic, always, never };

struct InputDecoration {
    std::optional<std::string> labelText;
    std::optional<std::string> hintText;
    std::optional<std::string> helperText;
    /// Shown instead of the help line, with the error border.
    std::optional<std::string> errorText;
    WidgetPtr prefixIcon;
    std::optional<TextStyle> labelStyle;
    std::optional<TextStyle> floatingLabelStyle;
    std::optional<TextStyle> hintStyle;
    std::optional<TextStyle> helperStyle;
    std::optional<TextStyle> errorStyle;
    FloatingLabelBehavior floatingLabelBehavior = FloatingLabelBehavior::automatic;
    bool filled = false;
    std::optional<Color> fillColor;
    /// Unset: `border` when enabled, a 2-pixel `border` in grey 700 when focused, red when in error.
    InputBorder border;
    std::optional<InputBorder> enabledBorder;
    std::optional<InputBorder> focusedBorder;
    std::optional<InputBorder> errorBorder;
    bool isDense = false;
    /// Unset: 12 × 16 (8 × 12 when dense).
    std::optional<EdgeInsets> contentPadding;
    // Read by the decorated fields of the controls module (InputDecorator).
    WidgetPtr suffixIcon;
    WidgetPtr prefix; ///< before the text, while the label floats (or there is none)
    WidgetPtr suffix; ///< after the text, likewise
    std::optional<std::string> prefixText;
    std::optional<std::string> suffixText;
    /// Shown at the end of the help line; the field's "n/max" when unset and it has a maxLength.
    std::optional<std::string> counterText;
    std::optional<InputBorder> disabledBorder;
};

struct TextFieldArgs {
    KeyPtr key;
    /// The field; its controller and focus node may be left null.
    EditableTextArgs field;
    InputDecoration decoration;
};

class TextField final : public StatefulWidgetOf<TextField, TextFieldArgs, TextFieldState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TextField() override;
};

class TextFieldState final : public State<TextField> {
public:
    ~TextFieldState() override;
    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    TextEditingController& controller() const;
    FocusNode& focusNode() const;
    /// The border drawn now (enabled, focused or error).
    InputBorder currentBorder() const;
    /// Whether the label shows above the field now.
    bool labelFloats() const;

private:
    void listen();
    void unlisten();

    std::unique_ptr<TextEditingController> ownController_;
    std::unique_ptr<FocusNode> ownFocusNode_;
    TextEditingController* listenedController_ = nullptr;
    FocusNode* listenedFocus_ = nullptr;
    base::ListenerHandle controllerListener_; ///< safe should the controller go first
    base::ListenerHandle focusListener_;
};

} // namespace toolkit
