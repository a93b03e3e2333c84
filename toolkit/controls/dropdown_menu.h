#pragma once

// DropdownMenu: a decorated field showing the chosen entry that opens the entries in a popup menu
// below itself (a tap, Space, Enter or Down). The menu moves with Up and Down, chooses with Enter
// and closes with Escape, leaving the choice as it was. With enableFilter the field takes typed
// text and the menu offers only the entries whose label contains it. Of several entries with the
// chosen value the first shows as chosen. The choice is the owner's:
// `selected` shows it and `onSelected` reports a new one.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/text_input/text_field.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

class DropdownMenuState;
class Route;

struct DropdownMenuEntry {
    std::string value;
    std::string label;
    bool enabled = true;
    WidgetPtr leadingIcon; ///< shown before the label, in the field and in the menu
};

struct DropdownMenuArgs {
    KeyPtr key;
    std::vector<DropdownMenuEntry> entries;
    /// The value of the entry shown; none (or a value no entry has) shows the empty field.
    std::optional<std::string> selected;
    std::function<void(const std::string& value)> onSelected;
    /// Label, hint, help and error texts and the frame's kind.
    InputDecoration decoration;
    bool enabled = true;
    bool enableFilter = false;
    /// The field's width (the menu's too); the parent's when unset.
    std::optional<double> width;
    /// Without a width: the field is as wide as it is with its widest entry's label.
    bool sizeToEntries = false;
    FocusNode* focusNode = nullptr;
    bool autofocus = false;
    std::string debugLabel;
};

class DropdownMenu final : public StatefulWidgetOf<DropdownMenu, DropdownMenuArgs, DropdownMenuState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~DropdownMenu() override;
};

class DropdownMenuState final : public State<DropdownMenu> {
public:
    ~DropdownMenuState() override;
    void initState() override;
    void didUpdateWidget(const Widget& oldWidget) override;
    WidgetPtr build(BuildContext& context) override;

    /// Opens the menu (with the entries the filter leaves); nothing when disabled or open.
    void open();
    bool isOpen() const;
    /// The entries offered now (all of them without a filter).
    std::vector<const DropdownMenuEntry*> offeredEntries() const;

private:
    const DropdownMenuEntry* selectedEntry() const;
    void choose(const std::string& value);
    void closed();
    KeyEventResult onKey(const KeyEvent& event);

    std::weak_ptr<Route> route_;
    std::unique_ptr<FocusNode> ownFocusNode_;
    std::unique_ptr<TextEditingController> filter_;
    base::ListenerHandle filterListener_;
    bool focused_ = false;
    bool hovered_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); ///< expires with the state
};

} // namespace toolkit
