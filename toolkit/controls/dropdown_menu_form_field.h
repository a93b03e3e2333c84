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
    std::vector<DropdownMenuEntry> entries;
    /// The value chosen at first and after reset(); none shows the empty field.
    std::optional<std::string> initialSelection;
    /// A choice by the user, after the field took it.
    std::function<void(const std::string& value)> onSelected;
    /// Checks the chosen value ("" while none is chosen).
    FormFieldValidator validator;
    std::function<void(const std::string& value)> onSaved;
    AutovalidateMode autovalidateMode = AutovalidateMode::disabled;
    InputDecoration decoration;
    bool enabled = true;
    bool enableFilter = false;
    std::optional<double> width;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    std::string debugLabel;
};

class DropdownMenuFormField final : public StatelessWidgetOf<DropdownMenuFormField, DropdownMenuFormFieldArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    ~DropdownMenuFormField() override;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
