#include "toolkit/controls/dropdown_menu_form_field.h"

namespace toolkit {

DropdownMenuFormField::~DropdownMenuFormField() = default;

WidgetPtr DropdownMenuFormField::build(BuildContext&) const {
    // The field's face is rebuilt from the form field's state: the builder keeps its own copy of
    // the arguments, since it may run after this widget was replaced.
    return FormField::make({
        .settings =
            {
                .initialValue = args.menu.selected.value_or(std::string()),
                .validator = args.validator,
                .onSaved = args.onSaved,
                .autovalidateMode = args.autovalidateMode,
                .enabled = args.menu.enabled,
            },
        .builder =
            [menu = args.menu](BuildContext&, FormFieldState& field) {
                DropdownMenuArgs face = menu;
                if (field.errorText()) face.decoration.errorText = field.errorText();
                face.selected.reset();
                if (!field.value().empty()) face.selected = field.value();
                face.onSelected = [&field, onSelected = menu.onSelected](const std::string& value) {
                    field.didChange(value);
                    if (onSelected) onSelected(value);
                };
                return DropdownMenu::make(std::move(face));
            },
    });
}

} // namespace toolkit
