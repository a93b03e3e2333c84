#include "toolkit/controls/text_form_field.h"

#include "toolkit/controls/field_input.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/controls/input_decorator.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/theme.h"
#include "toolkit/widgets/visibility.h"

#include "base/utf16.h"

namespace toolkit {

TextFormField::~TextFormField() = default;
TextFormFieldState::~TextFormFieldState() = default;

TextEditingController& TextFormFieldState::controller() const { return input_.controller(); }

FocusNode& TextFormFieldState::focusNode() const { return input_.focusNode(); }

void TextFormFieldState::readSettings() {
    const TextFormFieldArgs& a = widget().args;
    settings_ = FormFieldSettings{
        .initialValue = a.controller ? settings_.initialValue : a.initialValue,
        .validator = a.validator,
        .onSaved = a.onSaved,
        .autovalidateMode = a.autovalidateMode,
        .enabled = a.enabled,
    };
}

void TextFormFieldState::initState() {
    const TextFormFieldArgs& a = widget().args;
    // An owner's controller brings its own first text: that is what reset() goes back to.
    settings_.initialValue = a.controller ? a.controller->text() : a.initialValue;
    readSettings();
    initField();
    listen();
}

void TextFormFieldState::didChangeDependencies() { attachToForm(context()); }

void TextFormFieldState::didUpdateWidget(const Widget&) {
    readSettings();
    listen();
    if (!widget().args.enabled && focusNode().hasFocus()) focusNode().unfocus();
}

void TextFormFieldState::dispose() {
    detachFromForm();
    input_.unbind();
}

void TextFormFieldState::listen() {
    // The frame follows emptiness and focus; the form's value follows the controller.
    const bool rebound =
        input_.bind(widget().args.controller, widget().args.focusNode, widget().args.initialValue, [this] {
            if (!mounted()) return;
            if (controller().text() != value()) setValue(controller().text());
            else setState();
        });
    if (rebound) setValue(controller().text());
}

void TextFormFieldState::fieldChanged() {
    if (mounted()) setState();
}

void TextFormFieldState::didReset() {
    if (controller().text() != value()) controller().setText(value());
}

WidgetPtr TextFormFieldState::build(BuildContext& context) {
    autovalidate();
    const TextFormFieldArgs& a = widget().args;
    const ThemeData& theme = Theme::of(context);
    const InputDecorationThemeData fieldTheme = InputDecorationTheme::of(context);
    const bool enabled = a.enabled;

    TextStyle style = theme.textTheme.bodyLarge;
    style.color = enabled ? fieldTheme.textColor : fieldTheme.disabledColor;
    if (a.style) style = style.merge(*a.style);

    InputDecoration decoration = a.decoration;
    if (errorText()) decoration.errorText = errorText();
    if (a.maxLength && !decoration.counterText)
        decoration.counterText =
            std::to_string(base::utf16Length(controller().text())) + "/" + std::to_string(*a.maxLength);

    EditableTextArgs field{
        .controller = &controller(),
        .focusNode = &focusNode(),
        .style = style,
        .textAlign = a.textAlign,
        .maxLines = a.obscureText ? std::optional<int>(1) : a.maxLines,
        .minLines = a.obscureText ? std::nullopt : a.minLines,
        .obscureText = a.obscureText,
        .keyboardType = a.keyboardType,
        .textInputAction = a.textInputAction,
        .textCapitalization = a.textCapitalization,
        .readOnly = a.readOnly || !enabled,
        .autofocus = a.autofocus && enabled,
        .cursorColor = errorText() ? fieldTheme.errorColor : a.cursorColor.value_or(fieldTheme.focusColor),
        .selectionColor = fieldTheme.focusColor.withOpacity(0.4),
        .maxLength = a.maxLength,
        .inputFormatters = a.inputFormatters,
        .onKeyEvent = a.onKeyEvent,
        .onChanged =
            [this](const std::string& text) {
                didChange(text);
                if (widget().args.onChanged) widget().args.onChanged(text);
            },
        .onSubmitted =
            [this](const std::string& text) {
                if (widget().args.onFieldSubmitted) widget().args.onFieldSubmitted(text);
            },
        .debugLabel = a.debugLabel,
    };
    WidgetPtr decorated = InputDecorator::make({
        .decoration = std::move(decoration),
        .isFocused = enabled && focusNode().hasFocus(),
        .isHovering = enabled && hovered_,
        .isEmpty = controller().text().empty(),
        .enabled = enabled,
        .baseStyle = style,
        .textAlignVertical = a.textAlignVertical,
        .child = EditableText::make(std::move(field)),
    });
    if (!enabled) {
        return RepaintBoundary::make(
            {.child = ExcludeFocus::make({.child = IgnorePointer::make({.child = decorated})})});
    }
    return fieldPointerRegion({
        .onHover =
            [this](bool hovered) {
                hovered_ = hovered;
                setState();
            },
        .onPress = [this] { focusNode().requestFocus(); },
        .child = decorated,
    });
}

} // namespace toolkit
