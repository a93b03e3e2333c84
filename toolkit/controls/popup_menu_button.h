#pragma once

// PopupMenuButton: an icon button (three dots unless given another face) that opens a popup menu
// of its items at its own place. Choosing an item calls onSelected with its value; closing the
// menu without a choice (a tap outside, Escape) calls onCanceled.

#include "toolkit/focus/focus_manager.h"
#include "toolkit/overlay/menus.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace toolkit {

class PopupMenuButtonState;
class Route;

struct PopupMenuButtonArgs {
    KeyPtr key;
    std::vector<MenuItem> items;
    std::function<void(const std::string& value)> onSelected;
    std::function<void()> onCanceled;
    std::function<void()> onOpened;
    /// The button's face (three vertical dots when unset).
    WidgetPtr icon;
    double iconSize = 24;
    /// The icon's colour: the scheme's onSurfaceVariant when unset.
    std::optional<Color> iconColor;
    bool enabled = true;
    double menuWidth = 220;
    FocusNode* focusNode = nullptr;
    std::string debugLabel;
};

class PopupMenuButton final : public StatefulWidgetOf<PopupMenuButton, PopupMenuButtonArgs, PopupMenuButtonState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    ~PopupMenuButton() override;
};

class PopupMenuButtonState final : public State<PopupMenuButton> {
public:
    ~PopupMenuButtonState() override;
    WidgetPtr build(BuildContext& context) override;
    /// Opens the menu below the button; nothing when disabled, without items or already open.
    void showButtonMenu();

private:
    std::weak_ptr<Route> route_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); ///< expires with the state
};

} // namespace toolkit
