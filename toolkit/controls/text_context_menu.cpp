#include "toolkit/controls/text_context_menu.h"

#include "toolkit/text_input/editable_text.h"

#include <memory>

namespace toolkit {

std::vector<MenuItem> textContextMenuItems(EditableTextState& field, std::vector<MenuItem> extra) {
    const EditableTextArgs& a = field.widget().args;
    const TextEditingValue& value = field.controller().value();
    const bool selected = value.selection.isValid() && !value.selection.isCollapsed() && !a.obscureText;
    // The items act on the field when chosen, which is after the menu has closed: the field may be
    // gone by then.
    std::weak_ptr<int> alive = field.aliveToken();
    auto on = [&field, alive](void (EditableTextState::*act)()) {
        return [&field, alive, act] {
            if (!alive.expired() && field.mounted()) (field.*act)();
        };
    };
    std::vector<MenuItem> items = {
        MenuItem{.label = "Cut",
                 .value = "cut",
                 .enabled = selected && !a.readOnly,
                 .shortcut = "Ctrl+X",
                 .onSelected = on(&EditableTextState::cutSelection)},
        MenuItem{.label = "Copy",
                 .value = "copy",
                 .enabled = selected,
                 .shortcut = "Ctrl+C",
                 .onSelected = on(&EditableTextState::copySelection)},
        MenuItem{.label = "Paste",
                 .value = "paste",
                 .enabled = !a.readOnly,
                 .shortcut = "Ctrl+V",
                 .onSelected = on(&EditableTextState::pasteText)},
        MenuItem{.label = "Select All",
                 .value = "select-all",
                 .enabled = !value.text.empty(),
                 .shortcut = "Ctrl+A",
                 .onSelected = on(&EditableTextState::selectAll)},
    };
    if (!extra.empty()) {
        items.push_back(MenuItem::divider());
        for (MenuItem& item : extra) items.push_back(std::move(item));
    }
    return items;
}

RoutePtr showTextContextMenu(EditableTextState& field, Offset globalPosition, std::vector<MenuItem> extra) {
    return showMenu(field.context(), {.anchor = Rect::fromLTWH(globalPosition.dx, globalPosition.dy, 0, 0),
                                      .items = textContextMenuItems(field, std::move(extra))});
}

} // namespace toolkit
