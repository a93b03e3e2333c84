#pragma once

// DropdownMenuFormField: a DropdownMenu that takes part in a Form. Its value is the chosen
// entry's value (empty while none is chosen); its validator's message shows as the field's error
// line, and the autovalidate mode (its own or the form's) decides when it checks itself, as for a
// text field. reset() goes back to the initial selection.

#include "toolkit/controls/dropdown_menu.h"
#include "toolkit/controls/form.h"

namespace toolkit {

struct DropdownMenuFormFieldArgs {
    KeyPtr key;
    /// The menu: its `selected` is the choice at first and after reset(), and a changed one is
    /// taken as the field's value; its `onSelected` hears of a choice by the user after the field
    /// took it.
    DropdownMenuArgs menu;
    /// Checks the chosen value ("" while none is chosen).
    FormFieldValidator validator;
    std::function<void(const std::string& value)> onSaved;
    AutovalidateMode autovalidateMode = AutovalidateMode::disabled;
};

class DropdownMenuFormField final : public StatelessWidgetOf<DropdownMenuFormField, DropdownMenuFormFieldArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~DropdownMenuFormField() override;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
