#pragma once

// TextFormField: an editable text inside an InputDecorator that takes part in a Form. Its value
// is the controller's text; its validator's message shows as the field's error line; with a
// maxLength the counter "n/max" shows under it. Disabled, it shows its content at 38 %, takes no
// pointer and no key, and Tab passes it by.

#include "toolkit/controls/field_input.h"
#include "toolkit/controls/form.h"
#include "toolkit/controls/input_decorator.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/text_input/text_field.h"

#include <memory>

namespace toolkit {

class TextFormFieldState;

struct TextFormFieldArgs {
    KeyPtr key;
    /// The owner's controller (it must outlive the field); else the field's own, holding initialValue.
    TextEditingController* controller = nullptr;
    FocusNode* focusNode = nullptr;
    std::string initialValue;
    InputDecoration decoration;
    FormFieldValidator validator;
    std::function<void(const std::string&)> onSaved;
    std::function<void(const std::string&)> onChanged;
    std::function<void(const std::string&)> onFieldSubmitted;
    AutovalidateMode autovalidateMode = AutovalidateMode::disabled;
    bool enabled = true;
    bool readOnly = false;
    bool obscureText = false;
    /// The keyboard, return key and capitals asked of the platform (EditableTextArgs).
    std::optional<TextInputType> keyboardType;
    TextInputAction textInputAction = TextInputAction::unspecified;
    TextCapitalization textCapitalization = TextCapitalization::none;
    bool autofocus = false;
    /// At most this many UTF-16 code units, counted under the field.
    std::optional<int> maxLength;
    std::optional<int> maxLines = 1;
    /// At least this many lines tall (a multi-line field of a fixed size sets both).
    std::optional<int> minLines;
    TextAlign textAlign = TextAlign::start;
    /// Where the text sits in a frame taller than it (InputDecoratorArgs).
    TextAlignVertical textAlignVertical = TextAlignVertical::top;
    /// The caret's colour; the theme's focus (or error) colour when unset.
    std::optional<Color> cursorColor;
    std::vector<TextInputFormatterPtr> inputFormatters;
    /// The text's style over the theme's large body text.
    std::optional<TextStyle> style;
    FocusOnKeyEventCallback onKeyEvent;
    std::string debugLabel;
};

class TextFormField final : public StatefulWidgetOf<TextFormField, TextFormFieldArgs, TextFormFieldState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~TextFormField() override;
};

class TextFormFieldState final : public State<TextFormField>, public FormFieldState {
public:
    ~TextFormFieldState() override;
    void initState() override;
    void didChangeDependencies() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    void dispose() override;
    WidgetPtr build(BuildContext& context) override;

    TextEditingController& controller() const;
    FocusNode& focusNode() const;
    bool hovered() const { return hovered_; }

protected:
    const FormFieldSettings& settings() const override { return settings_; }
    void fieldChanged() override;
    void didReset() override;

private:
    void readSettings();
    void listen();

    FormFieldSettings settings_;
    FieldInput input_;
    bool hovered_ = false;
};

} // namespace toolkit
