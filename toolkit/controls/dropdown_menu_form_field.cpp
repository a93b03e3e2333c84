#include "toolkit/controls/dropdown_menu_form_field.h"

namespace toolkit {

DropdownMenuFormField::~DropdownMenuFormField() = default;

WidgetPtr DropdownMenuFormField::build(BuildContext&) const {
    // The field's face is rebuilt from the form field's state: the builder keeps its own copy of
    // the arguments, since it may run after this widget was replaced.
    return FormField::make({
        .settings =
            {
                .initialValue = args.initialSelection.value_or(std::string()),
                .validator = args.validator,
                .onSaved = args.onSaved,
                .autovalidateMode = args.autovalidateMode,
                .enabled = args.enabled,
            },
        .builder =
            [a = args](BuildContext&, FormFieldState& field) {
                InputDecoration decoration = a.decoration;
                if (field.errorText()) decoration.errorText = field.errorText();
                std::optional<std::string> selected;
                if (!field.value().empty()) selected = field.value();
                return DropdownMenu::make({
                    .entries = a.entries,
                    .selected = std::move(selected),
                    .onSelected =
                        [&field, onSelected = a.onSelected](const std::string& value) {
                            field.didChange(value);
                            if (onSelected) onSelected(value);
                        },
                    .decoration = std::move(decoration),
                    .enabled = a.enabled,
                    .enableFilter = a.enableFilter,
                    .width = a.width,
                    .focusNode = a.focusNode,
                    .autofocus = a.autofocus,
                    .debugLabel = a.debugLabel,
                });
            },
    });
}

} // namespace toolkit
